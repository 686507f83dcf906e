// Log files: RTF and plain text written from the log's lines and read back into them, files written by the
// Windows rich-edit control, and damaged or hostile files.

#include "logfiles/LogFile.h"
#include "logfiles/LogLines.h"
#include "logfiles/PlainTextLine.h"
#include "logfiles/RtfReader.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QLocale>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <cstdlib>
#include <new>
#include <optional>
#include <vector>

#ifdef Q_OS_LINUX
#include <sys/resource.h>
#endif

using namespace vornask;

// Allocations through operator new (the log's index and chunks; Qt's strings use malloc) of at least this
// many bytes fail while a test sets it: a machine without room for a large block.
static std::atomic<std::size_t> failAllocationsFrom{SIZE_MAX};

// Every allocation through the global operator new in this program passes here, so one threshold
// decides failure. A relaxed load is enough because only the number itself is read and no other
// data is handed over through it. A size at or above the threshold throws std::bad_alloc just as
// an exhausted heap would, so the code under test takes its real out-of-memory path.
void* operator new(std::size_t size) {
    if (size >= failAllocationsFrom.load(std::memory_order_relaxed)) throw std::bad_alloc();
    // malloc(0) may return a null pointer, which would be read as failure. Asking for one byte
    // instead keeps a zero-size new returning a distinct non-null pointer.
    if (void* p = std::malloc(size > 0 ? size : 1)) return p;
    throw std::bad_alloc();
}
// The memory comes from malloc, so every form of delete is replaced to hand it back through free.
// No block from this new may reach the library's own delete.
void operator delete(void* p) noexcept {
    std::free(p);
}
// The sized form gets the block's size but has no use for it: free needs only the pointer.
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
// Forwarding keeps the threshold in force for array allocations as well.
void* operator new[](std::size_t size) {
    return ::operator new(size);
}
// Array deletes pair with the forwarding array new, so their memory also goes back through free.
void operator delete[](void* p) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    std::free(p);
}

namespace {

// Logs in tests are written as markup: one line per block, "[#rrggbb|text]" for text in that colour,
// everything else in the default colour (no colour run). Texts in tests avoid '[' and ']'.

// "#rrggbb" for an opaque colour, as markup writes it; "#aarrggbb" for one that is not, which no reader may
// give.
QString colourName(quint32 rgb) {
    // The top byte is alpha. For example, 0xff800000 is opaque and becomes "#800000", while
    // 0x00800000 is kept whole and padded to "#00800000". Markup only ever holds six digits, so a
    // reader that hands back a colour that is not opaque produces a mismatch.
    const bool opaque = (rgb >> 24) == 0xff;
    return QLatin1Char('#') +
           QString::number(opaque ? rgb & 0xffffffu : rgb, 16).rightJustified(opaque ? 6 : 8, u'0');
}

// Returns one LogLine per markup line and starts with a single empty line, so "" gives one empty
// line and "a\n" gives "a" and "". The markup must be well formed: each '[' begins "[#rrggbb|" and
// has a closing ']'.
std::vector<LogLine> parseMarkup(QStringView markup) {
    std::vector<LogLine> lines(1);
    // Appends at the end of the current line. Each part after a '\n' starts a new line, so a
    // coloured span that holds a '\n' carries its colour into the next line. std::nullopt stands
    // for the default colour.
    const auto add = [&](QStringView text, Colour colour) {
        const QList<QStringView> parts = text.split(u'\n');
        for (qsizetype i = 0; i < parts.size(); ++i) {
            if (i > 0) lines.emplace_back();
            lines.back().insert(lines.back().text.size(), parts[i], colour);
        }
    };
    qsizetype i = 0;
    while (i < markup.size()) {
        if (markup[i] == u'[') {
            // The six hex digits follow "[#". OR-ing in 0xff000000 makes the colour opaque, as
            // colourName expects. In "[#800000|x]" the text starts nine characters after the '[':
            // the bracket, '#', six digits and '|'.
            const quint32 rgb = 0xff000000u | markup.sliced(i + 2, 6).toUInt(nullptr, 16);
            const qsizetype end = markup.indexOf(u']', i);
            // The text runs from just after '|' up to the ']', so its length is end - (i + 9).
            add(markup.sliced(i + 9, end - i - 9), rgb);
            i = end + 1;
        } else {
            // Default-coloured text reaches up to the next '[' or, when none follows, to the end
            // of the markup.
            qsizetype end = markup.indexOf(u'[', i);
            if (end < 0) end = markup.size();
            add(markup.sliced(i, end - i), std::nullopt);
            i = end;
        }
    }
    return lines;
}

// Exactly the blocks of the markup: "a\n" is the blocks "a" and "", "" one empty block.
void makeBlocks(LogLines& log, QStringView markup) {
    // A cleared log holds one empty block. The parsed lines go in front of it and then it is
    // removed, so the blocks are exactly the markup's lines. For example, "a\n" leaves the blocks
    // "a" and "".
    log.clear();
    log.insert(0, parseMarkup(markup));
    log.remove(log.blockCount() - 1, 1); // the empty block a cleared log starts with
}

// A log as the view builds it: every line of the markup followed by a block end, so the log ends with an
// empty block; empty markup is a log without lines.
void makeLog(LogLines& log, QStringView markup) {
    // Here the cleared log's empty block stays at the end. "a" gives the blocks "a" and "", and ""
    // leaves only the one empty block. Parsing "" would yield one empty line, which would make two
    // blocks, so empty markup is not parsed at all.
    log.clear();
    if (!markup.isEmpty()) log.insert(0, parseMarkup(markup)); // before the empty last block
}

// Whether a log has the form the view builds: empty, or ending with an empty block.
bool hasViewForm(const LogLines& log) {
    // The last block must have no text and no colour runs. A cleared log has a single such block
    // and so passes too.
    return log.textLength(log.blockCount() - 1) == 0 && log.line(log.blockCount() - 1).runs.empty();
}

// The colour of every character of a line ("" for the default colour), or nothing when its runs break the
// store's rules: in order, not overlapping, none empty, all inside the text.
std::optional<QStringList> charColours(const LogLine& line) {
    // One entry per UTF-16 unit, where a null string means the default colour. end holds where the
    // previous run stopped, so overlap and wrong order are both caught by one comparison.
    QStringList colours(line.text.size());
    qsizetype end = 0;
    for (const ColourRun& run : line.runs) {
        // A negative start also fails here, because end starts at 0.
        if (run.start < end || run.length <= 0 || run.start + run.length > line.text.size())
            return std::nullopt;
        const QString name = colourName(run.rgb);
        for (qsizetype i = run.start; i < run.start + run.length; ++i)
            colours[i] = name;
        end = run.start + run.length;
    }
    return colours;
}

// Calls f(start, length, colour) for each stretch of a line in one colour, neighbouring runs of one colour
// merged; false when the line's runs are broken.
template <typename F> bool forEachStretch(const LogLine& line, F f) {
    // Stretches are built from per-character colours, so touching runs of the same colour merge.
    // Two adjacent "#800000" runs give one stretch, and default text forms stretches of its own.
    // An empty line calls f never and still returns true.
    const std::optional<QStringList> colours = charColours(line);
    if (!colours) return false;
    for (qsizetype i = 0; i < line.text.size();) {
        qsizetype end = i + 1;
        while (end < line.text.size() && (*colours)[end] == (*colours)[i])
            ++end;
        f(i, end - i, (*colours)[i]);
        i = end;
    }
    return true;
}

// Text, lines and colours of a log as markup.
QString describe(const LogLines& log) {
    // Gives one markup line per block, joined with '\n'. For valid runs this is the inverse of
    // parseMarkup, so an expected markup string can be compared directly.
    QStringList lines;
    for (qsizetype block = 0; block < log.blockCount(); ++block) {
        const LogLine line = log.line(block);
        QString markup;
        const bool valid =
            forEachStretch(line, [&](qsizetype start, qsizetype length, const QString& colour) {
                const QString text = line.text.sliced(start, length);
                markup += colour.isEmpty()
                              ? text
                              : QLatin1Char('[') + colour + QLatin1Char('|') + text + QLatin1Char(']');
            });
        // Text in front of a broken line cannot equal any expected markup, so the comparison fails
        // and still shows the line's text.
        lines.append(valid ? markup : QStringLiteral("(broken colour runs) ") + line.text);
    }
    return lines.join(u'\n');
}

// A stretch of one colour that QCOMPARE can check in a list. The defaulted == compares all four
// fields.
struct Run {
    qsizetype block;
    qsizetype start;
    qsizetype length;
    QString colour; // empty: default colour
    bool operator==(const Run&) const = default;
};

// QTest finds this overload through argument-dependent lookup on Run and prints the result when a
// comparison fails. QTest::toString makes the copy that the test framework frees.
char* toString(const Run& run) {
    return QTest::toString(QStringLiteral("block %1 at %2 length %3 %4")
                               .arg(run.block)
                               .arg(run.start)
                               .arg(run.length)
                               .arg(run.colour.isEmpty() ? QStringLiteral("default") : run.colour));
}

// Stretches of one colour of every block, the default colour's included.
QList<Run> runsOf(const LogLines& log) {
    // A line whose runs are broken adds one marker entry with start and length -1, so the list
    // comparison fails at that block.
    QList<Run> runs;
    for (qsizetype block = 0; block < log.blockCount(); ++block) {
        const LogLine line = log.line(block);
        if (!forEachStretch(line, [&](qsizetype start, qsizetype length, const QString& colour) {
                runs.append({block, start, length, colour});
            }))
            runs.append({block, -1, -1, QStringLiteral("(broken colour runs)")});
    }
    return runs;
}

// Gives the text of every block, the final empty one included. Comparing these strings checks both
// the text and the number of blocks.
QString blockTexts(const LogLines& log) {
    QStringList lines;
    for (qsizetype block = 0; block < log.blockCount(); ++block)
        lines.append(log.text(block));
    return lines.join(u'\n');
}

// The log's lines of a log in the view's form (the blocks before its final empty one) as markup, or text
// that matches no expected markup when the log is not in that form.
QString describeLog(const LogLines& log) {
    // The chop removes the '\n' that joins the final empty block, so the blocks "a" and "" give
    // "a". With a single empty block the markup is "" and nothing is chopped.
    QString markup = describe(log);
    if (!hasViewForm(log)) return QStringLiteral("(last block not empty) ") + markup;
    if (!log.isEmpty()) markup.chop(1);
    return markup;
}

// The same for the lines' text alone.
QString logTexts(const LogLines& log) {
    QString text = blockTexts(log);
    if (!hasViewForm(log)) return QStringLiteral("(last block not empty) ") + text;
    if (!log.isEmpty()) text.chop(1);
    return text;
}

// Sets the line end the plain-text writer is expected to write on this platform.
QByteArray lineEnd() {
#ifdef Q_OS_WIN
    return "\r\n";
#else
    return "\n";
#endif
}

// A long line that makes the RTF writer break its output lines.
QString longLine() {
    // arg pads to at least two hex digits. Values 0 to 255 give three characters each, for 768 in
    // all, and 256 to 299 give four each ("12B "), for 176 more. The plain half is 944 characters,
    // and the whole line is 1888 characters with a maroon second half.
    QString line;
    for (int i = 0; i < 300; ++i)
        line += QStringLiteral("%1 ").arg(i, 2, 16, QLatin1Char('0')).toUpper();
    return line + QStringLiteral("[#800000|") + line + QStringLiteral("]");
}

// The colour table of a small RTF file: 1 maroon, 2 green, 3 red.
QByteArray withColours(const QByteArray& body) {
    // The first ";" is the empty entry 0, so \cf1, \cf2 and \cf3 pick maroon, green and red. The
    // body goes inside the outer group, and the closing brace ends it.
    return "{\\rtf1\\ansi\\deff0{\\colortbl "
           ";\\red128\\green0\\blue0;\\red0\\green128\\blue0;\\red255\\green0\\blue0;}" +
           body + "}";
}

#ifdef Q_OS_LINUX
// On Linux ru_maxrss is in kilobytes and is the process's peak so far. It never falls, so it can
// only show growth above the highest earlier peak.
long peakRssKiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}
#endif

} // namespace

// Each private slot is a test, and each _data slot fills the rows of the test named after it.
// QTest runs the slots in the order they are declared.
class TestLogFileFormat : public QObject {
    Q_OBJECT

private slots:
    void rtfRoundTrip_data();
    void rtfRoundTrip();
    void rtfOutputIsPortable();
    void rtfColourTableInFirstUseOrder();
    void rtfFont_data();
    void rtfFont();
    void rtfDefaultFont();
    void rtfCharacterForms_data();
    void rtfCharacterForms();
    void plainRoundTrip_data();
    void plainRoundTrip();
    void plainWriterBytes_data();
    void plainWriterBytes();
    void saveWritesTheLogsLines_data();
    void saveWritesTheLogsLines();
    void plainLineEnds_data();
    void plainLineEnds();
    void plainLargeFileSplitsNoCharacter();
    void richEditFixture();
    void rtfReader_data();
    void rtfReader();
    void contentDecidesForm_data();
    void contentDecidesForm();
    void failedReadLeavesLog_data();
    void failedReadLeavesLog();
    void readReplacesContent();
    void hostileInput_data();
    void hostileInput();
    void limits_data();
    void limits();
    void openLogFileReadsNoMoreThanTheLimit_data();
    void openLogFileReadsNoMoreThanTheLimit();
    void plainOddUtf16ByteAtPieceEnd();
    void outOfMemoryClearsTheLog_data();
    void outOfMemoryClearsTheLog();
    void independentReaderShowsSameLog();
};

// -----------------------------------------------------------------------------------------------------------

void TestLogFileFormat::rtfRoundTrip_data() {
    // Each row is markup for a log in the view's form. The round trip must give back its blocks,
    // texts and colour stretches exactly.
    QTest::addColumn<QString>("markup");
    QTest::newRow("empty log") << "";
    QTest::newRow("one line") << "< 1A C0 38BC 7E";
    QTest::newRow("coloured span at line end") << "< 1A C0 38BC 7E[#800000| : Reset]";
    QTest::newRow("whole line coloured") << "[#ff0000|Port COM3 cannot be opened]";
    QTest::newRow("three colours with default between")
        << "> 02 [#008000|OK] x [#ff0000|ERR] y [#800000|m] z";
    QTest::newRow("colours touching") << "[#800000|a][#008000|b][#ff0000|c]d[#800000|e]";
    QTest::newRow("colour kept over line ends") << "[#008000|first]\n[#008000|second]\nthird";
    QTest::newRow("explicit black differs from default") << "[#000000|black] default";
    QTest::newRow("any colour value") << "[#123456|x][#fedcba|y][#010101|z]";
    QTest::newRow("czech letters")
        << "Ukončení programu [#800000|žárovkou] ĚŠČŘŽÝÁÍÉÚŮ\n[#ff0000|ěščřžýáíéúůňťď]";
    QTest::newRow("braces and backslashes") << "{\\rtf1 \\par} \\\\ [#ff0000|}{\\cf1 \\u233?] \\'e8";
    QTest::newRow("tabs") << "a\tb[#800000|\tc\t]\t";
    QTest::newRow("empty lines inside") << "a\n\n\n[#008000|b]";
    QTest::newRow("empty line at the end") << "a\n";
    QTest::newRow("empty line at the start") << "\na";
    QTest::newRow("only empty lines") << "\n\n";
    QTest::newRow("one line break") << "\n";
    QTest::newRow("outside the basic plane") << "emoji \U0001F600 [#ff0000|\U0001D11E]";
    QTest::newRow("16-bit limits") << QString(QChar(0x7f)) + QChar(0x80) + QChar(0x7fff) + QChar(0x8000) +
                                          QChar(0xfffd) + QChar(0xffff);
    QTest::newRow("control characters") << QStringLiteral("a\001b\033c\037d");
    QTest::newRow("no-break space and soft hyphen") << QStringLiteral("a\u00a0b\u00adc");
    QTest::newRow("spaces kept") << "  two  spaces  [#800000| ] ";
    QTest::newRow("long line") << longLine();
    // All 500 lines end with '\n', so the markup itself ends with an empty line.
    QString many;
    for (int i = 0; i < 500; ++i)
        many += QStringLiteral("< %1 [#008000|: ok]\n").arg(i);
    QTest::newRow("many lines") << many;
}

// Checks the row's markup first through describeLog, so a bad row fails on its own and not as a
// format fault. The saved bytes are then read back and compared by blocks, texts and stretches.
// Writing the read log again must give identical bytes, so the reader keeps everything the writer
// puts out.
void TestLogFileFormat::rtfRoundTrip() {
    QFETCH(QString, markup);
    LogLines original;
    makeLog(original, markup);
    QCOMPARE(describeLog(original), markup);

    LogLines read;
    QString error;
    const QByteArray saved = writeRtf(original);
    QVERIFY2(readLogFile(saved, read, &error), qPrintable(error));
    QCOMPARE(read.blockCount(), original.blockCount());
    QCOMPARE(blockTexts(read), blockTexts(original));
    QCOMPARE(runsOf(read), runsOf(original));
    QCOMPARE(writeRtf(read), saved);
}

void TestLogFileFormat::rtfOutputIsPortable() {
    // Other programs read the file: 7-bit bytes only, braces balanced, lines of a sensible length.
    LogLines log;
    // Holds non-ASCII letters, an emoji, braces and a backslash as text, an empty line and the
    // long line: everything the writer must escape or wrap.
    makeBlocks(log, QStringLiteral("Ukončení {\\} [#800000|\U0001F600 žárovkou}]\n\n") + longLine());
    const QByteArray rtf = writeRtf(log);

    // Counts brace depth over the whole output. Each byte must be 7-bit, depth must never go
    // negative, and it must be back to zero at the end.
    int depth = 0;
    for (qsizetype i = 0; i < rtf.size(); ++i) {
        const char c = rtf[i];
        QVERIFY2(static_cast<unsigned char>(c) < 0x80, qPrintable(QStringLiteral("byte %1").arg(i)));
        if (c == '\\') {
            // Skipping the byte after a backslash keeps "\{", "\}" and "\\" from counting as
            // groups. For "\'hh" only the quote is skipped, and hex digits are never braces.
            ++i; // an escaped brace or backslash
            continue;
        }
        if (c == '{') ++depth;
        if (c == '}') {
            --depth;
            QVERIFY(depth >= 0);
            // Once the outer group closes, only white space may follow it.
            if (depth == 0) QCOMPARE(rtf.sliced(i + 1).trimmed(), QByteArray());
        }
    }
    QCOMPARE(depth, 0);
    // Splitting at '\n' measures every output line, including the ones the writer breaks inside
    // the long line.
    for (const QByteArray& line : rtf.split('\n'))
        QVERIFY2(line.size() <= 255, line.constData());
}

void TestLogFileFormat::rtfColourTableInFirstUseOrder() {
    // Readers map \cfN through the table; the table lists each colour once, in the order the log uses them,
    // and a colour is named only where it changes.
    LogLines log;
    // Colours appear in first use as red ('b'), maroon ('d') and green ('g'), which sets the table
    // order. The changes are a to b (\cf1), b to c (\cf0), c to d (\cf2), e to f (\cf1) and f to g
    // (\cf3), which makes five. 'e' keeps d's maroon over the line end without a new \cf.
    makeBlocks(log, u"a[#ff0000|b]c[#800000|d]\n[#800000|e][#ff0000|f][#008000|g]");
    const QByteArray rtf = writeRtf(log);
    QVERIFY2(rtf.contains(
                 "{\\colortbl ;\\red255\\green0\\blue0;\\red128\\green0\\blue0;\\red0\\green128\\blue0;}"),
             rtf.constData());
    // The pattern matches "\cf" followed by a digit. The colour table holds no such word, so only
    // colour changes in the text are counted.
    QCOMPARE(QString::fromLatin1(rtf).count(QRegularExpression(QStringLiteral("\\\\cf\\d"))), 5);
}

void TestLogFileFormat::rtfFont_data() {
    // The font table and the size the text starts with: the view's font, or what other programs read best.
    QTest::addColumn<QString>("family");
    QTest::addColumn<qreal>("points");
    QTest::addColumn<QByteArray>("expected");
    // Each row checks a fragment of the output. \fs counts half points, so 10 pt is \fs20 and 12.5
    // pt is \fs25. A size of 0 (a font given in pixels) falls back to 10 pt.
    QTest::newRow("Courier New 10 pt") << "Courier New" << qreal(10) << QByteArray("Courier New;}}");
    QTest::newRow("10 pt") << "Courier New" << qreal(10) << QByteArray("\\f0\\fs20 ");
    QTest::newRow("12.5 pt") << "Courier New" << qreal(12.5) << QByteArray("\\f0\\fs25 ");
    QTest::newRow("size in pixels gives 10 pt") << "Courier New" << qreal(0) << QByteArray("\\f0\\fs20 ");
    QTest::newRow("another family") << "DejaVu Sans Mono" << qreal(9) << QByteArray(" DejaVu Sans Mono;}}");
    QTest::newRow("no family gives Courier New") << "" << qreal(10) << QByteArray(" Courier New;}}");
    QTest::newRow("blank family gives Courier New") << "  " << qreal(10) << QByteArray(" Courier New;}}");
    // A ';' ends a font table entry, so the row expects it removed from the family name.
    QTest::newRow("semicolon would end the entry") << "Mono;Bold" << qreal(10) << QByteArray(" MonoBold;}}");
    // The row expects a size this large to be written as \fs3276.
    QTest::newRow("huge size clamped") << "Courier New" << qreal(100000) << QByteArray("\\f0\\fs3276 ");
}

void TestLogFileFormat::rtfFont() {
    QFETCH(QString, family);
    QFETCH(qreal, points);
    QFETCH(QByteArray, expected);
    LogLines log;
    makeBlocks(log, u"x");
    // Writes the one-line log with an explicit family and point size, in place of the default
    // font.
    const QByteArray rtf = writeRtf(log, RtfFont{family, points});
    QVERIFY2(rtf.contains(expected), rtf.constData());
}

void TestLogFileFormat::rtfDefaultFont() {
    LogLines log;
    makeBlocks(log, u"x");
    // Without an RtfFont argument the output must match the "Courier New" 10 pt rows.
    const QByteArray rtf = writeRtf(log);
    QVERIFY2(rtf.contains(" Courier New;}}") && rtf.contains("\\f0\\fs20 "), rtf.constData());
}

void TestLogFileFormat::rtfCharacterForms_data() {
    // Forms every RTF reader understands: \u takes a signed 16-bit number, one per UTF-16 unit, followed by
    // a one-byte fallback for readers without Unicode.
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("expected");
    // 0x8000 is written as 32768 - 65536 = -32768. U+1F600 is the surrogate pair 0xD83D and
    // 0xDE00, so it is written as 55357 - 65536 = -10179 and 56832 - 65536 = -8704, each unit with
    // its own fallback byte.
    QTest::newRow("letter below 32768") << "č" << QByteArray("\\u269\\'3f");
    QTest::newRow("unit 32768 is negative") << QString(QChar(0x8000)) << QByteArray("\\u-32768\\'3f");
    QTest::newRow("pair as two negative units") << "\U0001F600" << QByteArray("\\u-10179\\'3f\\u-8704\\'3f");
    QTest::newRow("control character") << "\x01" << QByteArray("\\u1\\'3f");
    QTest::newRow("tab") << "\t" << QByteArray("\\tab ");
    QTest::newRow("brace and backslash") << "{}\\" << QByteArray("\\{\\}\\\\");
}

void TestLogFileFormat::rtfCharacterForms() {
    QFETCH(QString, text);
    QFETCH(QByteArray, expected);
    LogLines log;
    // makeBlocks puts the row's text in as the log's only block.
    makeBlocks(log, text);
    const QByteArray rtf = writeRtf(log);
    QVERIFY2(rtf.contains(expected), rtf.constData());
}

// -----------------------------------------------------------------------------------------------------------

void TestLogFileFormat::plainRoundTrip_data() {
    QTest::addColumn<QString>("markup");
    QTest::newRow("empty log") << "";
    QTest::newRow("one line") << "< 1A C0 38BC 7E";
    // Colours are dropped in plain text, but the text and the block count must survive.
    QTest::newRow("coloured text loses only its colour") << "< 1A[#800000| : Reset]\n[#ff0000|Error]";
    QTest::newRow("empty lines inside") << "a\n\n\nb";
    QTest::newRow("empty line at the end") << "a\n";
    QTest::newRow("only empty lines") << "\n\n";
    QTest::newRow("czech letters and tabs") << "Ukončení\tprogramu\nžárovkou\t";
    QTest::newRow("outside the basic plane") << "\U0001F600";
    QTest::newRow("spaces at line ends") << "a  \n  b";
}

// After reading, every stretch must be in the default colour. Writing the read log again must give
// the same bytes.
void TestLogFileFormat::plainRoundTrip() {
    QFETCH(QString, markup);
    LogLines original;
    makeLog(original, markup);

    LogLines read;
    QString error;
    const QByteArray saved = writePlainText(original);
    QVERIFY2(readLogFile(saved, read, &error), qPrintable(error));
    QCOMPARE(read.blockCount(), original.blockCount());
    QCOMPARE(blockTexts(read), blockTexts(original));
    for (const Run& run : runsOf(read))
        QCOMPARE(run.colour, QString());
    QCOMPARE(writePlainText(read), saved);
}

void TestLogFileFormat::plainWriterBytes_data() {
    QTest::addColumn<QString>("markup");
    QTest::addColumn<QByteArray>("expected");
    const QByteArray eol = lineEnd();
    // makeBlocks("") leaves one empty block, which is the final block, so nothing is written.
    QTest::newRow("empty log") << "" << QByteArray();
    // The blocks are "a" and "b". The last block has text, so it is written with a line end like
    // any other.
    QTest::newRow("every line ends") << "a\n[#800000|b]"
                                     << "a" + eol + "b" + eol;
    // The block the view keeps after the last line is not a line; a log's own empty last line is.
    QTest::newRow("final empty block is not a line") << "a\n"
                                                     << "a" + eol;
    QTest::newRow("empty last line of the log") << "a\n\n"
                                                << "a" + eol + eol;
    // č and € are written as UTF-8, with no byte order mark in front.
    QTest::newRow("utf-8 without bom") << "č€"
                                       << "\xc4\x8d\xe2\x82\xac" + eol;
}

void TestLogFileFormat::plainWriterBytes() {
    QFETCH(QString, markup);
    QFETCH(QByteArray, expected);
    LogLines log;
    makeBlocks(log, markup);
    QCOMPARE(writePlainText(log), expected);
}

void TestLogFileFormat::saveWritesTheLogsLines_data() {
    // The log's lines, in a log built as the view builds it (each line appended, then a block end) or one
    // whose last line has no block end after it (the user typed after the last line end). Both forms of
    // Save Log write exactly these lines; opening the file gives them back in the view's form, and saving
    // that again writes the same bytes.
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<bool>("lastLineEnded");
    QTest::addColumn<QByteArray>("plain"); // "\n" for the platform's line end
    QTest::addColumn<int>("pars");
    QTest::newRow("view's log") << QStringList{"a", "b"} << true << QByteArray("a\nb\n") << 2;
    QTest::newRow("view's log ending with an empty line")
        << QStringList{"< 1A C0 38BC 7E", ""} << true << QByteArray("< 1A C0 38BC 7E\n\n") << 2;
    QTest::newRow("view's log of one empty line") << QStringList{""} << true << QByteArray("\n") << 1;
    QTest::newRow("view's empty log") << QStringList{} << true << QByteArray() << 0;
    QTest::newRow("last line typed, not ended")
        << QStringList{"a", "b"} << false << QByteArray("a\nb\n") << 2;
    QTest::newRow("one line, not ended") << QStringList{"ž"} << false << QByteArray("\xc5\xbe\n") << 1;
}

// Each test line is appended and followed by a block end. When lastLineEnded is false, the last
// line goes into the log's empty final block instead, so the log does not end with an empty block.
void TestLogFileFormat::saveWritesTheLogsLines() {
    QFETCH(QStringList, lines);
    QFETCH(bool, lastLineEnded);
    QFETCH(QByteArray, plain);
    QFETCH(int, pars);
    // The rows write "\n" and the platform's line end is put in here, so one row holds for every
    // platform.
    plain.replace("\n", lineEnd());

    LogLines log;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (lastLineEnded || i + 1 < lines.size())
            log.appendLine(lines[i]);
        else
            log.replace(log.blockCount() - 1, LogLine{lines[i], {}}); // typed into the empty last block
    }

    const QByteArray savedPlain = writePlainText(log);
    QCOMPARE(savedPlain, plain);
    // The command-line capture writes its log line by line in the same form.
    QByteArray lineByLine;
    // The line-by-line bytes must equal the whole-log output, so a capture file and a saved log
    // are the same file.
    for (const QString& line : std::as_const(lines))
        lineByLine += plainTextLine(line);
    QCOMPARE(savedPlain, lineByLine);
    const QByteArray savedRtf = writeRtf(log);
    // Each line is one "\par" followed by CR LF. Both the view's form and the typed form of {"a",
    // "b"} therefore give two.
    QCOMPARE(savedRtf.count("\\par\r\n"), pars);

    // Each saved form is read back. The form must be the view's, its lines must be the test lines,
    // and saving in the same form must give the same bytes again. The "{\rtf" prefix picks the
    // writer.
    for (const QByteArray& saved : {savedPlain, savedRtf}) {
        LogLines read;
        QString error;
        QVERIFY2(readLogFile(saved, read, &error), qPrintable(error));
        QVERIFY(hasViewForm(read));
        QStringList readLines;
        // block + 1 stops before the final empty block, which holds no line of the log.
        for (qsizetype block = 0; block + 1 < read.blockCount(); ++block)
            readLines.append(read.text(block));
        QCOMPARE(readLines, lines);
        QCOMPARE(saved.startsWith("{\\rtf") ? writeRtf(read) : writePlainText(read), saved);
    }
}

void TestLogFileFormat::plainLineEnds_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("expected"); // the log's lines joined with '\n'
    // The rows fix the rules: CR LF is one end, a lone CR is one end, and LF then CR is two. A
    // final line end adds no empty line, and a file without one still keeps its last line.
    QTest::newRow("LF") << QByteArray("a\nb\n") << "a\nb";
    QTest::newRow("CRLF") << QByteArray("a\r\nb\r\n") << "a\nb";
    QTest::newRow("CR") << QByteArray("a\rb\r") << "a\nb";
    QTest::newRow("no line end at the end") << QByteArray("a\nb") << "a\nb";
    QTest::newRow("mixed") << QByteArray("a\r\n\nb\rc") << "a\n\nb\nc";
    QTest::newRow("empty lines kept") << QByteArray("a\n\n\nb\n") << "a\n\n\nb";
    QTest::newRow("empty last line") << QByteArray("a\r\n\r\n") << "a\n";
    QTest::newRow("one line end") << QByteArray("\n") << "";
    QTest::newRow("two line ends") << QByteArray("\n\n") << "\n";
    QTest::newRow("CR before CRLF") << QByteArray("a\r\r\nb") << "a\n\nb";
    QTest::newRow("LF then CR is two ends") << QByteArray("a\n\rb") << "a\n\nb";
    // The length 14 must be given because the literal holds NUL bytes: 2 for the byte order mark
    // and 12 for six UTF-16LE units.
    QTest::newRow("utf-16 CRLF") << QByteArray("\xff\xfe"
                                               "a\0\r\0\n\0b\0\r\0\n\0",
                                               14)
                                 << "a\nb";
    // These bytes are not valid UTF-8, and the row expects them read as windows-1250.
    QTest::newRow("windows-1250 CRLF") << QByteArray("\xe8\r\n\x9e\r\n") << "č\nž";
}

void TestLogFileFormat::plainLineEnds() {
    QFETCH(QByteArray, bytes);
    QFETCH(QString, expected);
    LogLines log;
    QString error;
    QVERIFY2(readLogFile(bytes, log, &error), qPrintable(error));
    QCOMPARE(logTexts(log), expected);
}

void TestLogFileFormat::plainLargeFileSplitsNoCharacter() {
    // Large files are decoded piece by piece; no character and no CRLF may be cut where two pieces meet.
    // The tricky sequences are placed at every offset around the 1 MiB marks where pieces end.
    for (const bool utf16 : {false, true}) {
        // The filler puts the multi-byte sequence right before each 1 MiB mark, and the shift
        // moves it by up to five units either way. In UTF-8 with shift 0, the filler ends at byte
        // 2^20 - 5, č takes the next two bytes and the emoji's four bytes span the 1 MiB mark.
        // Later repetitions fall on other offsets.
        for (int shift = -5; shift <= 5; ++shift) {
            QString expected;
            QString text;
            // UTF-16 needs half as many filler units, since each unit takes two bytes.
            const QString filler(utf16 ? (1 << 19) - 4 + shift : (1 << 20) - 4 + shift, u'x');
            for (int piece = 0; piece < 3; ++piece) {
                text += filler + QStringLiteral("č\U0001F600\r\n");
                expected += filler + QStringLiteral("č\U0001F600\n");
            }
            // The file's last CR LF ends the last line. logTexts drops the final empty block, so
            // the expected text ends without '\n'.
            expected.chop(1);
            QByteArray bytes;
            if (utf16) {
                bytes = QByteArray("\xff\xfe");
                // Writes UTF-16LE by hand, the low byte of each unit first and then the high byte,
                // after the FF FE byte order mark.
                for (const QChar ch : text)
                    bytes.append(char(ch.unicode() & 0xff)).append(char(ch.unicode() >> 8));
            } else {
                bytes = text.toUtf8();
            }
            LogLines log;
            QString error;
            QVERIFY2(readLogFile(bytes, log, &error), qPrintable(error));
            // A failure names the format and the shift, and does not print several megabytes of
            // text.
            QVERIFY2(logTexts(log) == expected,
                     qPrintable(QStringLiteral("utf16 %1 shift %2").arg(utf16).arg(shift)));
        }
    }
}

// -----------------------------------------------------------------------------------------------------------

void TestLogFileFormat::richEditFixture() {
    // Written by hand in the form the Windows rich-edit control saves: code page 1250 with the Czech letters
    // as \'hh bytes, a second font in the Western character set, \u with fallbacks, CR LF between tokens,
    // formatting groups and the generator destination.
    const QByteArray fixture =
        "{\\rtf1\\ansi\\ansicpg1250\\deff0\\nouicompat\\deflang1029{\\fonttbl{\\f0\\fnil\\fcharset238 "
        "Courier New;}"
        "{\\f1\\fnil\\fcharset0 Courier New;}}\r\n"
        "{\\colortbl ;\\red128\\green0\\blue0;\\red0\\green128\\blue0;\\red255\\green0\\blue0;}\r\n"
        "{\\*\\generator Riched20 10.0.19041}\\viewkind4\\uc1 \r\n"
        "\\pard\\sa200\\sl276\\slmult1\\f0\\fs20\\lang1029 < 1A C0 38BC 7E\\cf1  : Reset\\cf0\\par\r\n"
        "> 1A C1 02 0B 0A 52 7E\\cf2  : RSTACK, d\\'f9vod: z\\'e1vada nap\\'e1jen\\'ed\\cf0\\par\r\n"
        "\\cf3 Chyba: port COM3 nelze otev\\'f8\\'edt\\cf0\\line dal\\'9a\\'ed \\'f8\\'e1dek\\par\r\n"
        "Ukon\\'e8en\\'ed programu\\par\r\n"
        "{\\b tu\\cf1\\'e8n\\'fd\\cf0} a \\u382\\'9e\\'e1rovkou {\\uc2\\u367 ab}\\u283?{\\cf2 "
        "\\u-10179?\\u-8704?}\\par\r\n"
        "\\f1 Western \\'e8\\f0 , Czech \\'e8\\par\r\n"
        "{\\cf3 red {\\cf2 green} red again}\\tab end\\par\r\n"
        "\\par\r\n"
        "}\r\n";
    const QString expected =
        QStringLiteral("< 1A C0 38BC 7E[#800000| : Reset]\n"
                       "> 1A C1 02 0B 0A 52 7E[#008000| : RSTACK, důvod: závada napájení]\n"
                       "[#ff0000|Chyba: port COM3 nelze otevřít]\n"
                       "další řádek\n"
                       "Ukončení programu\n"
                       "tu[#800000|čný] a žárovkou ůě[#008000|\U0001F600]\n"
                       "Western è, Czech č\n"
                       "[#ff0000|red ][#008000|green][#ff0000| red again]\tend\n");

    LogLines log;
    QString error;
    QVERIFY2(readLogFile(fixture, log, &error), qPrintable(error));
    QCOMPARE(describeLog(log), expected);
    // "< 1A C0 38BC 7E" is 15 characters in the default colour, and " : Reset" is 8 in maroon. The
    // space after \cf1 only ends the control word, while the next space is text.
    const QList<Run> firstLine = {{0, 0, 15, QString()}, {0, 15, 8, QStringLiteral("#800000")}};
    QCOMPARE(runsOf(log).mid(0, 2), firstLine);
}

void TestLogFileFormat::rtfReader_data() {
    QTest::addColumn<QByteArray>("rtf");
    QTest::addColumn<QString>("expected"); // markup

    // The rows give markup after describeLog. The default colour has no brackets.
    QTest::newRow("colour spans") << withColours("a\\cf1 b\\cf2 c\\cf3 d\\cf0 e")
                                  << "a[#800000|b][#008000|c][#ff0000|d]e";
    // With ";;" both entry 0 and entry 1 are empty, so \cf1 is the default colour and \cf2 picks
    // the third entry.
    QTest::newRow("auto entry and cf0 are default")
        << QByteArray("{\\rtf1{\\colortbl ;;\\red1\\green2\\blue3;}\\cf1 a\\cf2 b\\cf0 c}")
        << "a[#010203|b]c";
    // An index past the table and a negative index both give the default colour.
    QTest::newRow("unknown colour index is default") << withColours("\\cf9 a\\cf-1 b") << "ab";
    QTest::newRow("cf without number is default") << withColours("\\cf1 a\\cf b") << "[#800000|a]b";
    QTest::newRow("colour entry ended by escaped semicolon")
        << QByteArray(
               "{\\rtf1{\\colortbl ;\\red128\\green0\\blue0\\;\\red0\\green128\\blue0;}\\cf1 a\\cf2 b}")
        << "[#800000|a][#008000|b]";
    QTest::newRow("colour table without last semicolon")
        << QByteArray("{\\rtf1{\\colortbl ;\\red0\\green0\\blue255}\\cf1 a}") << "[#0000ff|a]";
    // 999 is clamped to 255 (ff), -5 to 0 and 128 stays 80, which gives #ff0080.
    QTest::newRow("colour components clamped")
        << QByteArray("{\\rtf1{\\colortbl ;\\red999\\green-5\\blue128;}\\cf1 a}") << "[#ff0080|a]";
    QTest::newRow("plain resets colour") << withColours("\\cf1 a\\plain b") << "[#800000|a]b";
    // \pard resets paragraph formatting only, so the colour carries on and 'a' and 'b' form one
    // stretch.
    QTest::newRow("pard keeps colour") << withColours("\\cf1 a\\pard b") << "[#800000|ab]";
    QTest::newRow("groups restore colour") << withColours("\\cf1 a{\\cf2 b{\\cf3 c}d}e")
                                           << "[#800000|a][#008000|b][#ff0000|c][#008000|d][#800000|e]";
    QTest::newRow("colour continues after par")
        << withColours("\\cf1 a\\par b") << "[#800000|a]\n[#800000|b]";

    QTest::newRow("line and par end lines") << withColours("a\\line b\\par c") << "a\nb\nc";
    // A final \par ends the last line and adds no empty one. A second \par does add one.
    QTest::newRow("last par ends the last line") << withColours("a\\par") << "a";
    QTest::newRow("two last pars leave an empty line") << withColours("a\\par\\par") << "a\n";
    QTest::newRow("par in a group") << withColours("a{\\par}b") << "a\nb";
    // Line ends in an RTF file are not text. A backslash right before one is a paragraph end, as
    // the next row shows.
    QTest::newRow("line ends in the file are not text") << withColours("a\r\nb\nc\rd") << "abcd";
    QTest::newRow("backslash before line end is par") << withColours("a\\\r\nb") << "a\nb";
    // Only one space ends a control word. In "\par  y" the second space is text, so the line reads
    // " y".
    QTest::newRow("space after word belongs to it") << withColours("\\par  y\\tab  z") << "\n y\t z";

    QTest::newRow("escaped characters") << withColours("\\{\\}\\\\") << "{}\\";
    QTest::newRow("tab word and tab byte") << withColours("a\\tab b\tc") << "a\tb\tc";
    QTest::newRow("no-break space, hyphens") << withColours("a\\~b\\-c\\_d") << QStringLiteral("a\u00a0bc-d");
    QTest::newRow("typographic words")
        << withColours("\\emdash\\endash\\bullet\\lquote\\rquote\\ldblquote\\rdblquote")
        << QStringLiteral("—–•‘’“”");
    QTest::newRow("NUL byte dropped") << withColours("a\\'00b") << "ab";
    // NUL bytes are dropped, while byte 0d from \'0d ends a line.
    QTest::newRow("byte 0d ends a line") << withColours("a\\'0db") << "a\nb";
    // "\'" without two hex digits is dropped, and "zz" stays as text.
    QTest::newRow("bad hex escape ignored") << withColours("a\\'zzb") << "azzb";

    QTest::newRow("code page 1250") << withColours("\\ansicpg1250 Ukon\\'e8en\\'ed \\'9E\\'E1rovkou")
                                    << "Ukončení žárovkou";
    QTest::newRow("code page 1252") << withColours("\\ansicpg1252 \\'e8\\'9e") << "èž";
    QTest::newRow("unknown code page reads as 1252") << withColours("\\ansicpg4242 \\'e8") << "è";
    // Raw bytes from 0x80 up are decoded with the code page, like \'hh escapes.
    QTest::newRow("raw high bytes use the code page") << withColours("\\ansicpg1250 \xe8\x9e") << "čž";
    QTest::newRow("double-byte code page") << withColours("\\ansicpg932 \\'82\\'a0\\'82\\'a2") << "あい";
    // Each stretch of text bytes is decoded on its own: a U+FEFF that begins one is text, not a byte order
    // mark.
    QTest::newRow("U+FEFF after a control word in UTF-8") << withColours("\\ansicpg65001 a\\cf0 \xef\xbb\xbf"
                                                                         "b\\par\\'ef\\'bb\\'bf")
                                                          << QStringLiteral("a\ufeffb\n\ufeff");
    // Long text without control words is decoded in pieces; no pair of a double-byte code page may be cut.
    QTest::newRow("long double-byte text")
        << "{\\rtf1\\ansicpg932 " + QByteArray("\x82\xa0\x82\xa2 ").repeated(300000) + "}"
        << QStringLiteral("あい ").repeated(300000);
    // Here only pairs follow the leading 'x', so each pair starts an odd number of bytes into the
    // text. A piece end at an even byte count would split a pair.
    QTest::newRow("long double-byte text without a single-byte character")
        << "{\\rtf1\\ansicpg932 x" + QByteArray("\x82\xa0").repeated(700000) + "}"
        << u'x' + QStringLiteral("あ").repeated(700000);
    QTest::newRow("font character set decides")
        << withColours("\\ansicpg1252{\\fonttbl{\\f0\\fcharset238 A;}{\\f1\\fcharset0 B;}}\\f0\\'e8\\f1\\'e8")
        << "čè";
    // The rows expect č, è, č. Font 0 (\fcharset238) is the document's default font. \f5 is not in
    // the table and falls back to the code page. \plain goes back to the default font.
    QTest::newRow("default font character set")
        << withColours("{\\fonttbl{\\f0\\fcharset238 A;}}\\'e8{\\f5\\'e8}\\plain\\'e8") << "čèč";
    // Font entries written without their own groups must still be told apart by \f and ';'.
    QTest::newRow("font table without inner groups")
        << withColours("{\\fonttbl\\f0\\fcharset238 A;\\f1\\fcharset204 B;}\\f1\\'c4\\f0\\'c4") << "ДÄ";

    QTest::newRow("u with fallback") << withColours("\\u269?\\u237?x") << "číx";
    QTest::newRow("uc0 has no fallback") << withColours("\\uc0\\u269\\u237 x") << "číx";
    QTest::newRow("uc2 skips two") << withColours("\\uc2\\u269 ab c") << "č c";
    QTest::newRow("fallback bytes skipped") << withColours("\\ansicpg1250\\u269\\'e8x") << "čx";
    QTest::newRow("uc scoped to its group") << withColours("{\\uc2\\u269 ab}\\u237 ?c") << "číc";
    // The fallback count stops at the group's end. Only 'a' is skipped inside it, and 'b' after
    // the group is kept.
    QTest::newRow("fallback ends at group end") << withColours("\\uc3{\\u269 a}b") << "čb";
    QTest::newRow("surrogate pair") << withColours("\\u-10179?\\u-8704?") << "\U0001F600";
    // -1280 + 65536 = 64256, which is 0xFB00.
    QTest::newRow("negative value") << withColours("\\u-1280?") << QStringLiteral("\ufb00");
    // 128512 is 0x1F600. A value above 16 bits is read as a code point and not truncated.
    QTest::newRow("code point above 16 bits") << withColours("\\u128512?") << "\U0001F600";
    QTest::newRow("u without number ignored") << withColours("a\\u b") << "ab";

    // Each group here is a destination whose content is no text. Only "a", "b", "c" and "d"
    // outside them are shown.
    QTest::newRow("skipped destinations")
        << withColours(
               "{\\*\\generator x}{\\info{\\title t}{\\author p}}{\\stylesheet{\\s0 Normal;}}{\\*\\unknown "
               "q}a"
               "{\\pict\\pngblip 89504e47}b{\\header h}{\\footer f}c{\\*\\themedata 0a0b}"
               "{\\*\\listtable{\\list x}}{\\*\\rsidtbl \\rsid1}{\\*\\latentstyles y}{\\*\\datastore z}"
               "{\\*\\xmlnstbl w}{\\*\\colorschememapping v}{\\*\\mmathPr\\mdispDef1}d")
        << "abcd";
    QTest::newRow("field result shown")
        << withColours("{\\field{\\*\\fldinst HYPERLINK \"x\"}{\\fldrslt link}}") << "link";
    // The space ends \bin4, then the four bytes "}}{{" are binary data. The next '}' closes \pict,
    // and "b" is text.
    QTest::newRow("binary data skipped") << withColours("a{\\pict\\bin4 }}{{}b") << "ab";
    QTest::newRow("binary data in text skipped") << withColours("a\\bin3 xyzb") << "ab";
    // withColours adds a '}', so the '}' after 'a' closes the document and "b}" is ignored.
    QTest::newRow("text after the document ignored") << withColours("a}b") << "a";
}

void TestLogFileFormat::rtfReader() {
    QFETCH(QByteArray, rtf);
    QFETCH(QString, expected);
    LogLines log;
    QString error;
    QVERIFY2(readRtf(rtf, log, &error), qPrintable(error));
    QCOMPARE(describeLog(log), expected);
}

void TestLogFileFormat::contentDecidesForm_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("expected"); // markup
    // Only bytes that begin exactly with "{\rtf" are read as RTF. A byte order mark, a space or
    // "{\rt" in front makes the file plain text.
    QTest::newRow("rtf") << QByteArray("{\\rtf1 a\\par b}") << "a\nb";
    QTest::newRow("almost rtf is text") << QByteArray("{\\rt a}") << "{\\rt a}";
    QTest::newRow("rtf after a bom is text") << QByteArray("\xef\xbb\xbf{\\rtf1 a}") << "{\\rtf1 a}";
    QTest::newRow("rtf after a space is text") << QByteArray(" {\\rtf1 a}") << " {\\rtf1 a}";
}

void TestLogFileFormat::contentDecidesForm() {
    QFETCH(QByteArray, bytes);
    QFETCH(QString, expected);
    LogLines log;
    QString error;
    QVERIFY2(readLogFile(bytes, log, &error), qPrintable(error));
    QCOMPARE(describeLog(log), expected);
}

void TestLogFileFormat::failedReadLeavesLog_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("rtfOnly"); // read with readRtf instead of readLogFile
    // The first row goes to readRtf directly, so plain text that readLogFile would accept must
    // fail there.
    QTest::newRow("text given as rtf") << QByteArray("plain text") << true;
    QTest::newRow("rtf cut off before text") << QByteArray("{\\rtf1\\ansi{\\fonttbl{\\f0 Cour") << false;
    QTest::newRow("header alone") << QByteArray("{\\rtf") << false;
    QTest::newRow("binary data") << QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16) << false;
}

// The old log must come through every failed read untouched.
void TestLogFileFormat::failedReadLeavesLog() {
    QFETCH(QByteArray, bytes);
    QFETCH(bool, rtfOnly);
    LogLines log;
    makeBlocks(log, u"kept [#800000|line]\nsecond");
    const quint64 revision = log.revision();
    QString error;
    const bool ok = rtfOnly ? readRtf(bytes, log, &error) : readLogFile(bytes, log, &error);
    QVERIFY(!ok);
    QVERIFY(!error.isEmpty());
    QCOMPARE(describe(log), QStringLiteral("kept [#800000|line]\nsecond"));
    // An unchanged revision shows the log was not changed at all, not just left with the same
    // content.
    QCOMPARE(log.revision(), revision); // not even cleared and refilled: the view need not redraw
}

void TestLogFileFormat::readReplacesContent() {
    // Opening a file replaces the whole log: nothing of the old content stays, not its lines, its colours,
    // its characters nor its memory, and the view sees a new revision. The file's font is not kept: saving
    // the opened log writes the view's font.
    LogLines log;
    QString old;
    // 60000 lines make the old log large enough to pass the 4 MiB check below, so a halving of
    // memory means something.
    for (int i = 0; i < 60000; ++i)
        old +=
            QStringLiteral("old line %1 with [#ff0000|content] and [#0000ff|more content] after it\n").arg(i);
    makeLog(log, old);
    const quint64 oldMemory = log.memoryBytes();
    QVERIFY(oldMemory > 4 * 1024 * 1024);
    const quint64 oldRevision = log.revision();

    QString error;
    // The file asks for Arial at \fs40. The checks below show that neither is kept.
    QVERIFY2(readLogFile(withColours("{\\fonttbl{\\f0\\fswiss Arial;}}\\f0\\fs40 new\\cf2  line\\par"), log,
                         &error),
             qPrintable(error));
    QCOMPARE(describeLog(log), QStringLiteral("new[#008000| line]"));
    // 8 is "new" plus " line", so this count holds no line ends.
    QCOMPARE(log.characterCount(), 8);
    QVERIFY(log.revision() != oldRevision);
    // The log's memory must fall well below the old size, so the old content's storage is freed
    // and not only emptied.
    QVERIFY2(log.memoryBytes() < oldMemory / 2,
             qPrintable(QStringLiteral("%1 bytes before, %2 after").arg(oldMemory).arg(log.memoryBytes())));
    // The font comes only from the argument, the view's font, and never from the file that was
    // read.
    const QByteArray saved = writeRtf(log, RtfFont{QStringLiteral("Courier New"), 10});
    QVERIFY2(saved.contains(" Courier New;}}") && saved.contains("\\fs20 ") && !saved.contains("Arial") &&
                 !saved.contains("\\fs40"),
             saved.constData());

    // A second read, now plain text, replaces the RTF content the same way.
    QVERIFY2(readLogFile("plain\n", log, &error), qPrintable(error));
    QCOMPARE(describeLog(log), QStringLiteral("plain"));
    QCOMPARE(log.characterCount(), 5);
}

// -----------------------------------------------------------------------------------------------------------

void TestLogFileFormat::hostileInput_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("expected"); // markup; null: only "no crash, quick, message on failure"

    // A null QString marks rows without an expected result. "" is an empty but not null QString,
    // so the empty input row is still checked.
    const QString any;
    QTest::newRow("empty input") << QByteArray() << "";
    QTest::newRow("header alone") << QByteArray("{\\rtf") << any;
    QTest::newRow("unterminated colour table") << QByteArray("{\\rtf1{\\colortbl;\\red255") << any;
    QTest::newRow("extra closing braces") << QByteArray("{\\rtf1 a}}}}b}") << "a";
    QTest::newRow("missing closing braces") << QByteArray("{\\rtf1 a{\\cf1 b{") << "ab";
    // Groups are opened and never closed, deeper than any call stack could hold one frame per
    // group.
    QTest::newRow("100000 open groups") << "{\\rtf1 " + QByteArray(100000, '{') + "deep"
                                        << "deep";
    QTest::newRow("100000 groups closed again")
        << "{\\rtf1{\\colortbl;\\red128\\green0\\blue0;}" + QByteArray(100000, '{') + "\\cf1 x" +
               QByteArray(100000, '}') + "y}"
        << "[#800000|x]y";
    // Each "{\*" starts a skipped group, so "x" at the innermost level is not text. The 100000
    // closing braces end them.
    QTest::newRow("100000 skipped groups")
        << "{\\rtf1 a" + QByteArray("{\\*").repeated(100000) + "x" + QByteArray(100000, '}') + "b}"
        << "ab";
    // A \bin count past the end of the input must stop at the end: 'a' is kept and nothing fails.
    QTest::newRow("bin longer than the file") << QByteArray("{\\rtf1 a\\bin999999999 xyz}") << "a";
    // A negative count skips nothing, and " b" after its delimiter is text.
    QTest::newRow("bin negative") << QByteArray("{\\rtf1 a\\bin-5 b}") << "ab";
    QTest::newRow("huge colour index")
        << QByteArray("{\\rtf1{\\colortbl;\\red1\\green1\\blue1;}\\cf99999999999999999999 a}") << "a";
    // A value out of range becomes U+FFFD, and 'a' is still taken as its fallback.
    QTest::newRow("huge negative unicode")
        << QByteArray("{\\rtf1 \\u-99999999999 ab}") << QStringLiteral("\ufffdb");
    QTest::newRow("huge unicode") << QByteArray("{\\rtf1 \\u99999999999 ab}") << QStringLiteral("\ufffdb");
    QTest::newRow("huge uc") << QByteArray("{\\rtf1\\uc99999999999 \\u65 abc}") << "A";
    // A code page number out of range is read like an unknown one, as 1252.
    QTest::newRow("huge code page") << QByteArray("{\\rtf1\\ansicpg99999999999 \\'e8}") << "è";
    QTest::newRow("100000 digits") << "{\\rtf1\\fs" + QByteArray(100000, '9') + " a}"
                                   << "a";
    QTest::newRow("very long control word") << "{\\rtf1\\" + QByteArray(1000000, 'a') + " b}"
                                            << "b";
    QTest::newRow("million colour entries") << "{\\rtf1{\\colortbl" + QByteArray(1000000, ';') + "}a}"
                                            << "a";
    QByteArray fonts;
    for (int i = 0; i < 100000; ++i)
        fonts += "{\\f" + QByteArray::number(i) + "\\fcharset238 x;}";
    // The table has 100000 entries and \f7 must still find its character set.
    QTest::newRow("100000 fonts") << "{\\rtf1{\\fonttbl" + fonts + "}\\f7\\'e8}"
                                  << "č";
    // The space after the last \par only ends the word, so 200000 empty lines come before "x".
    QTest::newRow("200000 paragraphs")
        << "{\\rtf1 " + QByteArray("\\par").repeated(200000) + " x}" << QString(200000, u'\n') + u'x';
    QTest::newRow("200000 colour changes")
        << withColours(QByteArray("\\cf1 a\\cf2 b").repeated(100000)) << any;
    QTest::newRow("hex escape cut off") << QByteArray("{\\rtf1 a\\'") << "a";
    QTest::newRow("backslash at the end") << QByteArray("{\\rtf1 a\\") << "a";
    QTest::newRow("garbage after header")
        << QByteArray("{\\rtf1\x01\x02\xff\xfe garbage \\\\\\'zz{{}}\\*\\*}}\\u") << any;

    // A fixed seed makes the noise the same on every run, so a failing row can be run again.
    QRandomGenerator random(20240611);
    QByteArray noise(256 * 1024, '\0');
    // fillRange works in 32-bit words: 262144 bytes are 65536 words.
    random.fillRange(reinterpret_cast<quint32*>(noise.data()), noise.size() / 4);
    QTest::newRow("binary noise as rtf") << "{\\rtf1" + noise << any;
    QTest::newRow("binary noise") << noise << any;
    QByteArray rtfNoise;
    const char pieces[] = "{}\\\\'*ubinfcrtlpa0123456789- ;\r\n";
    for (int i = 0; i < 256 * 1024; ++i)
        rtfNoise.append(pieces[random.bounded(int(sizeof pieces) - 1)]);
    QTest::newRow("noise of rtf characters") << "{\\rtf1" + rtfNoise << any;
}

void TestLogFileFormat::hostileInput() {
    QFETCH(QByteArray, bytes);
    QFETCH(QString, expected);
#ifdef Q_OS_LINUX
    // ru_maxrss is a peak, so the check below measures growth above the highest peak of the
    // earlier rows.
    const long peakBefore = peakRssKiB();
#endif
    QElapsedTimer timer;
    timer.start();
    LogLines log;
    QString error;
    const bool ok = readLogFile(bytes, log, &error);
    const qint64 elapsed = timer.elapsed();

    // Rows without an expected result may fail, but a failure must still give a message.
    if (!ok) QVERIFY2(!error.isEmpty(), "a failed read says why");
    if (!expected.isNull()) {
        QVERIFY2(ok, qPrintable(error));
        QCOMPARE(describeLog(log), expected);
    }
    // Generous limits (sanitizer builds are slow): they catch loops and growth out of proportion only.
    QVERIFY2(elapsed < 10000, qPrintable(QStringLiteral("took %1 ms").arg(elapsed)));
#ifdef Q_OS_LINUX
    // 300 MiB is far more than any row needs, so only growth out of proportion fails.
    const long grownKiB = peakRssKiB() - peakBefore;
    QVERIFY2(grownKiB < 300 * 1024, qPrintable(QStringLiteral("peak memory grew by %1 KiB").arg(grownKiB)));
#endif
}

// A file is refused before the log is touched when it has more lines or bytes than the limits allow: lines
// count as the log would have them, whatever the form (RTF paragraphs, plain-text line ends of any kind,
// characters the log takes for line ends).
void TestLogFileFormat::limits_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<qint64>("maxLines");
    QTest::addColumn<qint64>("maxBytes");
    QTest::addColumn<bool>("opens");
    // Plenty of room for the rows that test lines, so only the line limit decides them.
    const qint64 anyBytes = 1 << 20;
    // Each '\n' ends a line and a file's final line end adds none, so 1000 line ends make exactly
    // 1000 lines.
    QTest::newRow("plain line ends, at the limit")
        << QByteArray(1000, '\n') << qint64(1000) << anyBytes << true;
    QTest::newRow("plain line ends, one more") << QByteArray(1001, '\n') << qint64(1000) << anyBytes << false;
    QTest::newRow("CR LF pairs count once")
        << QByteArray("\r\n").repeated(1000) << qint64(1000) << anyBytes << true;
    QTest::newRow("lone CRs") << QByteArray(1001, '\r') << qint64(1000) << anyBytes << false;
    // 999 ended lines plus an unended "b" make 1000 lines, and one more ended line makes 1001.
    QTest::newRow("last line without line end")
        << QByteArray("a\n").repeated(999) + "b" << qint64(1000) << anyBytes << true;
    QTest::newRow("one line more without line end")
        << QByteArray("a\n").repeated(1000) + "b" << qint64(1000) << anyBytes << false;
    QTest::newRow("paragraph separators")
        << QStringLiteral("\u2029").repeated(1001).toUtf8() << qint64(1000) << anyBytes << false;
    QTest::newRow("rtf paragraphs") << "{\\rtf1 " + QByteArray("\\par").repeated(1001) + "}" << qint64(1000)
                                    << anyBytes << false;
    QTest::newRow("rtf paragraphs at the limit")
        << "{\\rtf1 " + QByteArray("\\par").repeated(1000) + "}" << qint64(1000) << anyBytes << true;
    QTest::newRow("rtf paragraph separators from \\u")
        << "{\\rtf1 " + QByteArray("\\u8233?").repeated(1001) + "}" << qint64(1000) << anyBytes << false;
    // 5000 \par words inside a \* group leave no lines, and only "a\par" counts, for one line.
    QTest::newRow("paragraphs in skipped groups do not count")
        << "{\\rtf1 {\\*\\x " + QByteArray("\\par").repeated(5000) + "}a\\par}" << qint64(1000) << anyBytes
        << true;
    // 1000 bytes are at the 1000-byte limit, and one more byte is refused.
    QTest::newRow("bytes at the limit") << QByteArray(1000, 'x') << qint64(1000) << qint64(1000) << true;
    QTest::newRow("one byte more") << QByteArray(1001, 'x') << qint64(1000) << qint64(1000) << false;
}

void TestLogFileFormat::limits() {
    QFETCH(QByteArray, bytes);
    QFETCH(qint64, maxLines);
    QFETCH(qint64, maxBytes);
    QFETCH(bool, opens);
    LogLines log;
    makeBlocks(log, u"kept [#800000|line]\nsecond");
    const quint64 revision = log.revision();
    QString error;
    LogFileLimits limits;
    limits.lines = maxLines;
    limits.bytes = maxBytes;
    QCOMPARE(readLogFile(bytes, log, &error, limits), opens);
    if (opens) {
        // An opened file must stay within the line limit it was read under.
        QVERIFY(log.lineCount() <= maxLines);
        return;
    }
    // The message holds the limit that was hit, formatted for the current locale. For the byte
    // limit it holds whole MiB, so 1000 bytes give 1000 / 1048576 = 0. For the line limit it holds
    // the count, 1000.
    QVERIFY2(
        error.contains(QLocale().toString(bytes.size() > maxBytes ? maxBytes / (1024 * 1024) : maxLines)),
        qPrintable(error));
    QCOMPARE(describe(log), QStringLiteral("kept [#800000|line]\nsecond"));
    QCOMPARE(log.revision(), revision);
}

// What is read counts, not the size the file system gives: a device is read no further than the limit.
void TestLogFileFormat::openLogFileReadsNoMoreThanTheLimit_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("message");
    QTest::newRow("missing file") << "missing.txt"
                                  << "Cannot open file";
    QTest::newRow("a file over the limit") << "large.txt"
                                           << "It is larger than 1 MB";
#ifdef Q_OS_UNIX
    QTest::newRow("/dev/zero") << "/dev/zero"
                               << "It is larger than 1 MB";
    QTest::newRow("/dev/urandom") << "/dev/urandom"
                                  << "It is larger than 1 MB";
#endif
}

void TestLogFileFormat::openLogFileReadsNoMoreThanTheLimit() {
    QFETCH(QString, path);
    QFETCH(QString, message);
    QTemporaryDir dir;
    // Relative names go into the temporary directory, and device paths are used as they stand.
    // missing.txt is never created.
    if (!path.startsWith('/')) path = dir.filePath(path);
    if (path.endsWith("large.txt")) {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // 1024 * 1024 + 1 bytes: one byte over the limit set below.
        f.write(QByteArray(1024 * 1024 + 1, 'x'));
    }
    LogLines log;
    makeBlocks(log, u"kept");
    LogFileLimits limits;
    limits.bytes = 1024 * 1024;
    QString error;
    QElapsedTimer timer;
    timer.start();
    const quint64 revision = log.revision();
    // /dev/zero and /dev/urandom never end. The read stops only at the limit, and the timer shows
    // it does not hang.
    QVERIFY(!openLogFile(path, log, &error, limits));
    QVERIFY(timer.elapsed() < 5000);
    // The message must also name the file, with the platform's separators.
    QVERIFY2(error.contains(message) && error.contains(QDir::toNativeSeparators(path)), qPrintable(error));
    QCOMPARE(describe(log), QStringLiteral("kept"));
    QCOMPARE(log.revision(), revision);
}

// A UTF-16 body of 2^20 + 1 bytes: the odd byte is a piece of its own, and still becomes U+FFFD, as it does
// in a shorter file.
void TestLogFileFormat::plainOddUtf16ByteAtPieceEnd() {
    // With units = 2^19 the body is 2 * 2^19 + 1 = 2^20 + 1 bytes, so the odd 'y' is a piece on
    // its own. With 3 units the same byte ends a short file.
    for (const qsizetype units : {qsizetype(3), qsizetype(1) << 19}) {
        const QByteArray bytes = "\xff\xfe" + QByteArray("x\0", 2).repeated(units) + "y";
        LogLines log;
        QString error;
        QVERIFY2(readLogFile(bytes, log, &error), qPrintable(error));
        QCOMPARE(logTexts(log), QString(units, u'x') + QChar(QChar::ReplacementCharacter));
    }
}

// A read that runs out of memory half-way leaves the window running with an empty log and says why, whatever
// allocation failed; once memory is there again, files open as before.
void TestLogFileFormat::outOfMemoryClearsTheLog_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<qsizetype>("lines");
    // Lines enough that the log's index needs a block of 4 MiB.
    QTest::newRow("plain text, the index cannot grow")
        << QByteArray("a\n").repeated(300000) << qsizetype(300000);
    QTest::newRow("rtf, the index cannot grow")
        << "{\\rtf1 " + QByteArray("a\\par ").repeated(300000) + "}" << qsizetype(300000);
    // A line of 5 MiB is above the threshold on its own. The four lines are first, second, the
    // long one and last.
    QTest::newRow("a line larger than a block")
        << "first\nsecond\n" + QByteArray(5 * 1024 * 1024, 'x') + "\nlast\n"
        << qsizetype(4);
    QTest::newRow("a last line without line end larger than a block")
        << "first\n" + QByteArray(5 * 1024 * 1024, 'x') << qsizetype(2);
}

void TestLogFileFormat::outOfMemoryClearsTheLog() {
    QFETCH(QByteArray, bytes);
    QFETCH(qsizetype, lines);
    LogLines log;
    makeLog(log, u"old [#800000|line]");
    QString error;
    // Only allocations of 4 MiB and more fail, and only during this one read. The threshold is
    // reset before any check, because a failed QVERIFY returns and would leave later allocations
    // failing.
    failAllocationsFrom = 4 * 1024 * 1024;
    const bool ok = readLogFile(bytes, log, &error);
    failAllocationsFrom = SIZE_MAX;
    QVERIFY(!ok);
    QVERIFY2(error.contains(QLatin1String("not enough memory")), qPrintable(error));
    // Unlike a refused file, running out of memory part-way leaves an empty log without any of the
    // old line.
    QVERIFY(log.isEmpty());
    QCOMPARE(log.characterCount(), 0);

    // With memory back, the same bytes must open in full.
    QVERIFY2(readLogFile(bytes, log, &error), qPrintable(error));
    QCOMPARE(log.lineCount(), lines);
    QVERIFY2(readLogFile(withColours("new\\cf2  line\\par"), log, &error), qPrintable(error));
    QCOMPARE(describeLog(log), QStringLiteral("new[#008000| line]"));
}

// -----------------------------------------------------------------------------------------------------------

namespace {

// What unrtf --html shows: per line, the characters with their colours ("" for the default colour).
struct ShownLine {
    // text and colours run in parallel, one colour for each QChar of text.
    QString text;
    QStringList colours;
};

// HTML 4 entity names, as unrtf writes them for some characters (others by number): all of Latin-1 and the
// special characters; no Greek or mathematical ones, which the test's text does not hold.
QChar namedEntity(const QString& name) {
    // Built once, on first use. The static local is initialised a single time even when several
    // threads call in.
    static const QHash<QString, char16_t> names = [] {
        QHash<QString, char16_t> table{{QStringLiteral("quot"), u'"'},     {QStringLiteral("amp"), u'&'},
                                       {QStringLiteral("apos"), u'\''},    {QStringLiteral("lt"), u'<'},
                                       {QStringLiteral("gt"), u'>'},       {QStringLiteral("OElig"), 0x152},
                                       {QStringLiteral("oelig"), 0x153},   {QStringLiteral("Scaron"), 0x160},
                                       {QStringLiteral("scaron"), 0x161},  {QStringLiteral("Yuml"), 0x178},
                                       {QStringLiteral("fnof"), 0x192},    {QStringLiteral("circ"), 0x2c6},
                                       {QStringLiteral("tilde"), 0x2dc},   {QStringLiteral("ensp"), 0x2002},
                                       {QStringLiteral("emsp"), 0x2003},   {QStringLiteral("thinsp"), 0x2009},
                                       {QStringLiteral("zwnj"), 0x200c},   {QStringLiteral("zwj"), 0x200d},
                                       {QStringLiteral("lrm"), 0x200e},    {QStringLiteral("rlm"), 0x200f},
                                       {QStringLiteral("ndash"), 0x2013},  {QStringLiteral("mdash"), 0x2014},
                                       {QStringLiteral("lsquo"), 0x2018},  {QStringLiteral("rsquo"), 0x2019},
                                       {QStringLiteral("sbquo"), 0x201a},  {QStringLiteral("ldquo"), 0x201c},
                                       {QStringLiteral("rdquo"), 0x201d},  {QStringLiteral("bdquo"), 0x201e},
                                       {QStringLiteral("dagger"), 0x2020}, {QStringLiteral("Dagger"), 0x2021},
                                       {QStringLiteral("bull"), 0x2022},   {QStringLiteral("hellip"), 0x2026},
                                       {QStringLiteral("permil"), 0x2030}, {QStringLiteral("prime"), 0x2032},
                                       {QStringLiteral("Prime"), 0x2033},  {QStringLiteral("lsaquo"), 0x2039},
                                       {QStringLiteral("rsaquo"), 0x203a}, {QStringLiteral("oline"), 0x203e},
                                       {QStringLiteral("euro"), 0x20ac},   {QStringLiteral("trade"), 0x2122}};
        // Names the characters from 0xA0 to 0xFF in order, one name per code. Every literal piece
        // but the last ends with a space, so no two names run together when the pieces join.
        const char* const latin1 =
            "nbsp iexcl cent pound curren yen brvbar sect uml copy ordf laquo not shy reg macr deg plusmn "
            "sup2 "
            "sup3 acute micro para middot cedil sup1 ordm raquo frac14 frac12 frac34 iquest Agrave Aacute "
            "Acirc "
            "Atilde Auml Aring AElig Ccedil Egrave Eacute Ecirc Euml Igrave Iacute Icirc Iuml ETH Ntilde "
            "Ograve "
            "Oacute Ocirc Otilde Ouml times Oslash Ugrave Uacute Ucirc Uuml Yacute THORN szlig agrave aacute "
            "acirc atilde auml aring aelig ccedil egrave eacute ecirc euml igrave iacute icirc iuml eth "
            "ntilde "
            "ograve oacute ocirc otilde ouml divide oslash ugrave uacute ucirc uuml yacute thorn yuml";
        char16_t code = 0xa0;
        for (const QString& entity : QString::fromLatin1(latin1).split(u' '))
            table.insert(entity, code++);
        // 96 names must move code from 0xA0 to exactly 0x100. A name lost or joined shifts every
        // later code and stops here.
        Q_ASSERT(code == 0x100);
        return table;
    }();
    // An unknown name gives a null QChar, which parseUnrtfHtml treats as failure.
    return QChar(names.value(name, 0));
}

bool parseUnrtfHtml(const QString& html, QList<ShownLine>& lines, QString& problem) {
    const qsizetype bodyStart = html.indexOf(QLatin1String("<body>"));
    const qsizetype bodyEnd = html.indexOf(QLatin1String("</body>"));
    if (bodyStart < 0 || bodyEnd < bodyStart) {
        problem = QStringLiteral("no body");
        return false;
    }
    QStringList colourStack;
    lines = {ShownLine()};
    // Only the text between <body> and </body> counts. The 6 is the length of "<body>".
    const QStringView body = QStringView(html).sliced(bodyStart + 6, bodyEnd - bodyStart - 6);
    static const QRegularExpression colourAttribute(QStringLiteral("color=\"(#[0-9a-fA-F]{6})\""));
    for (qsizetype i = 0; i < body.size();) {
        QChar ch = body[i];
        if (ch == u'<') {
            const qsizetype end = body.indexOf(u'>', i);
            const QString tag = body.sliced(i + 1, end - i - 1).toString();
            i = end + 1;
            // Each font tag pushes its colour, or the enclosing one when it has no colour. Every
            // </font> then pops exactly one entry. A <br> starts a new line, and any other tag is
            // ignored.
            if (tag.startsWith(QLatin1String("font"))) {
                const auto match = colourAttribute.match(tag);
                colourStack.append(match.hasMatch()
                                       ? match.captured(1).toLower()
                                       : (colourStack.isEmpty() ? QString() : colourStack.last()));
            } else if (tag == QLatin1String("/font")) {
                if (!colourStack.isEmpty()) colourStack.removeLast();
            } else if (tag == QLatin1String("br")) {
                lines.append(ShownLine());
            }
            continue;
        }
        if (ch == u'&') {
            const qsizetype end = body.indexOf(u';', i);
            const QString entity = body.sliced(i + 1, end - i - 1).toString();
            i = end + 1;
            if (entity.startsWith(u'#')) {
                // A numeric entity is read as a decimal number.
                ch = QChar(char16_t(entity.sliced(1).toUInt()));
            } else if (const QChar named = namedEntity(entity); !named.isNull()) {
                ch = named;
            } else {
                // An unknown entity fails with its name, so a character is never lost without
                // notice.
                problem = QStringLiteral("unknown entity &%1;").arg(entity);
                return false;
            }
        } else {
            ++i;
        }
        // Line breaks in the HTML source are added as text like any other character. Only <br>
        // ends a line, and withoutSpaces removes the white space left behind.
        lines.last().text.append(ch);
        QString colour = colourStack.isEmpty() ? QString() : colourStack.last();
        // The colours are compared against the log's runs, so black counts as the default colour
        // here.
        if (colour == QLatin1String("#000000")) colour.clear(); // the automatic colour is shown as black
        lines.last().colours.append(colour);
    }
    return true;
}

// Without white space: the other reader shows tabs as runs of spaces and breaks its HTML lines freely.
ShownLine withoutSpaces(const ShownLine& line) {
    // Drops each white-space character together with its colour, so the two lists stay in step.
    ShownLine out;
    for (qsizetype i = 0; i < line.text.size(); ++i) {
        if (line.text[i].isSpace()) continue;
        out.text.append(line.text[i]);
        out.colours.append(line.colours[i]);
    }
    return out;
}

} // namespace

void TestLogFileFormat::independentReaderShowsSameLog() {
    const QString unrtf = QStandardPaths::findExecutable(QStringLiteral("unrtf"));
    // unrtf is looked up on the PATH. Without it the test is skipped, not failed.
    if (unrtf.isEmpty()) QSKIP("unrtf is not installed");

    const QString markup = QStringLiteral("< 1A C0 38BC 7E[#800000| : Reset]\n"
                                          "> 1A C1 02 0B[#008000| : RSTACK, důvod: závada napájení]\n"
                                          "[#ff0000|Chyba: {port} C:\\COM3 nelze otevřít]\n"
                                          "\n"
                                          "Ukončení\tprogramu [#800000|žárovkou]ĚŠČŘŽÝÁÍÉÚŮ \U0001F600\n") +
                           longLine();
    LogLines log;
    // makeBlocks gives six blocks: five markup lines, one of them empty, and the long line, with
    // no final empty block.
    makeBlocks(log, markup);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QFile file(dir.filePath(QStringLiteral("log.rtf")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(writeRtf(log));
    file.close();

    QProcess process;
    process.start(unrtf, {QStringLiteral("--html"), file.fileName()});
    // Waits up to 30 seconds for unrtf. A crash or a non-zero exit fails the test before its
    // output is read.
    QVERIFY(process.waitForFinished(30000));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 0);

    QList<ShownLine> shown;
    QString problem;
    QVERIFY2(parseUnrtfHtml(QString::fromUtf8(process.readAllStandardOutput()), shown, problem),
             qPrintable(problem));
    // The last \par is followed by a <br>, which leaves one more shown line that holds at most
    // white space.
    QCOMPARE(shown.last().text.trimmed(), QString()); // after the last line's \par
    shown.removeLast();
    QCOMPARE(shown.size(), log.blockCount());

    // Compares each block's characters and their colours with what unrtf showed, leaving white
    // space out on both sides.
    for (qsizetype block = 0; block < log.blockCount(); ++block) {
        const LogLine line = log.line(block);
        const std::optional<QStringList> colours = charColours(line);
        QVERIFY(colours);
        const ShownLine got = withoutSpaces(shown[block]);
        const ShownLine expected = withoutSpaces(ShownLine{line.text, *colours});
        QCOMPARE(got.text, expected.text);
        QCOMPARE(got.colours, expected.colours);
    }
}

// QTEST_MAIN supplies main, which creates the application object and runs the slots. The class is
// declared in this .cpp, so its moc output is included here.
QTEST_MAIN(TestLogFileFormat)
#include "tst_logfileformat.moc"
