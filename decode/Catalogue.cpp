/*
 * Loads the catalogue from a file or device into memory and indexes it. load reads the device in
 * chunks under a size cap, then loadXml prescans entity expansion and streams the XML. Depth-2
 * elements become InsElements, and the first name/cparam/rparam/rascii child of each is collected
 * through ChildCapture. After parsing, lists and booleans are converted and two indexes are built:
 * a 65536-slot vector for canonical keys and a hash for every other name. Every failure goes
 * through unload, and find/findFrameId require a completed load.
 */
#include "decode/Catalogue.h"

#include "decode/Bytes.h"
#include "decode/EntityExpansion.h"
#include "decode/Error.h"
#include "decode/TextConv.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QXmlStreamReader>

namespace vornask {

namespace {

// The frame id of a canonical key ("ins" followed by four uppercase hex digits), or -1.
int canonicalFrameId(QStringView name) {
    // Example: "ins0017" gives ((0*16+0)*16+1)*16+7 = 23; "ins00ab" has lowercase digits, returns
    // -1 and is indexed by name instead.
    if (name.size() != 7 || !name.startsWith(u"ins")) return -1;
    int id = 0;
    for (qsizetype i = 3; i < 7; ++i) {
        const int d = upperHexDigitValue(name[i].unicode());
        if (d < 0) return -1;
        id = id * 16 + d;
    }
    return id;
}

std::vector<ParamItem> parseList(const QString& text) {
    std::vector<ParamItem> items;
    // Splitting an empty string would yield one empty piece, so empty text gives an empty list
    // instead.
    if (text.isEmpty()) return items;
    for (QStringView piece : QStringView(text).split(u',')) {
        ParamItem item;
        if (auto v = tryTextToInt(piece)) {
            item.code = *v;
            item.valid = true;
        } else {
            item.text = piece.toString();
        }
        items.push_back(std::move(item));
    }
    return items;
}

// Collects the content of one child element: counts its text nodes the way a DOM would see them.
struct ChildCapture {
    CatalogueChild* child = nullptr;
    int nodes = 0;
    bool lastWasText = false;

    // Consecutive Characters tokens count as one node, since the reader may split one text run.
    // Each CDATA section is its own node and ends the run, so "a<![CDATA[b]]>" counts two nodes.
    void text(QStringView chars, bool cdata) {
        if (cdata || !lastWasText) ++nodes;
        lastWasText = !cdata;
        child->text += chars;
    }
    // Any nested element, comment or processing instruction makes the child not a single text
    // node.
    void other() {
        ++nodes;
        lastWasText = false;
        child->singleText = false;
    }
    // A child with more than one node keeps no partial text.
    void finish() {
        if (nodes > 1) child->singleText = false;
        if (!child->singleText) child->text.clear();
    }
};

} // namespace

const QString& CatalogueChild::read(const char* childName) const {
    if (!singleText)
        throw Error(QStringLiteral("Element \"%1\" does not contain a single text node")
                        .arg(QLatin1String(childName)));
    return text;
}

QString Catalogue::defaultPath() {
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("Ins.xml"));
}

// A failed load leaves no half catalogue behind.
bool Catalogue::unload(const QString& why, QString* error) {
    // Clearing m_byFrameId and m_loaded together makes lookups after a failure throw instead of
    // indexing an empty vector.
    if (error) *error = why;
    m_loaded = false;
    m_elements.clear();
    m_otherNames.clear();
    m_byFrameId.clear();
    return false;
}

bool Catalogue::loadFile(const QString& path, QString* error) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return unload(file.errorString(), error);
    return load(file, error);
}

bool Catalogue::load(QIODevice& file, QString* error) {
    // The size the file system gives bounds nothing for a device or a pipe (it is 0 there): what is read
    // counts.
    QByteArray data;
    QByteArray chunk(64 * 1024, Qt::Uninitialized);
    for (;;) {
        const qint64 got = file.read(chunk.data(), chunk.size());
        if (got < 0) return unload(file.errorString(), error);
        if (got == 0) break;
        // The check comes before appending, so a file of exactly maxFileSize bytes loads and one
        // more byte is refused.
        if (data.size() + got > maxFileSize)
            return unload(QStringLiteral("the file is larger than %1 bytes").arg(maxFileSize), error);
        data.append(chunk.constData(), got);
    }
    return loadXml(data, error);
}

bool Catalogue::loadXml(QByteArrayView xml, QString* error) {
    // A previously loaded catalogue is dropped even if this load fails; the null error pointer
    // keeps the caller's message untouched.
    unload(QString(), nullptr);
    // The prescan bounds the total over all references, which the reader's per-entity limit does
    // not.
    if (const auto why = checkEntityExpansion(xml, maxEntityExpansion, maxTotalExpansion))
        return unload(*why, error);
    // One slot for every 16-bit frame id lets findFrameId index without a bounds check.
    m_byFrameId.assign(65536, -1);

    // fromRawData does not copy, so the bytes of xml must stay valid while the reader runs, which
    // holds within this call.
    QXmlStreamReader reader(QByteArray::fromRawData(xml.data(), xml.size()));
    // A bound on what one entity may expand to: an entity bomb ends in an error instead of eating memory.
    reader.setEntityExpansionLimit(maxEntityExpansion);

    int depth = 0;
    InsElement* current = nullptr;
    ChildCapture capture;
    int captureDepth = 0; // depth of the child being captured, 0 when none

    auto fail = [&](const QString& why) { return unload(why, error); };

    while (!reader.atEnd()) {
        const auto token = reader.readNext();
        switch (token) {
        case QXmlStreamReader::StartElement:
            // The root is depth 1, instructions depth 2, their children depth 3.
            if (++depth > maxDepth)
                return fail(QStringLiteral("line %1: elements nest deeper than %2")
                                .arg(reader.lineNumber())
                                .arg(maxDepth));
            if (captureDepth) {
                capture.other();
            } else if (depth == 2) {
                m_elements.emplace_back();
                current = &m_elements.back();
                current->elementName = reader.name().toString();
            } else if (depth == 3 && current) {
                const QStringView n = reader.name();
                CatalogueChild* child = nullptr;
                if (n == u"name")
                    child = &current->name;
                else if (n == u"cparam")
                    child = &current->cparam;
                else if (n == u"rparam")
                    child = &current->rparam;
                else if (n == u"rascii")
                    child = &current->rascii;
                // Only the first child of a name counts; later ones are never read.
                if (child && !child->present) {
                    child->present = true;
                    capture = ChildCapture{child};
                    captureDepth = depth;
                }
            }
            break;
        case QXmlStreamReader::EndElement:
            // Only the end of the captured child itself finishes the capture, not the end of an
            // element nested inside it.
            if (captureDepth == depth) {
                capture.finish();
                captureDepth = 0;
            }
            // Cleared so that children outside an instruction are not attributed to it.
            if (depth == 2) current = nullptr;
            --depth;
            break;
        case QXmlStreamReader::Characters:
            if (captureDepth) capture.text(reader.text(), reader.isCDATA());
            break;
        case QXmlStreamReader::Comment:
        case QXmlStreamReader::ProcessingInstruction:
            if (captureDepth) capture.other();
            break;
        case QXmlStreamReader::DTD:
            // External entities are never fetched; a catalogue that declares one is refused rather than read
            // with the entity silently empty.
            for (const QXmlStreamEntityDeclaration& decl : reader.entityDeclarations())
                if (!decl.systemId().isEmpty() || !decl.publicId().isEmpty())
                    return fail(QStringLiteral("line %1: external entity \"%2\" is not allowed")
                                    .arg(reader.lineNumber())
                                    .arg(decl.name()));
            break;
        case QXmlStreamReader::EntityReference:
            // An entity the document does not declare (or an external one, which is never fetched).
            return fail(QStringLiteral("line %1: entity \"%2\" cannot be resolved")
                            .arg(reader.lineNumber())
                            .arg(reader.name()));
        default:
            break;
        }
    }
    // Reader errors, the per-entity expansion limit included, discard any elements already stored.
    if (reader.hasError())
        return fail(QStringLiteral("line %1, column %2: %3")
                        .arg(reader.lineNumber())
                        .arg(reader.columnNumber())
                        .arg(reader.errorString()));

    // Only single-text children are converted; the others leave empty lists or no value, and their
    // error appears when read() is called during decoding.
    for (std::size_t i = 0; i < m_elements.size(); ++i) {
        InsElement& e = m_elements[i];
        if (e.cparam.singleText) e.cparamItems = parseList(e.cparam.text);
        if (e.rparam.singleText) e.rparamItems = parseList(e.rparam.text);
        if (e.rascii.singleText) e.rasciiValue = tryTextToBool(e.rascii.text);
        const int id = canonicalFrameId(e.elementName);
        if (id >= 0) {
            // When a key appears twice, the first element wins in both indexes, matching a
            // document search that stops at the first match.
            if (m_byFrameId[id] < 0) m_byFrameId[id] = static_cast<std::int32_t>(i);
        } else if (!m_otherNames.contains(e.elementName)) {
            m_otherNames.insert(e.elementName, static_cast<std::int32_t>(i));
        }
    }
    m_loaded = true;
    return true;
}

const InsElement* Catalogue::findFrameId(std::uint16_t frameId) const {
    // m_byFrameId is filled only after a successful load, so the loaded check must come before the
    // index.
    if (!m_loaded) throw Error(QStringLiteral("No active document"));
    const std::int32_t i = m_byFrameId[frameId];
    return i < 0 ? nullptr : &m_elements[static_cast<std::size_t>(i)];
}

const InsElement* Catalogue::find(QStringView key) const {
    if (!m_loaded) throw Error(QStringLiteral("No active document"));
    const int id = canonicalFrameId(key);
    // Canonical keys are always resolved through the vector, because only non-canonical names are
    // entered in the hash.
    if (id >= 0) return findFrameId(static_cast<std::uint16_t>(id));
    const auto it = m_otherNames.constFind(key.toString());
    return it == m_otherNames.constEnd() ? nullptr : &m_elements[static_cast<std::size_t>(*it)];
}

} // namespace vornask
