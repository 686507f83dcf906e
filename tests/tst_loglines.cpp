// The log's store: edits of one line and their colours, the blocks kept exact through appends, replacements,
// insertions and removals, text beyond Latin-1, the builder the readers fill it with, and memory given back
// after many edits.

#include "logfiles/LogBuilder.h"
#include "logfiles/LogLines.h"

#include <QRandomGenerator>
#include <QTest>

#include <algorithm>
#include <vector>

using namespace vornask;

namespace {

// Lines in tests are written as markup: "[#rrggbb|text]" for text in that colour, everything else in the
// default colour; in a whole store, blocks are separated by '\n'. Texts avoid '[', ']' and '\n'.

constexpr quint32 kRed = 0xffff0000u;
constexpr quint32 kGreen = 0xff008000u;
constexpr quint32 kBlue = 0xff0000ffu;

// Writes a colour as the markup names it. An opaque colour (top byte 0xff) prints only its low 24
// bits as six hex digits: kGreen 0xff008000 gives "#008000". Any other alpha prints all eight
// digits, so such a colour shows in a failure message but does not read back through colourNamed,
// which always sets the top byte.
QString colourName(quint32 rgb) {
    const bool opaque = (rgb >> 24) == 0xff;
    // rightJustified pads with leading zeros: kBlue 0xff0000ff leaves 0xff, printed "ff", then
    // padded to "0000ff".
    return QLatin1Char('#') +
           QString::number(opaque ? rgb & 0xffffffu : rgb, 16).rightJustified(opaque ? 6 : 8, u'0');
}

// "" is the default colour.
Colour colourNamed(const QString& name) {
    // lineOf dereferences the result, so inside a bracket the name must never be empty; only the
    // data columns use "" for the default colour.
    if (name.isEmpty()) return std::nullopt;
    // Skips the '#', reads the rest as hex and forces the top byte opaque: "#ff0000" gives
    // 0xff0000 | 0xff000000 = kRed. Digits QString::toUInt cannot read give 0, which becomes
    // opaque black.
    return 0xff000000u | QStringView(name).sliced(1).toUInt(nullptr, 16);
}

// Builds the runs as the markup writes them, without the line's own edits.
LogLine lineOf(QStringView markup) {
    LogLine line;
    // i either jumps past a whole bracket or stops at the next '['. Each pass therefore consumes
    // at least one character, as long as every '[' has its ']'.
    for (qsizetype i = 0; i < markup.size();) {
        if (markup[i] == u'[') {
            // "[#rrggbb|" is nine characters, so the text starts at i + 9 and ends before the ']'.
            // For "ab[#ff0000|cd]" at i = 2, end is 13, and the slice (11, 2) is "cd".
            const qsizetype end = markup.indexOf(u']', i);
            const QStringView text = markup.sliced(i + 9, end - i - 9);
            // The run starts where the text built so far ends, so line.text.size() is read here,
            // before the text is appended below. The colour name is the seven characters after
            // '[', such as "#ff0000".
            line.runs.push_back(
                ColourRun{line.text.size(), text.size(), *colourNamed(markup.sliced(i + 1, 7).toString())});
            line.text += text;
            i = end + 1;
        } else {
            // Plain text runs to the next '[' or to the end of the markup, and adds no run, so it
            // keeps the default colour.
            qsizetype end = markup.indexOf(u'[', i);
            if (end < 0) end = markup.size();
            line.text += markup.sliced(i, end - i);
            i = end;
        }
    }
    return line;
}

// Splitting gives one more part than there are '\n': "a\n" yields "a" and "", and "" yields one
// empty line. Both are kept, because empty blocks matter to the store.
std::vector<LogLine> linesOf(QStringView markup) {
    std::vector<LogLine> lines;
    for (const QStringView part : markup.split(u'\n'))
        lines.push_back(lineOf(part));
    return lines;
}

// A line as markup, each run as it is stored: two touching runs of one colour show as two. Runs that break
// the store's rules (in order, not overlapping, none empty, all inside the text) show as such.
QString markupOf(const LogLine& line) {
    // pos marks the end of the last run written, so the gap before each run is written as
    // default-coloured text.
    QString out;
    qsizetype pos = 0;
    for (const ColourRun& run : line.runs) {
        // Each run must start at or after the previous one's end, be non-empty and end inside the
        // text. Otherwise the whole text is returned with a marker, so any comparison fails and
        // shows the raw text.
        if (run.start < pos || run.length <= 0 || run.start + run.length > line.text.size())
            return QStringLiteral("(broken runs) ") + line.text;
        out += line.text.sliced(pos, run.start - pos);
        out += QLatin1Char('[') + colourName(run.rgb) + QLatin1Char('|') +
               line.text.sliced(run.start, run.length) + QLatin1Char(']');
        pos = run.start + run.length;
    }
    // Whatever follows the last run is default text. For a line with no runs, this is the whole
    // text.
    return out + line.text.sliced(pos);
}

// Joining with '\n' makes this the inverse of linesOf: blocks "a" and "" give "a\n".
QString markupOf(const LogLines& log) {
    QStringList blocks;
    for (qsizetype i = 0; i < log.blockCount(); ++i)
        blocks.append(markupOf(log.line(i)));
    return blocks.join(u'\n');
}

// Exactly the blocks of the markup: "a\n" is the blocks "a" and "", "" one empty block.
void setBlocks(LogLines& log, QStringView markup) {
    // A cleared store holds one empty block. Inserting at 0 puts every line before it, so the
    // removal below takes exactly that block. For "a\n", the blocks go from "", to "a", "", "", to
    // "a", "".
    log.clear();
    log.insert(0, linesOf(markup));
    log.remove(log.blockCount() - 1, 1); // the empty block a cleared log starts with
}

// Every block of the store against the lines it should hold, and what the store counts of them.
bool holdsExactly(const LogLines& log, const std::vector<LogLine>& expected, QString& problem) {
    // The block counts are compared first, so the loop below can index expected by the store's
    // block numbers without running past its end.
    if (log.blockCount() != qsizetype(expected.size())) {
        problem = QStringLiteral("%1 blocks, expected %2").arg(log.blockCount()).arg(expected.size());
        return false;
    }
    // Sums the expected lengths as qint64, to check characterCount as the total over all blocks.
    qint64 characters = 0;
    for (qsizetype i = 0; i < log.blockCount(); ++i) {
        const LogLine& want = expected[std::size_t(i)];
        characters += want.text.size();
        // Three views of each block are compared: the whole LogLine with its runs, its text alone
        // and its length. On failure, both sides are shown as markup.
        if (log.line(i) != want || log.text(i) != want.text || log.textLength(i) != want.text.size()) {
            problem = QStringLiteral("block %1 is \"%2\", expected \"%3\"")
                          .arg(i)
                          .arg(markupOf(log.line(i)), markupOf(want));
            return false;
        }
    }
    if (log.characterCount() != characters) {
        problem = QStringLiteral("%1 characters counted, %2 held").arg(log.characterCount()).arg(characters);
        return false;
    }
    // A trailing empty block is not a line: "a\n" (blocks "a", "") counts 1, "a" counts 1 and
    // "a\n\n" counts 2. expected.back() needs at least one line, and every caller passes one.
    const qsizetype lines =
        expected.back().text.isEmpty() ? qsizetype(expected.size()) - 1 : qsizetype(expected.size());
    if (log.lineCount() != lines) {
        problem = QStringLiteral("%1 lines counted, expected %2").arg(log.lineCount()).arg(lines);
        return false;
    }
    return true;
}

// The do/while(false) makes the macro a single statement. QVERIFY2 returns from the calling test
// function on failure, so the macro works only inside void test slots. An argument with commas,
// such as a braced vector, must be wrapped in parentheses.
#define VERIFY_HOLDS(log, expected)                                                                          \
    do {                                                                                                     \
        QString problem_;                                                                                    \
        QVERIFY2(holdsExactly(log, expected, problem_), qPrintable(problem_));                               \
    } while (false)

// A line of about bytes bytes in the store: Latin-1 when n is even, wide (two bytes a character) when odd,
// coloured in places.
LogLine sizedLine(int n, qsizetype bytes) {
    LogLine line;
    // Odd n gives wide text. Its length is bytes / 2 characters, so that both kinds fill about the
    // same bytes: bytes 1024 gives 512 wide characters or 1024 Latin-1 ones.
    const bool wide = n % 2 == 1;
    // č and ž lie beyond Latin-1, so one of them is enough to make the whole line wide. The number
    // n makes each line's text differ.
    const QString unit = wide ? QStringLiteral("č%1ž ").arg(n) : QStringLiteral("x%1y ").arg(n);
    const qsizetype length = wide ? bytes / 2 : bytes;
    // The unit is repeated once more than needed and then cut. For n = 4, the unit "x4y " has 4
    // characters; length 40 repeats it 11 times to 44 characters, and left(40) keeps 40.
    line.text = unit.repeated(length / unit.size() + 1).left(length);
    // Two runs, at characters 1–2 and at length-5 for three characters. They stay in order and
    // inside the text only for lengths of at least 8; the callers pass 40 bytes or more, which
    // gives at least 20 characters.
    line.runs.push_back(ColourRun{1, 2, n % 3 == 0 ? kRed : kGreen});
    line.runs.push_back(ColourRun{length - 5, 3, kBlue});
    return line;
}

// Rows carry the edit as an int column, and lineEdits casts it back to Edit.
enum Edit { Insert, Remove, Recolour };

} // namespace

// QtTest runs each private slot as a test, in declaration order. A slot with a matching _data slot
// runs once for each row that slot adds.
class TestLogLines : public QObject {
    Q_OBJECT

private slots:
    void colourAt();
    void lineEdits_data();
    void lineEdits();
    void split_data();
    void split();
    void append_data();
    void append();
    void linesOfTheLog_data();
    void linesOfTheLog();
    void appendLine_data();
    void appendLine();
    void blockEdits_data();
    void blockEdits();
    void randomEditsKeepEveryBlock();
    void exactText_data();
    void exactText();
    void builder_data();
    void builder();
    void replacementsGiveMemoryBack();
    void removalsGiveMemoryBack();
    void emptiedStore();
    void clear();
};

// -----------------------------------------------------------------------------------------------------------

void TestLogLines::colourAt() {
    // The text is "abcdef", with red on characters 2–3 and green on 4; every other character has
    // no run.
    const LogLine line = lineOf(u"ab[#ff0000|cd][#008000|e]f");
    const QList<Colour> expected = {std::nullopt, std::nullopt, kRed, kRed, kGreen, std::nullopt};
    for (qsizetype i = 0; i < line.text.size(); ++i)
        QVERIFY2(line.colourAt(i) == expected[i], qPrintable(QStringLiteral("character %1").arg(i)));
    // Positions outside the text give the default colour, both before the start (-1) and at the
    // size (6), rather than failing.
    QVERIFY(!line.colourAt(-1));
    QVERIFY(!line.colourAt(line.text.size()));
}

void TestLogLines::lineEdits_data() {
    QTest::addColumn<QString>("line");
    QTest::addColumn<int>("edit");
    QTest::addColumn<qsizetype>("pos");
    QTest::addColumn<qsizetype>("count"); // Remove and Recolour
    QTest::addColumn<QString>("text");    // Insert
    QTest::addColumn<QString>("colour");  // Insert and Recolour; "" the default colour
    QTest::addColumn<QString>("expected");
    const QString red = QStringLiteral("#ff0000");
    const QString green = QStringLiteral("#008000");
    const QString none;
    // Each helper fills the columns its edit does not use with zero or empty values, so every row
    // has all seven columns.
    const auto insert = [](const char* name, const QString& line, qsizetype pos, const QString& text,
                           const QString& colour, const QString& expected) {
        QTest::newRow(name) << line << int(Insert) << pos << qsizetype(0) << text << colour << expected;
    };
    const auto remove = [](const char* name, const QString& line, qsizetype pos, qsizetype count,
                           const QString& expected) {
        QTest::newRow(name) << line << int(Remove) << pos << count << QString() << QString() << expected;
    };
    const auto recolour = [](const char* name, const QString& line, qsizetype pos, qsizetype count,
                             const QString& colour, const QString& expected) {
        QTest::newRow(name) << line << int(Recolour) << pos << count << QString() << colour << expected;
    };
    // The text is "abcdef", with red on "cd", characters 2 and 3. Most rows below edit around this
    // run.
    const QString run = QStringLiteral("ab[#ff0000|cd]ef");

    // Text in a run's own colour joins the run. Any other colour, the default included, splits the
    // run around it: "X" at 3 in the default colour leaves red "c", then "X", then red "d".
    insert("insert inside a run, its colour", run, 3, "X", red, "ab[#ff0000|cXd]ef");
    insert("insert inside a run, default colour", run, 3, "X", none, "ab[#ff0000|c]X[#ff0000|d]ef");
    insert("insert inside a run, another colour", run, 3, "XY", green,
           "ab[#ff0000|c][#008000|XY][#ff0000|d]ef");
    // At a run's edges, text of the same colour joins the run, and other text stays outside.
    // Default text at 2 stays before the red run.
    insert("insert at a run's start, its colour", run, 2, "X", red, "ab[#ff0000|Xcd]ef");
    insert("insert at a run's start, default colour", run, 2, "X", none, "abX[#ff0000|cd]ef");
    insert("insert at a run's end, its colour", run, 4, "X", red, "ab[#ff0000|cdX]ef");
    insert("insert at a run's end, default colour", run, 4, "X", none, "ab[#ff0000|cd]Xef");
    insert("insert at a run's end, another colour", run, 4, "X", green, "ab[#ff0000|cd][#008000|X]ef");
    insert("insert at the line start before a run", "[#ff0000|ab]c", 0, "X", none, "X[#ff0000|ab]c");
    insert("insert at the line start, the run's colour", "[#ff0000|ab]c", 0, "X", red, "[#ff0000|Xab]c");
    insert("insert at the line end after a run", "a[#ff0000|bc]", 3, "X", red, "a[#ff0000|bcX]");
    insert("insert at the line end, default colour", "a[#ff0000|bc]", 3, "X", none, "a[#ff0000|bc]X");
    insert("insert between two runs", "[#ff0000|ab][#008000|cd]", 2, "X", green, "[#ff0000|ab][#008000|Xcd]");
    insert("insert into an empty line", "", 0, "X", red, "[#ff0000|X]");
    insert("insert into default text", "abc", 1, "X", none, "aXbc");
    // Positions are clamped to the text: 99 becomes 6, the end, and -5 becomes 0, the start.
    insert("insert beyond the end goes to the end", run, 99, "X", none, "ab[#ff0000|cd]efX");
    insert("insert before the start goes to the start", run, -5, "X", red, "[#ff0000|X]ab[#ff0000|cd]ef");
    // Inserting nothing changes neither text nor runs, even with a colour given.
    insert("insert nothing", run, 3, "", green, run);

    // Runs lose the characters removed from them and move left by the count removed before them.
    remove("remove inside a run", "ab[#ff0000|cdef]gh", 3, 2, "ab[#ff0000|cf]gh");
    remove("remove across a run's start", run, 1, 2, "a[#ff0000|d]ef");
    remove("remove across a run's end", run, 3, 2, "ab[#ff0000|c]f");
    remove("remove a whole run", run, 2, 2, "abef");
    remove("remove a run and its neighbours", run, 1, 4, "af");
    // Removing "x" brings two red runs together, and the store joins them into one. markupOf would
    // show two touching runs as two separate brackets.
    remove("remove what parts two runs of one colour", "[#ff0000|ab]x[#ff0000|cd]", 2, 1, "[#ff0000|abcd]");
    // Removing characters 1–3 ("b", "x", "c") leaves red "a" directly followed by green "d".
    // Differing colours stay as two runs.
    remove("remove across two runs", "[#ff0000|ab]x[#008000|cd]", 1, 3, "[#ff0000|a][#008000|d]");
    remove("remove from default text", "a[#ff0000|b]cd", 2, 1, "a[#ff0000|b]d");
    // The count is clamped to the text's end: from 3 with 99, only "def" goes, and the red run
    // keeps only "c".
    remove("remove past the end stops at the end", run, 3, 99, "ab[#ff0000|c]");
    remove("remove nothing", run, 3, 0, run);
    // A position equal to the text's size removes nothing.
    remove("remove beyond the end", run, 6, 2, run);
    remove("remove everything", run, 0, 6, "");

    // Recolouring the middle of a run splits it into three: red "c", green "de", red "f".
    recolour("colour part of a run in another colour", "ab[#ff0000|cdef]gh", 3, 2, green,
             "ab[#ff0000|c][#008000|de][#ff0000|f]gh");
    recolour("default colour in a run", "ab[#ff0000|cdef]gh", 3, 2, none, "ab[#ff0000|c]de[#ff0000|f]gh");
    // Colouring "abc" red meets the red "cd" run, so the result is a single run over 0–3.
    recolour("a run extended by its colour", run, 0, 3, red, "[#ff0000|abcd]ef");
    // Colouring the default "b" red joins the runs on both sides into one.
    recolour("two runs joined", "[#ff0000|a]b[#ff0000|c]", 1, 1, red, "[#ff0000|abc]");
    recolour("a run removed by the default colour", run, 2, 2, none, "abcdef");
    recolour("the whole line", run, 0, 6, green, "[#008000|abcdef]");
    // As with removal, the count is clamped at the text's end: "bc" is coloured.
    recolour("past the end stops at the end", "abc", 1, 99, red, "a[#ff0000|bc]");
    recolour("nothing", run, 1, 0, green, run);
}

void TestLogLines::lineEdits() {
    QFETCH(QString, line);
    QFETCH(int, edit);
    QFETCH(qsizetype, pos);
    QFETCH(qsizetype, count);
    QFETCH(QString, text);
    QFETCH(QString, colour);
    QFETCH(QString, expected);
    // The line is built from markup without any edit, so only the one edit below is tested.
    LogLine edited = lineOf(line);
    switch (Edit(edit)) {
    case Insert:
        edited.insert(pos, text, colourNamed(colour));
        break;
    case Remove:
        edited.remove(pos, count);
        break;
    case Recolour:
        edited.colour(pos, count, colourNamed(colour));
        break;
    }
    // Comparing as markup shows each stored run, so a join or split that went wrong fails even
    // when every character's colour is right.
    QCOMPARE(markupOf(edited), expected);
}

void TestLogLines::split_data() {
    QTest::addColumn<QString>("line");
    QTest::addColumn<qsizetype>("pos");
    QTest::addColumn<QString>("head");
    QTest::addColumn<QString>("tail");
    const QString line = QStringLiteral("ab[#ff0000|cdef]gh");
    // Splitting at 4 cuts the red "cdef" into "cd" in the head and "ef" in the tail. The tail's
    // positions start again at 0.
    QTest::newRow("inside a run") << line << qsizetype(4) << "ab[#ff0000|cd]"
                                  << "[#ff0000|ef]gh";
    QTest::newRow("at a run's start") << line << qsizetype(2) << "ab"
                                      << "[#ff0000|cdef]gh";
    QTest::newRow("at a run's end") << line << qsizetype(6) << "ab[#ff0000|cdef]"
                                    << "gh";
    QTest::newRow("between two runs") << "[#ff0000|ab][#008000|cd]" << qsizetype(2) << "[#ff0000|ab]"
                                      << "[#008000|cd]";
    QTest::newRow("at the start") << line << qsizetype(0) << "" << line;
    QTest::newRow("at the end") << line << qsizetype(8) << line << "";
    // A position past the end is clamped: the whole line stays as the head, and the tail is empty.
    QTest::newRow("beyond the end") << line << qsizetype(20) << line << "";
    QTest::newRow("an empty line") << "" << qsizetype(0) << ""
                                   << "";
}

void TestLogLines::split() {
    QFETCH(QString, line);
    QFETCH(qsizetype, pos);
    QFETCH(QString, head);
    QFETCH(QString, tail);
    LogLine edited = lineOf(line);
    // split keeps the head in the line it is called on and returns the tail.
    const LogLine rest = edited.split(pos);
    QCOMPARE(markupOf(edited), head);
    QCOMPARE(markupOf(rest), tail);
    // Joined again, the line is what it was.
    edited.append(rest);
    // For the "inside a run" row, this holds only because append joins the red "cd" and "ef" back
    // into one run.
    QCOMPARE(markupOf(edited), line);
}

void TestLogLines::append_data() {
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("second");
    QTest::addColumn<QString>("expected");
    // Touching runs of one colour are joined at the seam. The second line's runs move right by the
    // first's length: in "abc" plus "d[e]f", the run on "e" moves from 1 to 4.
    QTest::newRow("runs of one colour meet") << "ab[#ff0000|cd]"
                                             << "[#ff0000|ef]gh"
                                             << "ab[#ff0000|cdef]gh";
    QTest::newRow("runs of two colours meet") << "[#ff0000|ab]"
                                              << "[#008000|cd]"
                                              << "[#ff0000|ab][#008000|cd]";
    QTest::newRow("the appended runs move on") << "abc"
                                               << "d[#ff0000|e]f"
                                               << "abcd[#ff0000|e]f";
    QTest::newRow("onto an empty line") << ""
                                        << "[#ff0000|x]y"
                                        << "[#ff0000|x]y";
    QTest::newRow("an empty line") << "[#ff0000|x]"
                                   << ""
                                   << "[#ff0000|x]";
}

void TestLogLines::append() {
    QFETCH(QString, first);
    QFETCH(QString, second);
    QFETCH(QString, expected);
    LogLine line = lineOf(first);
    line.append(lineOf(second));
    QCOMPARE(markupOf(line), expected);
}

// -----------------------------------------------------------------------------------------------------------

void TestLogLines::linesOfTheLog_data() {
    QTest::addColumn<QString>("blocks");
    QTest::addColumn<qsizetype>("lines"); // the first blocks are lines, the rest not
    QTest::newRow("empty log") << "" << qsizetype(0);
    // The view keeps an empty block after its last complete line. That block is not a line, so
    // blocks "a" and "" count one line.
    QTest::newRow("the view's form") << "a\n" << qsizetype(1);
    // A non-empty last block, such as text the user typed, counts as a line.
    QTest::newRow("last line typed, no empty block after it") << "a" << qsizetype(1);
    QTest::newRow("last line coloured and typed") << "a\n[#ff0000|b]" << qsizetype(2);
    QTest::newRow("last line of the log empty") << "a\n\n" << qsizetype(2);
    // Blocks "" and "": the first empty block is a line, the trailing one is not.
    QTest::newRow("one empty line") << "\n" << qsizetype(1);
    QTest::newRow("empty lines") << "\n\n\n" << qsizetype(3);
}

void TestLogLines::linesOfTheLog() {
    QFETCH(QString, blocks);
    QFETCH(qsizetype, lines);
    LogLines log;
    setBlocks(log, blocks);
    // Reading the blocks back through markupOf gives the markup that setBlocks was given.
    QCOMPARE(markupOf(log), blocks);
    QCOMPARE(log.lineCount(), lines);
    // Only a store holding a single empty block is empty. "\n", with two empty blocks, is not.
    QCOMPARE(log.isEmpty(), blocks.isEmpty());
    QVERIFY(!log.isLogLine(-1));
    // i runs up to blockCount itself, so the block one past the last is checked as not a line, as
    // -1 was above.
    for (qsizetype i = 0; i <= log.blockCount(); ++i)
        QVERIFY2(log.isLogLine(i) == (i < lines), qPrintable(QStringLiteral("block %1").arg(i)));
}

void TestLogLines::appendLine_data() {
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("text");
    QTest::addColumn<qsizetype>("spanStart");
    QTest::addColumn<qsizetype>("spanLength");
    QTest::addColumn<QString>("colour");
    QTest::addColumn<QString>("after");
    const QString red = QStringLiteral("#ff0000");
    // In an empty log, the one empty block takes the text, and a new empty block follows it.
    QTest::newRow("into an empty log") << ""
                                       << "abc" << qsizetype(0) << qsizetype(0) << ""
                                       << "abc\n";
    // The trailing empty block of "x\n" is filled, and a fresh empty block goes after it.
    QTest::newRow("into the empty last block")
        << "x\n"
        << "abc" << qsizetype(1) << qsizetype(1) << red << "x\na[#ff0000|b]c\n";
    QTest::newRow("span at the end") << "x\n"
                                     << "abc" << qsizetype(1) << qsizetype(2) << red << "x\na[#ff0000|bc]\n";
    // The span is clamped to the text: from 2 with length 99, only "c" is coloured.
    QTest::newRow("span clamped to the text")
        << ""
        << "abc" << qsizetype(2) << qsizetype(99) << red << "ab[#ff0000|c]\n";
    // A span starting past the text's end adds no run.
    QTest::newRow("span beyond the text") << ""
                                          << "abc" << qsizetype(5) << qsizetype(2) << red << "abc\n";
    // A span in the default colour adds no run.
    QTest::newRow("span of the default colour") << ""
                                                << "abc" << qsizetype(0) << qsizetype(3) << ""
                                                << "abc\n";
    QTest::newRow("empty span") << ""
                                << "abc" << qsizetype(1) << qsizetype(0) << red << "abc\n";
    QTest::newRow("an empty line") << "x\n"
                                   << "" << qsizetype(0) << qsizetype(0) << ""
                                   << "x\n\n";
    // When the last block is not empty, the new line goes after it, and no empty block is added.
    // The store then ends with a block that counts as a line.
    QTest::newRow("after a last block the user typed into")
        << "x\ntyped"
        << "abc" << qsizetype(0) << qsizetype(1) << red << "x\ntyped\n[#ff0000|a]bc";
    QTest::newRow("after a coloured typed block") << "[#ff0000|t]"
                                                  << "abc" << qsizetype(0) << qsizetype(0) << ""
                                                  << "[#ff0000|t]\nabc";
}

void TestLogLines::appendLine() {
    QFETCH(QString, before);
    QFETCH(QString, text);
    QFETCH(qsizetype, spanStart);
    QFETCH(qsizetype, spanLength);
    QFETCH(QString, colour);
    QFETCH(QString, after);
    LogLines log;
    setBlocks(log, before);
    // The revision is only checked to grow, never by how much.
    const quint64 revision = log.revision();
    log.appendLine(text, spanStart, spanLength, colourNamed(colour));
    QVERIFY(log.revision() > revision);
    VERIFY_HOLDS(log, linesOf(after));
}

// The store's blocks against a plain list of lines after one edit: the edited blocks change, every other
// stays exactly as it was.
void TestLogLines::blockEdits_data() {
    QTest::addColumn<QString>("edit"); // "replace", "insert" (one line), "insert lines", "remove"
    QTest::addColumn<qsizetype>("block");
    QTest::addColumn<qsizetype>("count"); // remove
    QTest::addColumn<QString>("lines");   // replace and insert: lines separated by '\n'
    const qsizetype none = 0;
    // Czech letters and a surrogate pair, written as one escape, make this wide text beyond
    // Latin-1, with a red run in the middle.
    const QString wide = QStringLiteral("Ukončení [#ff0000|žárovkou] \U0001F600");
    QTest::newRow("replace the first block") << "replace" << qsizetype(0) << none << "new [#0000ff|first]";
    QTest::newRow("replace a middle block by a longer one")
        << "replace" << qsizetype(2) << none << QString(wide).repeated(20);
    QTest::newRow("replace by an empty line") << "replace" << qsizetype(3) << none << "";
    QTest::newRow("replace an empty line") << "replace" << qsizetype(1) << none << "[#008000|now full]";
    QTest::newRow("replace wide text by Latin-1") << "replace" << qsizetype(2) << none << "plain";
    QTest::newRow("replace Latin-1 by wide text") << "replace" << qsizetype(0) << none << wide;
    // Block 5 is the trailing empty block of the store built below, which holds five lines and
    // then one empty block.
    QTest::newRow("replace the empty last block") << "replace" << qsizetype(5) << none << "typed";
    QTest::newRow("replace by the same line")
        << "replace" << qsizetype(3) << none << "[#008000|green] [#0000ff|blue]";
    QTest::newRow("insert at the start") << "insert" << qsizetype(0) << none << "[#ff0000|new]";
    QTest::newRow("insert in the middle") << "insert" << qsizetype(3) << none << wide;
    // Block 6 equals blockCount, so the line goes after the trailing empty block.
    QTest::newRow("insert at the end") << "insert" << qsizetype(6) << none << "after all";
    QTest::newRow("insert an empty line") << "insert" << qsizetype(2) << none << "";
    QTest::newRow("insert lines at the start")
        << "insert lines" << qsizetype(0) << none << "a\n\n[#ff0000|c]";
    QTest::newRow("insert lines in the middle")
        << "insert lines" << qsizetype(4) << none << wide + u'\n' + wide;
    QTest::newRow("insert lines at the end") << "insert lines" << qsizetype(6) << none << "y\nz";
    QTest::newRow("remove the first block") << "remove" << qsizetype(0) << qsizetype(1) << QString();
    QTest::newRow("remove blocks in the middle") << "remove" << qsizetype(1) << qsizetype(3) << QString();
    QTest::newRow("remove the last block") << "remove" << qsizetype(5) << qsizetype(1) << QString();
    // From 4 with 99, only blocks 4 and 5 exist. Both store and model clamp the removal to them.
    QTest::newRow("remove past the end") << "remove" << qsizetype(4) << qsizetype(99) << QString();
    // A count of 0 leaves the store as it was, and the revision is not required to change.
    QTest::newRow("remove nothing") << "remove" << qsizetype(2) << qsizetype(0) << QString();
}

void TestLogLines::blockEdits() {
    QFETCH(QString, edit);
    QFETCH(qsizetype, block);
    QFETCH(qsizetype, count);
    QFETCH(QString, lines);
    // Five lines end with '\n', so there is a sixth, empty part after the last one.
    std::vector<LogLine> expected = linesOf(u"< 1A C0 38BC 7E[#800000| : Reset]\n"
                                            u"\n"
                                            u"Ukončení [#ff0000|žárovkou]\n"
                                            u"[#008000|green] [#0000ff|blue]\n"
                                            u"\U0001F600 plain\n");
    LogLines log;
    // A fresh store holds one empty block, so all but the model's trailing empty line are inserted
    // before it, and that block becomes the sixth.
    log.insert(0, std::vector<LogLine>(expected.begin(), expected.end() - 1));
    VERIFY_HOLDS(log, expected);
    const quint64 revision = log.revision();

    // Turns a block number into an iterator of the model, for vector::insert and erase.
    const auto at = [&](qsizetype i) { return expected.begin() + i; };
    if (edit == QLatin1String("replace")) {
        log.replace(block, lineOf(lines));
        expected[std::size_t(block)] = lineOf(lines);
    } else if (edit == QLatin1String("insert")) {
        log.insert(block, lineOf(lines));
        expected.insert(at(block), lineOf(lines));
    } else if (edit == QLatin1String("insert lines")) {
        log.insert(block, linesOf(lines));
        const std::vector<LogLine> inserted = linesOf(lines);
        expected.insert(at(block), inserted.begin(), inserted.end());
    } else {
        log.remove(block, count);
        // The end is clamped as the store clamps it. Erasing past a vector's end would be
        // undefined.
        expected.erase(at(block), at(std::min<qsizetype>(block + count, qsizetype(expected.size()))));
    }
    VERIFY_HOLDS(log, expected);
    // Every edit must bump the revision, except a removal of nothing.
    if (count > 0 || edit != QLatin1String("remove")) QVERIFY(log.revision() > revision);
}

// Many edits of every kind in a random order, checked against a plain list of lines.
void TestLogLines::randomEditsKeepEveryBlock() {
    // A fixed seed gives the same sequence of edits on every run, so a failure repeats.
    QRandomGenerator random(20250611);
    // Mixes ASCII, the upper half of Latin-1, characters beyond Latin-1, the two halves of a
    // surrogate pair and U+FFFD. The halves land apart or reversed as the draws fall, so lines
    // switch between narrow and wide and hold lone surrogates.
    const QList<QChar> alphabet = {u'a',         u'Z',          u' ',          QChar(0xe9),   QChar(0xff),
                                   QChar(0x10d), QChar(0x20ac), QChar(0xd83d), QChar(0xde00), QChar(0xfffd)};
    // The last entry is opaque black, a real colour with zero colour bits, which must stay
    // distinct from the default colour.
    const quint32 palette[] = {kRed, kGreen, kBlue, 0xff123456u, 0xff000000u};
    const auto randomLine = [&] {
        LogLine line;
        // bounded(low, high) excludes high, so a line has 0 to 59 characters; empty lines are
        // included.
        const int length = random.bounded(0, 60);
        for (int i = 0; i < length; ++i)
            line.text += alphabet[random.bounded(int(alphabet.size()))];
        // Runs as the store takes them, touching runs of one colour included.
        for (qsizetype pos = random.bounded(0, 5); pos < length;) {
            const qsizetype runLength = std::min<qsizetype>(random.bounded(1, 10), length - pos);
            line.runs.push_back(ColourRun{pos, runLength, palette[random.bounded(5)]});
            pos += runLength + random.bounded(0, 5);
        }
        return line;
    };

    LogLines log;
    // The model starts as a fresh store does, with one empty block.
    std::vector<LogLine> expected(1);
    for (int step = 0; step < 4000; ++step) {
        const int blocks = int(expected.size());
        switch (random.bounded(6)) {
        case 0: { // the view appends a frame line
            const LogLine line = randomLine();
            // The span may start or reach past the text. The model below clamps it as appendLine
            // does in appendLine_data.
            const qsizetype start = random.bounded(0, 10);
            const qsizetype length = random.bounded(0, 10);
            const bool coloured = random.bounded(2) == 1;
            log.appendLine(line.text, start, length, coloured ? Colour(kRed) : std::nullopt);
            LogLine appended{line.text, {}};
            const qsizetype from = std::min(start, line.text.size());
            const qsizetype to = std::min(start + length, line.text.size());
            if (coloured && to > from) appended.runs.push_back(ColourRun{from, to - from, kRed});
            // Follows appendLine: after a non-empty last block the line is added; an empty last
            // block is filled and followed by a new empty block.
            if (!expected.back().text.isEmpty()) {
                expected.push_back(appended);
            } else {
                expected.back() = appended;
                expected.emplace_back();
            }
            break;
        }
        case 1: { // the user edits a line
            const qsizetype block = random.bounded(blocks);
            LogLine line = log.line(block);
            // Types "typed" anywhere from the start to the end of the block. Then, if the line has
            // more than 3 characters, 3 characters are removed from a position that leaves room
            // for all three.
            line.insert(random.bounded(int(line.text.size()) + 1), QStringLiteral("typed"),
                        random.bounded(2) == 1 ? Colour(kGreen) : std::nullopt);
            if (line.text.size() > 3) line.remove(random.bounded(int(line.text.size()) - 3), 3);
            log.replace(block, line);
            expected[std::size_t(block)] = line;
            break;
        }
        // A whole new line replaces a random block, the trailing empty block included.
        case 2: {
            const qsizetype block = random.bounded(blocks);
            const LogLine line = randomLine();
            log.replace(block, line);
            expected[std::size_t(block)] = line;
            break;
        }
        case 3: {
            // blocks + 1 choices let the insert go after the last block as well; 1–3 lines go in
            // at once.
            const qsizetype block = random.bounded(blocks + 1);
            std::vector<LogLine> lines(std::size_t(random.bounded(1, 4)));
            for (LogLine& line : lines)
                line = randomLine();
            log.insert(block, lines);
            expected.insert(expected.begin() + block, lines.begin(), lines.end());
            break;
        }
        case 4: {
            const qsizetype block = random.bounded(blocks + 1);
            const LogLine line = randomLine();
            log.insert(block, line);
            expected.insert(expected.begin() + block, line);
            break;
        }
        // The removal may run past the end, and the model clamps it as the store does. If every
        // block goes, the store keeps one empty block, so the model adds one back.
        case 5: {
            const qsizetype block = random.bounded(blocks);
            const qsizetype count = random.bounded(1, 4);
            log.remove(block, count);
            expected.erase(expected.begin() + block,
                           expected.begin() + std::min(block + count, qsizetype(expected.size())));
            if (expected.empty()) expected.emplace_back();
            break;
        }
        }
        // Checks every 250 steps and once at the end, so a failure is found within 250 edits of
        // its cause.
        if (step % 250 == 0) VERIFY_HOLDS(log, expected);
    }
    VERIFY_HOLDS(log, expected);
}

void TestLogLines::exactText_data() {
    QTest::addColumn<QString>("text");
    QTest::newRow("empty") << QString();
    QTest::newRow("ASCII") << QStringLiteral("< 1A C0 38BC 7E");
    QTest::newRow("NUL and control characters")
        << QString(QChar(0)) + QChar(1) + u'a' + QChar(0x7f) + QChar(0);
    QTest::newRow("upper half of Latin-1") << QString(QChar(0x80)) + QChar(0xa0) + u'é' + QChar(0xff);
    QTest::newRow("first character beyond Latin-1 at the end") << QStringLiteral("abc") + QChar(0x100);
    QTest::newRow("first character beyond Latin-1 at the start") << QChar(0x100) + QStringLiteral("abc");
    QTest::newRow("Czech letters") << QStringLiteral("Ukončení žárovkou ĚŠČŘŽÝÁÍÉÚŮ");
    QTest::newRow("euro sign and U+0080") << QStringLiteral("€") + QChar(0x80);
    QTest::newRow("surrogate pair") << QStringLiteral("a \U0001F600 b");
    QTest::newRow("lone high surrogate") << QChar(0xd83d) + QStringLiteral("x");
    QTest::newRow("lone low surrogate at the end") << QStringLiteral("x") + QChar(0xde00);
    QTest::newRow("surrogates the wrong way round") << QString(QChar(0xde00)) + QChar(0xd83d);
    QTest::newRow("a lone surrogate alone") << QString(QChar(0xd800));
    QTest::newRow("noncharacters") << QString(QChar(0xfffe)) + QChar(0xffff) + QChar(0xfdd0);
    QTest::newRow("long wide line") << QString(100000, QChar(0x10d));
    // 1536 × 1024 = 1572864 Latin-1 characters in a single line.
    QTest::newRow("Latin-1 line larger than a chunk") << QString(1536 * 1024, u'x');
    // 600 × 1024 = 614400 wide characters, about twice as many bytes.
    QTest::newRow("wide line larger than a chunk") << QString(600 * 1024, QChar(0x3042));
}

void TestLogLines::exactText() {
    // Each way a line gets into the store, between neighbours that must stay as they were.
    QFETCH(QString, text);
    LogLine line{text, {}};
    // With three or more characters, red covers the first, the second keeps the default colour and
    // green covers the rest. For the surrogate rows, runs then begin or end between the halves of
    // a pair.
    if (text.size() >= 3) line.runs = {ColourRun{0, 1, kRed}, ColourRun{2, text.size() - 2, kGreen}};

    LogLines log;
    // "before" fills the fresh store's empty block, and a new empty block follows it.
    log.appendLine(u"before");
    log.appendLine(text, 0, text.size(), kBlue);
    LogLine appended{text, {}};
    // An empty text gives an empty span, which appendLine turns into no run.
    if (!text.isEmpty()) appended.runs = {ColourRun{0, text.size(), kBlue}};
    VERIFY_HOLDS(log, (std::vector<LogLine>{lineOf(u"before"), appended, LogLine()}));

    // Inserting between "before" and the appended line moves that line and the trailing block on
    // by one.
    log.insert(1, line);
    VERIFY_HOLDS(log, (std::vector<LogLine>{lineOf(u"before"), line, appended, LogLine()}));

    // The same line now sits in two blocks, and the appended line is replaced by a short red one.
    // The neighbours of each changed block must still read back exactly.
    log.replace(0, line);
    log.replace(2, lineOf(u"[#ff0000|after]"));
    VERIFY_HOLDS(log, (std::vector<LogLine>{line, line, lineOf(u"[#ff0000|after]"), LogLine()}));

    // Removing the first block moves every other block down by one, texts and runs unchanged.
    log.remove(0, 1);
    VERIFY_HOLDS(log, (std::vector<LogLine>{line, lineOf(u"[#ff0000|after]"), LogLine()}));
}

// -----------------------------------------------------------------------------------------------------------

void TestLogLines::builder_data() {
    // Steps: text as markup (line ends inside it included), or "ends:N" for N line ends.
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<bool>("finish"); // or leave it to the destructor
    QTest::addColumn<QString>("blocks");
    QTest::addColumn<qint64>("lines");
    // Finishing with nothing read leaves the log as a cleared one, a single empty block and 0
    // lines.
    QTest::newRow("nothing, finished: the log is cleared") << QStringList{} << true << "" << qint64(0);
    // Without finish and with nothing appended, the builder's destructor leaves the old blocks
    // "old" and "log" as they were.
    QTest::newRow("nothing, not finished: the log is untouched")
        << QStringList{} << false << "old\nlog" << qint64(0);
    // Text without a line end still becomes a complete line, and the store ends with its empty
    // block.
    QTest::newRow("a line without line end") << QStringList{"abc"} << true << "abc\n" << qint64(1);
    QTest::newRow("a line with line end") << QStringList{"abc\n"} << true << "abc\n" << qint64(1);
    // Text was appended, so the destructor finishes the build, and "de" becomes the second line.
    QTest::newRow("finished by the destructor") << QStringList{"abc\nde"} << false << "abc\nde\n"
                                                << qint64(2);
    QTest::newRow("pieces of one colour make one run")
        << QStringList{"[#ff0000|ab]", "[#ff0000|cd]"} << true << "[#ff0000|abcd]\n"
        << qint64(1);
    // A colour carries over a line end, so each line gets its own red run.
    QTest::newRow("colour across a line end")
        << QStringList{"[#ff0000|ab\ncd]"} << true << "[#ff0000|ab]\n[#ff0000|cd]\n"
        << qint64(2);
    QTest::newRow("colours changing") << QStringList{"a", "[#ff0000|b]", "c", "[#008000|d]", "[#ff0000|e]"}
                                      << true << "a[#ff0000|b]c[#008000|d][#ff0000|e]\n"
                                      << qint64(1);
    QTest::newRow("runs of one colour apart")
        << QStringList{"[#ff0000|a]", "b", "[#ff0000|c]"} << true << "[#ff0000|a]b[#ff0000|c]\n"
        << qint64(1);
    // Each of CR, LF, U+2029, U+FDD0 and U+FDD1 ends a line, giving six lines.
    QTest::newRow("every line end character")
        << QStringList{QStringLiteral("a\rb\nc\u2029d") + QChar(0xfdd0) + u'e' + QChar(0xfdd1) + u'f'} << true
        << "a\nb\nc\nd\ne\nf\n"
        << qint64(6);
    // CR and LF each end a line, so an empty line sits between "a" and "b".
    QTest::newRow("CR LF is two line ends here") << QStringList{"a\r\nb"} << true << "a\n\nb\n" << qint64(3);
    QTest::newRow("line ends alone") << QStringList{"ends:3"} << true << "\n\n\n" << qint64(3);
    QTest::newRow("line ends after text") << QStringList{"abc", "ends:2"} << true << "abc\n\n" << qint64(2);
    QTest::newRow("text after line ends")
        << QStringList{"ends:2", "[#ff0000|x]"} << true << "\n\n[#ff0000|x]\n"
        << qint64(3);
    // Empty text and zero line ends add nothing.
    QTest::newRow("empty pieces") << QStringList{"", "a", "", "ends:0"} << true << "a\n" << qint64(1);
}

void TestLogLines::builder() {
    QFETCH(QStringList, steps);
    QFETCH(bool, finish);
    QFETCH(QString, blocks);
    QFETCH(qint64, lines);
    // Turns steps into builder calls. "ends:N" calls appendLineEnds(N). A step starting with "[#"
    // passes the text between "|" and the final "]" with its colour, line ends inside included.
    // Any other step goes in whole as default text.
    const auto run = [&](LogBuilder& builder) {
        for (const QString& step : std::as_const(steps)) {
            if (step.startsWith(QLatin1String("ends:"))) {
                builder.appendLineEnds(step.sliced(5).toLongLong());
            } else if (step.startsWith(QLatin1String("[#"))) {
                builder.append(QStringView(step).sliced(9).chopped(1), colourNamed(step.sliced(1, 7)));
            } else {
                builder.append(step, std::nullopt);
            }
        }
        if (finish) builder.finish();
    };
    LogLines log;
    // The log starts with two old blocks, so each row shows whether the builder replaced them or
    // left them.
    setBlocks(log, u"old\nlog");
    {
        // The inner scope ends the builder before the check, so its destructor has run for the
        // rows that do not finish.
        LogBuilder builder(log);
        run(builder);
    }
    VERIFY_HOLDS(log, linesOf(blocks));

    // Counting only: the same lines, for the check of a file's size before it is opened.
    LogBuilder counter;
    run(counter);
    counter.finish();
    QCOMPARE(counter.lines(), lines);
}

// -----------------------------------------------------------------------------------------------------------

// A line replaced over and over (the user typing, or a line updated in place) leaves its old records behind;
// the store gives that memory back, and keeps every block exact when it moves them.
void TestLogLines::replacementsGiveMemoryBack() {
    LogLines log;
    std::vector<LogLine> expected;
    // The lines go in before the trailing empty block, which stays last, so the model simply ends
    // with an empty line.
    for (int i = 0; i < 1000; ++i) {
        const LogLine line = sizedLine(i, 40);
        log.insert(log.blockCount() - 1, line);
        expected.push_back(line);
    }
    expected.emplace_back();
    VERIFY_HOLDS(log, expected);

    quint64 peak = log.memoryBytes();
    quint64 beforeDrop = 0;
    quint64 afterDrop = 0;
    int replacements = 0;
    // Block 500 is replaced with lines of about 1024 bytes until memoryBytes first drops, giving
    // up after 20000 replacements.
    for (; replacements < 20000 && afterDrop == 0; ++replacements) {
        const quint64 before = log.memoryBytes();
        const LogLine line = sizedLine(replacements, 1024);
        log.replace(500, line);
        expected[500] = line;
        const quint64 after = log.memoryBytes();
        peak = std::max(peak, after);
        if (after < before) {
            beforeDrop = before;
            afterDrop = after;
        }
    }
    QVERIFY2(afterDrop > 0, "the memory of replaced lines was never given back");
    // The drop must more than halve the memory, not merely shave a few bytes off.
    QVERIFY2(afterDrop < beforeDrop / 2,
             qPrintable(QStringLiteral("%1 bytes before, %2 after").arg(beforeDrop).arg(afterDrop)));
    VERIFY_HOLDS(log, expected);

    // And so on, without growing further than before.
    for (int i = 0; i < 10000; ++i) {
        const LogLine line = sizedLine(replacements + i, 1024);
        // Alternates between blocks 500 and 7. No replacement may take the store more than 1 MiB
        // (1 << 20 bytes) above the peak seen before.
        log.replace(i % 2 == 0 ? 500 : 7, line);
        expected[i % 2 == 0 ? 500 : 7] = line;
        QVERIFY(log.memoryBytes() <= peak + (1u << 20));
    }
    VERIFY_HOLDS(log, expected);
}

void TestLogLines::removalsGiveMemoryBack() {
    LogLines log;
    std::vector<LogLine> expected;
    for (int i = 0; i < 24000; ++i) {
        const LogLine line = sizedLine(i, 1024);
        log.insert(log.blockCount() - 1, line);
        expected.push_back(line);
    }
    expected.emplace_back();
    const quint64 full = log.memoryBytes();
    // 24 × 1000 × 1024 = 24576000: the store must hold at least the bytes of the texts it was
    // given.
    QVERIFY(full > 24 * 1000 * 1024);

    // Keeps every hundredth line.
    for (qsizetype block = 0; block + 1 < log.blockCount(); ++block) {
        // After each kept block, up to 99 following blocks are removed, never the trailing empty
        // block. 24000 lines leave 240 kept lines plus that block, which makes 241.
        const qsizetype count = std::min<qsizetype>(99, log.blockCount() - 1 - (block + 1));
        log.remove(block + 1, count);
        expected.erase(expected.begin() + block + 1, expected.begin() + block + 1 + count);
    }
    QCOMPARE(log.blockCount(), 241);
    VERIFY_HOLDS(log, expected);
    // Memory must fall below a quarter, even though about 1 in 100 lines is kept.
    QVERIFY2(log.memoryBytes() < full / 4,
             qPrintable(QStringLiteral("%1 bytes full, %2 after").arg(full).arg(log.memoryBytes())));
}

void TestLogLines::emptiedStore() {
    LogLines log;
    for (int i = 0; i < 10000; ++i)
        log.appendLine(sizedLine(i, 1024).text, 0, 5, kRed);
    const quint64 revision = log.revision();
    // Every block is removed, the trailing empty one included. The store still ends with one empty
    // block and counts as empty.
    log.remove(0, log.blockCount());
    QVERIFY(log.revision() > revision);
    VERIFY_HOLDS(log, std::vector<LogLine>(1));
    QVERIFY(log.isEmpty());
    QVERIFY2(log.memoryBytes() < 1024 * 1024, qPrintable(QString::number(log.memoryBytes())));

    // The store stays usable: the span 1–2 colours "ga" green.
    log.appendLine(u"again", 1, 2, kGreen);
    VERIFY_HOLDS(log, linesOf(u"a[#008000|ga]in\n"));
}

void TestLogLines::clear() {
    LogLines log;
    for (int i = 0; i < 5000; ++i)
        log.appendLine(sizedLine(i, 300).text, 1, 2, i % 2 ? kRed : 0xff111111u);
    // The trailing empty block gets typed blue text, so the store ends with a block that is a
    // line.
    log.replace(log.blockCount() - 1, lineOf(u"[#0000ff|typed]"));
    const quint64 revision = log.revision();

    log.clear();
    QVERIFY(log.revision() > revision);
    VERIFY_HOLDS(log, std::vector<LogLine>(1));
    QVERIFY(log.isEmpty());
    // After a clear, the memory must be under 1 KiB, far below the 1 MiB allowed after removing
    // every block.
    QVERIFY2(log.memoryBytes() < 1024, qPrintable(QString::number(log.memoryBytes())));

    // Colours after a clear, new ones and ones known before.
    log.appendLine(u"abc", 0, 1, kGreen);
    log.appendLine(u"def", 1, 1, kRed);
    log.insert(0, lineOf(u"[#0000ff|x][#111111|y]"));
    VERIFY_HOLDS(log, linesOf(u"[#0000ff|x][#111111|y]\n[#008000|a]bc\nd[#ff0000|e]f\n"));
}

// Runs the test class with a non-GUI application object, as the store and the builder need no
// widgets. The .moc include is needed because the Q_OBJECT class is declared in this .cpp file.
QTEST_GUILESS_MAIN(TestLogLines)
#include "tst_loglines.moc"
