#pragma once

// A bound on what the entities of an XML document expand to, checked before the document is parsed.
//
// QXmlStreamReader expands internal entities where they are referenced, and it expands a whole run of text,
// an attribute value or the document type declaration before handing any of it over; its own limit holds for
// one entity, not for all references together. A small file of many references to one large entity so costs
// gigabytes before any check on the tokens could see them. So the references are counted in the text first.

#include <QByteArrayView>
#include <QString>

#include <optional>

namespace vornask {

// Why the document is refused: its entities together would add more than maxTotal characters. Nothing when
// it may be parsed. The count errs on the safe side: a reference counts wherever it stands (in a comment
// too), and an entity counts what it expands to with the references in its value, capped just above
// maxPerEntity (the parser refuses an entity that expands further anyway).
std::optional<QString> checkEntityExpansion(QByteArrayView xml, qint64 maxPerEntity, qint64 maxTotal);

} // namespace vornask
