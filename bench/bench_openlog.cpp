// Opening a large log file in the window: time until the log is on screen, and the process's peak memory.
//
//   QT_QPA_PLATFORM=offscreen bench_openlog [--megabytes N] [--plain]
//
// Writes a log of about N MB (default 100) the way Save Log does, from real frame lines with their coloured
// spans (RTF, or plain text with --plain), then opens it through Open Log in a shown window.

#include "logfiles/LogFile.h"
#include "app/LogView.h"
#include "app/Main.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>

using namespace vornask;

namespace {

long statusKiB(const char* field) {
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith(field)) return line.mid(qstrlen(field)).trimmed().split(' ').front().toLong();
    return -1;
}

// A log of about the given size in the form Save Log writes: a saved block of real-looking lines, repeated.
QByteArray makeLog(qint64 bytes, bool plain) {
    LogView view;
    const char* lines[] = {"< 1A C0 38BC 7E : Reset", "> 1A C1020B 0A52 7E : Answer to Reset",
                           "< 21 4721A9462A14B17D389E08 B9F0 7E : 05 0100 0012 01 03 410A42 A B   debugWrite",
                           "> 81  6059 7E : 22    :Unknown Ins"};
    for (int i = 0; i < 2000; ++i) {
        const QString text = QString::fromLatin1(lines[i % 4]);
        view.appendColouredLine(text, text.indexOf(" : ") + 3, text.size() - text.indexOf(" : ") - 3,
                                LogView::colour(i % 4 == 3 ? LogColour::Unknown : i % 2 ? LogColour::Output : LogColour::Input));
    }
    const QByteArray block = plain ? writePlainText(view.log()) : writeRtf(view.log());
    if (plain) return block.repeated(static_cast<qsizetype>(bytes / block.size() + 1));
    // The RTF body between the header (up to the first line's text) and the closing brace, repeated.
    const qsizetype bodyStart = block.indexOf("< 1A C0");
    const qsizetype bodyEnd = block.lastIndexOf('}');
    const QByteArray body = block.mid(bodyStart, bodyEnd - bodyStart);
    return block.left(bodyStart) + body.repeated(static_cast<qsizetype>(bytes / body.size() + 1)) + "}";
}

} // namespace

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    qint64 megabytes = 100;
    bool plain = false;
    const QStringList args = app.arguments();
    for (qsizetype i = 1; i < args.size(); ++i) {
        if (args[i] == "--megabytes" && i + 1 < args.size()) megabytes = args[++i].toLongLong();
        else if (args[i] == "--plain") plain = true;
    }
    QTemporaryDir dir;
    const QString path = dir.filePath(plain ? "big.txt" : "big.doc");
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write(makeLog(megabytes * 1024 * 1024, plain)) < 0) return 1;
    }
    const long before = statusKiB("VmRSS:");

    TFMain::Options options;
    options.chooseFile = [&](TFMain::FileDialog, const QString&, const QString&, const QString&) {
        return std::optional<TFMain::FileChoice>(TFMain::FileChoice{path, 1});
    };
    options.message = [](TFMain::MessageKind, const QString& text) { std::fprintf(stderr, "%s\n", qPrintable(text)); };
    TFMain window(options);
    window.show();
    app.processEvents();
    QElapsedTimer timer;
    timer.start();
    window.btnOpenLogClick();
    app.processEvents(); // layout and the first paint of the opened log
    const double seconds = static_cast<double>(timer.elapsed()) / 1000.0;
    std::printf("open_log form=%s file_MB=%.0f lines=%d seconds=%.1f rss_before_MiB=%.0f peak_rss_MiB=%.0f\n",
                plain ? "plain" : "rtf", static_cast<double>(QFile(path).size()) / 1048576.0,
                int(window.rchLog->log().blockCount()), seconds, before / 1024.0, statusKiB("VmHWM:") / 1024.0);
    return 0;
}
