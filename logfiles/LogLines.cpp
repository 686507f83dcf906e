/*
 * Keeps every block of the log as a packed record in large byte chunks, with an index of chunk and
 * offset references, one per block, and a shared palette that turns each run colour into a small
 * varint index. store encodes a record at the end of the last chunk, and header and line decode
 * one. Edits never rewrite a record in place: they store a new record and release the old one,
 * which only moves its size from the live count to the waste count. compactIfWasteful later copies
 * the live records into fresh chunks once waste has grown large. LogLine edits expand the runs to
 * one colour per character, change that array alongside the text, and compress it back to runs.
 */
#include "logfiles/LogLines.h"

#include <algorithm>
#include <cstring>

namespace vornask {

namespace {

// The colour of every character, for the edits of one line: a line is edited at the pace of a user's keys,
// and a colour per character makes each edit plainly right.
using CharColours = std::vector<qint64>; // rgb, or -1 for the default colour

// Each run overwrites the -1 of its characters, so the runs must lie inside the text. For example,
// text "abcd" with run {1,2,red} gives [-1,red,red,-1].
CharColours expand(const LogLine& line) {
    CharColours colours(std::size_t(line.text.size()), -1);
    for (const ColourRun& run : line.runs)
        std::fill_n(colours.begin() + run.start, run.length, qint64(run.rgb));
    return colours;
}

// Finds each maximal stretch of equal colour and makes a run of each stretch that is not the
// default colour. The result therefore has no empty, overlapping or adjacent same-colour runs. For
// example, [-1,red,red,-1] gives the one run {1,2,red}, and an empty array gives no runs.
std::vector<ColourRun> compress(const CharColours& colours) {
    std::vector<ColourRun> runs;
    for (std::size_t i = 0; i < colours.size();) {
        std::size_t end = i + 1;
        while (end < colours.size() && colours[end] == colours[i])
            ++end;
        if (colours[i] >= 0) runs.push_back(ColourRun{qsizetype(i), qsizetype(end - i), quint32(colours[i])});
        i = end;
    }
    return runs;
}

// The default colour packs to -1, which no rgb can equal, since a quint32 held in a qint64 is
// never negative.
qint64 packed(Colour colour) {
    return colour ? qint64(*colour) : -1;
}

// Stores seven bits per byte, low bits first, with the high bit set on every byte but the last.
// For example, 300 gives 0xac 0x02, and any value below 128 takes one byte.
void putVarint(std::vector<std::uint8_t>& out, quint64 value) {
    while (value >= 0x80) {
        out.push_back(std::uint8_t(value | 0x80));
        value >>= 7;
    }
    out.push_back(std::uint8_t(value));
}

// Reverses putVarint and moves p past the bytes it read, which is how header and line walk through
// a record field by field.
quint64 getVarint(const std::uint8_t*& p) {
    quint64 value = 0;
    for (int shift = 0;; shift += 7) {
        const std::uint8_t byte = *p++;
        value |= quint64(byte & 0x7f) << shift;
        if (!(byte & 0x80)) return value;
    }
}

} // namespace

// Scans the runs one by one; a position in no run, or outside the text, has the default colour.
Colour LogLine::colourAt(qsizetype pos) const {
    for (const ColourRun& run : runs)
        if (pos >= run.start && pos < run.start + run.length) return run.rgb;
    return std::nullopt;
}

// pos is clamped into the text, so a negative pos inserts at the start and a pos past the end
// appends.
void LogLine::insert(qsizetype pos, QStringView inserted, Colour colour) {
    pos = std::clamp<qsizetype>(pos, 0, text.size());
    if (inserted.isEmpty()) return;
    CharColours colours = expand(*this);
    // The new characters share one colour, so a run that straddled pos splits around them, and the
    // runs after pos move right by the inserted length.
    colours.insert(colours.begin() + pos, std::size_t(inserted.size()), packed(colour));
    text.insert(pos, inserted);
    runs = compress(colours);
}

void LogLine::remove(qsizetype pos, qsizetype count) {
    pos = std::clamp<qsizetype>(pos, 0, text.size());
    // The range is clamped into the text; for example, pos 3 and count 10 on a 5-character line
    // remove 2 characters.
    count = std::clamp<qsizetype>(count, 0, text.size() - pos);
    if (count == 0) return;
    CharColours colours = expand(*this);
    colours.erase(colours.begin() + pos, colours.begin() + pos + count);
    text.remove(pos, count);
    runs = compress(colours);
}

// Both halves are compressed again from the same per-character array, so a run crossing pos
// becomes one run ending at pos here and one run starting at 0 in the tail.
LogLine LogLine::split(qsizetype pos) {
    pos = std::clamp<qsizetype>(pos, 0, text.size());
    CharColours colours = expand(*this);
    LogLine tail;
    tail.text = text.mid(pos);
    tail.runs = compress(CharColours(colours.begin() + pos, colours.end()));
    // The head is cut only after the tail has been copied out of colours.
    colours.resize(std::size_t(pos));
    text.truncate(pos);
    runs = compress(colours);
    return tail;
}

void LogLine::append(const LogLine& other) {
    CharColours colours = expand(*this);
    const CharColours more = expand(other);
    // Joining the two arrays before compressing merges a run that ends this line with a run of the
    // same colour that starts the other line.
    colours.insert(colours.end(), more.begin(), more.end());
    text.append(other.text);
    runs = compress(colours);
}

void LogLine::colour(qsizetype from, qsizetype length, Colour c) {
    from = std::clamp<qsizetype>(from, 0, text.size());
    length = std::clamp<qsizetype>(length, 0, text.size() - from);
    if (length == 0) return;
    CharColours colours = expand(*this);
    // Filling with -1 takes the colour off the range; neighbouring runs of the same colour merge
    // when the array is compressed.
    std::fill_n(colours.begin() + from, length, packed(c));
    runs = compress(colours);
}

LogLines::LogLines() {
    // A new store holds one empty block, the empty log, and allocates no chunk.
    m_index.push_back(Ref{kEmpty, 0});
}

LogLines::~LogLines() = default;

// A record: varint (length << 1 | wide), varint run count, per run varint (start - end of the run before),
// varint length and varint palette index, then the characters: one byte each (Latin-1), or two when wide.
LogLines::Header LogLines::header(Ref ref) const {
    Header h;
    // A kEmpty block gives an all-zero header (length 0, no runs, size 0), so release counts
    // nothing for it.
    if (ref.chunk == kEmpty) return h;
    const std::uint8_t* start = m_chunks[ref.chunk].get() + ref.offset;
    const std::uint8_t* p = start;
    const quint64 first = getVarint(p);
    h.length = qsizetype(first >> 1);
    h.wide = first & 1;
    h.runCount = qsizetype(getVarint(p));
    h.runs = p;
    // Each run is three varints, which are read here only to find where the characters begin; line
    // decodes them later from h.runs.
    for (qsizetype i = 0; i < 3 * h.runCount; ++i)
        getVarint(p);
    h.chars = p;
    // size is the varint head plus the characters: the amount that release moves to waste and that
    // compaction copies.
    h.size = qsizetype(p - start) + h.length * (h.wide ? 2 : 1);
    return h;
}

LogLines::Ref LogLines::store(QStringView text, const ColourRun* runs, qsizetype runCount) {
    // An empty line without colour takes no bytes at all.
    if (text.isEmpty() && runCount == 0) return Ref{kEmpty, 0};
    bool wide = false;
    for (const QChar c : text)
        wide = wide || c.unicode() > 0xff;
    // The record's head is built in a buffer kept between calls: this runs for every line appended.
    std::vector<std::uint8_t>& head = m_head;
    head.clear();
    putVarint(head, quint64(text.size()) << 1 | (wide ? 1 : 0));
    putVarint(head, quint64(runCount));
    // Each run start is stored as the gap from the end of the run before it, which keeps the
    // varints small; for example, runs {5,3} and {10,2} store the gaps 5 and 2.
    qsizetype end = 0;
    for (qsizetype i = 0; i < runCount; ++i) {
        putVarint(head, quint64(runs[i].start - end));
        putVarint(head, quint64(runs[i].length));
        putVarint(head, paletteIndex(runs[i].rgb));
        end = runs[i].start + runs[i].length;
    }
    const std::size_t size = head.size() + std::size_t(text.size()) * (wide ? 2 : 1);
    // A record never spans two chunks: when it does not fit in the rest of the last chunk, a new
    // chunk starts and the end of the old one stays unused. A record larger than kChunkSize gets a
    // chunk of its own size.
    if (m_chunks.empty() || size > m_chunkCapacity.back() - m_used) {
        const std::size_t capacity = std::max<std::size_t>(kChunkSize, size);
        m_chunks.push_back(std::make_unique_for_overwrite<std::uint8_t[]>(capacity));
        m_chunkCapacity.push_back(quint32(capacity));
        m_used = 0;
    }
    const Ref ref{quint32(m_chunks.size() - 1), m_used};
    std::uint8_t* out = m_chunks.back().get() + m_used;
    std::memcpy(out, head.data(), head.size());
    out += head.size();
    if (wide) {
        // Wide text is copied as raw UTF-16 code units, which textOf copies back in the same way.
        std::memcpy(out, text.data(), std::size_t(text.size()) * 2);
    } else {
        // Narrow text keeps the low byte of each character; all of these characters are below
        // 0x100 here.
        for (const QChar c : text)
            *out++ = std::uint8_t(c.unicode());
    }
    m_used += quint32(size);
    m_liveBytes += size;
    m_characters += text.size();
    return ref;
}

void LogLines::release(Ref ref) {
    // The record's bytes stay in their chunk; only the counts change, so its size moves from live
    // to waste and its characters leave the total.
    const Header h = header(ref);
    m_liveBytes -= quint64(h.size);
    m_wasteBytes += quint64(h.size);
    m_characters -= h.length;
}

quint32 LogLines::paletteIndex(quint32 rgb) {
    // Each distinct rgb gets the next index once. The palette only grows until clear, so colours
    // of released records stay in it.
    const auto [it, added] = m_paletteIndex.try_emplace(rgb, quint32(m_palette.size()));
    if (added) m_palette.push_back(rgb);
    return it->second;
}

// Edits leave the old records behind; once they outweigh the live ones, the live ones are copied into new
// chunks and the old chunks given back.
void LogLines::compactIfWasteful() {
    // Compaction waits for at least 8 MiB of waste that is also no less than the live bytes. For
    // example, 10 MiB of waste against 12 MiB live does nothing.
    if (m_wasteBytes < (8u << 20) || m_wasteBytes < m_liveBytes) return;
    std::vector<std::unique_ptr<std::uint8_t[]>> chunks;
    std::vector<quint32> capacity;
    quint32 used = 0;
    // Records are copied in index order and each Ref is rewritten to its new place. Afterwards the
    // chunks hold only live records, with a gap only at the end of a chunk.
    for (Ref& ref : m_index) {
        if (ref.chunk == kEmpty) continue;
        const Header h = header(ref);
        const auto size = std::size_t(h.size);
        if (chunks.empty() || size > capacity.back() - used) {
            const std::size_t c = std::max<std::size_t>(kChunkSize, size);
            chunks.push_back(std::make_unique_for_overwrite<std::uint8_t[]>(c));
            capacity.push_back(quint32(c));
            used = 0;
        }
        std::memcpy(chunks.back().get() + used, m_chunks[ref.chunk].get() + ref.offset, size);
        ref = Ref{quint32(chunks.size() - 1), used};
        used += quint32(size);
    }
    // This assignment frees the old chunks; m_liveBytes stays as it is, because the same records
    // are kept.
    m_chunks = std::move(chunks);
    m_chunkCapacity = std::move(capacity);
    m_used = used;
    m_wasteBytes = 0;
}

bool LogLines::isLogLine(qsizetype block) const {
    if (block < 0 || block >= blockCount()) return false;
    // Every block but the last is a line; the last block is a line only when it has text.
    return block + 1 < blockCount() || textLength(block) > 0;
}

qsizetype LogLines::lineCount() const {
    // Usually this is blockCount() - 1, leaving out the empty block at the end; for example, two
    // lines plus the empty block make 3 blocks and 2 lines.
    return isLogLine(blockCount() - 1) ? blockCount() : blockCount() - 1;
}

qsizetype LogLines::textLength(qsizetype block) const {
    // block must lie in 0..blockCount()-1, since the index is read without a check.
    return header(m_index[std::size_t(block)]).length;
}

QString LogLines::text(qsizetype block) const {
    return textOf(header(m_index[std::size_t(block)]));
}

QString LogLines::textOf(const Header& h) {
    // Narrow records are widened from Latin-1; wide records are copied as they are into an
    // uninitialised string of the right length.
    if (h.length == 0) return QString();
    if (!h.wide) return QString::fromLatin1(reinterpret_cast<const char*>(h.chars), h.length);
    QString text(h.length, Qt::Uninitialized);
    std::memcpy(text.data(), h.chars, std::size_t(h.length) * 2);
    return text;
}

LogLine LogLines::line(qsizetype block) const {
    const Header h = header(m_index[std::size_t(block)]);
    LogLine line;
    line.text = textOf(h);
    const std::uint8_t* p = h.runs;
    // Run starts are rebuilt by adding each stored gap to the end of the run before it, and
    // palette indices are turned back into rgb.
    qsizetype end = 0;
    line.runs.reserve(std::size_t(h.runCount));
    for (qsizetype i = 0; i < h.runCount; ++i) {
        ColourRun run;
        run.start = end + qsizetype(getVarint(p));
        run.length = qsizetype(getVarint(p));
        run.rgb = m_palette[std::size_t(getVarint(p))];
        end = run.start + run.length;
        line.runs.push_back(run);
    }
    return line;
}

void LogLines::replace(qsizetype block, const LogLine& line) {
    Ref& ref = m_index[std::size_t(block)];
    const Ref old = ref;
    ref = store(line.text, line.runs.data(), qsizetype(line.runs.size()));
    // The old record is released only after the new Ref is in the slot, so the compaction that
    // follows copies the new record and drops the old one.
    release(old);
    changed();
    compactIfWasteful();
}

void LogLines::insert(qsizetype block, const std::vector<LogLine>& lines) {
    // All records are stored first and then spliced into the index in one step, so the index
    // shifts once instead of once per line.
    std::vector<Ref> refs;
    refs.reserve(lines.size());
    for (const LogLine& line : lines)
        refs.push_back(store(line.text, line.runs.data(), qsizetype(line.runs.size())));
    m_index.insert(m_index.begin() + block, refs.begin(), refs.end());
    changed();
}

void LogLines::insert(qsizetype block, const LogLine& line) {
    const Ref ref = store(line.text, line.runs.data(), qsizetype(line.runs.size()));
    m_index.insert(m_index.begin() + block, ref);
    changed();
}

void LogLines::remove(qsizetype block, qsizetype count) {
    // count is trimmed to the blocks that exist, and a zero or negative count does nothing.
    count = std::min(count, blockCount() - block);
    if (count <= 0) return;
    for (qsizetype i = block; i < block + count; ++i)
        release(m_index[std::size_t(i)]);
    m_index.erase(m_index.begin() + block, m_index.begin() + block + count);
    // Removing every block leaves one empty block, so the store always has at least one block.
    if (m_index.empty()) m_index.push_back(Ref{kEmpty, 0});
    changed();
    compactIfWasteful();
}

void LogLines::clear() {
    // Without allocating: clearing is what a reader does when it ran out of memory.
    m_index.resize(1);
    // The remaining Ref becomes kEmpty before the chunks are freed, so it does not point into
    // freed memory.
    m_index.front() = Ref{kEmpty, 0};
    m_index.shrink_to_fit();
    m_chunks.clear();
    m_chunks.shrink_to_fit();
    m_chunkCapacity.clear();
    m_used = 0;
    m_liveBytes = 0;
    m_wasteBytes = 0;
    m_characters = 0;
    // The palette is emptied too, and colours get fresh indices as lines are stored again.
    m_palette.clear();
    m_paletteIndex.clear();
    changed();
}

void LogLines::swap(LogLines& other) noexcept {
    std::swap(m_index, other.m_index);
    std::swap(m_chunks, other.m_chunks);
    std::swap(m_chunkCapacity, other.m_chunkCapacity);
    std::swap(m_used, other.m_used);
    std::swap(m_liveBytes, other.m_liveBytes);
    std::swap(m_wasteBytes, other.m_wasteBytes);
    std::swap(m_characters, other.m_characters);
    std::swap(m_palette, other.m_palette);
    std::swap(m_paletteIndex, other.m_paletteIndex);
    // Both stores count a change, since each now holds other content; the scratch m_head is not
    // swapped.
    changed();
    other.changed();
}

void LogLines::appendLine(QStringView text, qsizetype spanStart, qsizetype spanLength, Colour colour) {
    // The span is clamped into the text; for example, text of length 5 with span start 3 and
    // length 10 colours characters 3 and 4.
    spanStart = std::clamp<qsizetype>(spanStart, 0, text.size());
    spanLength = std::clamp<qsizetype>(spanLength, 0, text.size() - spanStart);
    const ColourRun run{spanStart, spanLength, colour.value_or(0)};
    // Without a colour, or with an empty span, no run is stored and the line is plain text.
    const qsizetype runCount = colour && spanLength > 0 ? 1 : 0;
    const Ref ref = store(text, &run, runCount);
    if (textLength(blockCount() - 1) > 0) {
        m_index.push_back(ref); // the user typed into the last block: the line goes after it
    } else {
        // The empty last block takes the new line and a new empty block follows it; releasing its
        // kEmpty Ref changes no count.
        release(m_index.back());
        m_index.back() = ref;
        m_index.push_back(Ref{kEmpty, 0});
    }
    changed();
}

quint64 LogLines::memoryBytes() const {
    // Counts the index capacity and the full capacity of every chunk, including unused chunk ends
    // and released records.
    quint64 bytes = m_index.capacity() * sizeof(Ref);
    for (const quint32 c : m_chunkCapacity)
        bytes += c;
    return bytes;
}

} // namespace vornask
