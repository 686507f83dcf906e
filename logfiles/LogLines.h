#pragma once

// The log's text: a list of blocks (lines), each with the foreground colours of some of its characters. This
// is the only store of the log in the window, so it is kept compact: a day of a busy network is millions of
// lines. A line costs its characters (one byte each when they all fit in Latin-1, as frame lines do, two
// otherwise), a few bytes for its length and colour runs, and eight bytes in the index; lines are packed
// into large chunks instead of being allocated one by one.
//
// The form is the one the log view keeps: every line appended by the program is followed by a block end, so
// the store normally ends with an empty block, the place of the next line, which is not a line of the log
// (isLogLine). The user may type there, and then the last block is a line too. An empty log is one empty
// block.

#include <QString>
#include <QStringView>

#include <cstdint>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

namespace vornask {

// A character's colour, as 0xffRRGGBB (a QRgb): nothing means the view's default colour.
using Colour = std::optional<quint32>;

// Characters start..start+length-1 of a line have the colour rgb.
struct ColourRun {
    qsizetype start = 0;
    qsizetype length = 0;
    quint32 rgb = 0;
    friend bool operator==(const ColourRun&, const ColourRun&) = default;
};

// One block, unpacked: its text and its coloured runs, in order, not overlapping, none empty, all inside
// the text. Characters outside every run have the default colour.
struct LogLine {
    QString text;
    std::vector<ColourRun> runs;

    Colour colourAt(qsizetype pos) const;
    // Inserts text at pos in one colour; the runs after it move on.
    void insert(qsizetype pos, QStringView inserted, Colour colour);
    // Removes characters pos..pos+count-1 with their colours.
    void remove(qsizetype pos, qsizetype count);
    // Cuts the line at pos and returns what followed, with its colours.
    LogLine split(qsizetype pos);
    // Appends another line's text and colours.
    void append(const LogLine& other);
    // Colours characters from..from+length-1 (nothing: the default colour).
    void colour(qsizetype from, qsizetype length, Colour colour);

    friend bool operator==(const LogLine&, const LogLine&) = default;
};

class LogLines {
public:
    LogLines();
    LogLines(const LogLines&) = delete;
    LogLines& operator=(const LogLines&) = delete;
    ~LogLines();

    qsizetype blockCount() const { return qsizetype(m_index.size()); }
    // Whether a block is a line of the log: every block is, except a last block that is empty. So an empty
    // log has no line, and a log whose last line is empty ends with two empty blocks.
    bool isLogLine(qsizetype block) const;
    qsizetype lineCount() const;
    bool isEmpty() const { return m_index.size() == 1 && textLength(0) == 0; }
    // Characters of all blocks, without block ends.
    qint64 characterCount() const { return m_characters; }

    qsizetype textLength(qsizetype block) const;
    QString text(qsizetype block) const;
    LogLine line(qsizetype block) const;

    void replace(qsizetype block, const LogLine& line);
    // Inserts lines before block (blockCount(): at the end).
    void insert(qsizetype block, const std::vector<LogLine>& lines);
    void insert(qsizetype block, const LogLine& line);
    void remove(qsizetype block, qsizetype count);
    // Back to one empty block, all memory given back.
    void clear();
    void swap(LogLines& other) noexcept;

    // Appends text as a line of its own after everything else, characters spanStart..spanStart+spanLength-1
    // in colour: into the empty last block, followed by a new empty block; or, when the user typed into the
    // last block, as a block after it.
    void appendLine(QStringView text, qsizetype spanStart = 0, qsizetype spanLength = 0, Colour colour = {});

    // Counts every change, so that a view can tell whether what it drew is still current.
    quint64 revision() const { return m_revision; }
    // Bytes held for the text, colours and index, capacity included.
    quint64 memoryBytes() const;

private:
    struct Ref {
        quint32 chunk;
        quint32 offset;
    };
    static constexpr quint32 kEmpty = 0xffffffffu; // chunk of a block without text or colours
    static constexpr quint32 kChunkSize = 1u << 20;

    struct Header {
        qsizetype length = 0;
        bool wide = false;
        qsizetype runCount = 0;
        const std::uint8_t* runs = nullptr;  // packed runs
        const std::uint8_t* chars = nullptr; // the characters
        qsizetype size = 0;                  // bytes of the whole record
    };

    Header header(Ref ref) const;
    static QString textOf(const Header& h);
    Ref store(QStringView text, const ColourRun* runs, qsizetype runCount);
    void release(Ref ref);
    quint32 paletteIndex(quint32 rgb);
    void compactIfWasteful();
    void changed() { ++m_revision; }

    std::vector<Ref> m_index;
    std::vector<std::unique_ptr<std::uint8_t[]>> m_chunks;
    std::vector<quint32> m_chunkCapacity;
    quint32 m_used = 0; // bytes used of the last chunk
    quint64 m_liveBytes = 0;
    quint64 m_wasteBytes = 0;
    qint64 m_characters = 0;
    std::vector<std::uint8_t> m_head; // scratch for store()
    std::vector<quint32> m_palette;
    std::unordered_map<quint32, quint32> m_paletteIndex;
    quint64 m_revision = 0;
};

} // namespace vornask
