#pragma once

// The instruction catalogue ("Ins.xml"): for each EZSP frame id, the instruction's name and the size codes of
// the parameters its command and its response carry.
//
// The file is read once and indexed at load time, but nothing in it is judged then beyond well-formedness: a
// value that cannot be used raises its error only when a frame of that instruction is decoded, exactly as if
// the document were searched anew for every frame.

#include <QByteArrayView>
#include <QHash>
#include <QString>

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

class QIODevice;

namespace vornask {

// The text of one child of an instruction element ("name", "cparam", "rparam", "rascii").
struct CatalogueChild {
    QString text;           // empty when the child is missing
    bool singleText = true; // false when it holds anything but one text node or one CDATA section
    bool present = false;

    // The child's text; throws vornask::Error when it holds more than a single text node.
    const QString& read(const char* childName) const;
};

// One item of a parameter list, converted at load time; an item that is no integer keeps its text for the
// error that decoding it raises.
struct ParamItem {
    std::int32_t code = 0;
    bool valid = false;
    QString text;
};

struct InsElement {
    QString elementName; // the element's own name, e.g. "ins0017"
    CatalogueChild name, cparam, rparam, rascii;
    std::vector<ParamItem> cparamItems, rparamItems;
    std::optional<bool> rasciiValue; // empty when "rascii" is missing, empty or no boolean
};

class Catalogue {
public:
    // Loads a catalogue file. On failure returns false, leaves the catalogue not loaded and puts the parser's
    // reason in *error. Hostile files are refused, not obeyed: no DTD or external entity is fetched, a file
    // is read no further than maxFileSize bytes (a device or a pipe included), elements nest at most maxDepth
    // deep, one entity expands to at most maxEntityExpansion characters and all references of a document
    // add at most maxTotalExpansion characters.
    bool loadFile(const QString& path, QString* error = nullptr);
    // The same from a device already open for reading.
    bool load(QIODevice& device, QString* error = nullptr);
    bool loadXml(QByteArrayView xml, QString* error = nullptr);

    // "Ins.xml" in the directory of the running executable.
    static QString defaultPath();

    bool isLoaded() const { return m_loaded; }

    // The first direct child of the root whose name equals key exactly, or nullptr.
    // Throws vornask::Error "No active document" when no catalogue is loaded.
    const InsElement* find(QStringView key) const;
    // The same for the key "ins" + four uppercase hex digits of frameId.
    const InsElement* findFrameId(std::uint16_t frameId) const;

    // Every direct child of the root, in document order (duplicates included).
    const std::vector<InsElement>& elements() const { return m_elements; }

    // The shipped catalogues are about 40 KB; a hundred times that is still far more than any catalogue
    // needs, and keeps a hostile file of millions of tiny elements to a few hundred megabytes.
    static constexpr qsizetype maxFileSize = 4 * 1024 * 1024;
    // A catalogue nests three deep; the bound stops unclosed nesting before the parser's stack of open
    // elements grows with the file.
    static constexpr int maxDepth = 256;
    static constexpr int maxEntityExpansion = 4096;
    static constexpr qint64 maxTotalExpansion = qint64(1) << 20;

private:
    bool unload(const QString& why, QString* error);

    bool m_loaded = false;
    std::vector<InsElement> m_elements;
    // First element of each canonical key "insXXXX" by frame id, or -1.
    std::vector<std::int32_t> m_byFrameId;
    // First element of every other name.
    QHash<QString, std::int32_t> m_otherNames;
};

} // namespace vornask
