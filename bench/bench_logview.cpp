// Log throughput: how many frame lines per second the log view takes, and what a line costs as the log grows.
//
//   QT_QPA_PLATFORM=offscreen bench_logview [--lines N] [--batch B]
//
// Feeds real frame lines (made by the frame step from a mixed stream) to a shown LogView in batches of B,
// each batch followed by a repaint, as a capture run on a busy link does. Reports the sustained rate, the
// cost per line measured over 2,000 lines at 1,000, 100,000 and 1,000,000 lines in the log, and the memory
// per line.

#include "decode/AshCodec.h"
#include "decode/Catalogue.h"
#include "capture/FrameStep.h"
#include "app/LogView.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>

#include <cstdio>

using namespace vornask;

namespace {

long rssKiB() {
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').front().toLong();
    return -1;
}

std::vector<FrameLine> sampleLines(const Catalogue& catalogue, int count) {
    QRandomGenerator rng(11);
    std::vector<FrameLine> lines;
    while (static_cast<int>(lines.size()) < count) {
        QByteArray frame;
        const auto kind = rng.bounded(10);
        if (kind < 4) {
            frame = QByteArray::fromHex("8160597E");
        } else {
            frame.resize(static_cast<qsizetype>(rng.bounded(10, 60)));
            for (auto& b : frame)
                b = static_cast<char>(rng.bounded(0x7E));
            frame[0] = 0x21;
            frame[4] = static_cast<char>(rng.bounded(0x30));
            frame[5] = 0;
            frame.append('\x7E');
        }
        const Direction d = rng.bounded(2) ? Direction::Port1 : Direction::Port2;
        FrameLine line = frameLine(d, reinterpret_cast<const std::uint8_t*>(frame.constData()),
                                   static_cast<std::int32_t>(frame.size()), catalogue);
        const bool empty = line.emptyLineAfter;
        lines.push_back(std::move(line));
        if (empty) lines.push_back(FrameLine{});
    }
    return lines;
}

} // namespace

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    int total = 1000000, batch = 300;
    const QStringList args = app.arguments();
    for (qsizetype i = 1; i + 1 < args.size(); i += 2) {
        if (args[i] == "--lines")
            total = args[i + 1].toInt();
        else if (args[i] == "--batch")
            batch = args[i + 1].toInt();
    }
    Catalogue catalogue;
    catalogue.loadFile(Catalogue::defaultPath());
    const std::vector<FrameLine> pool = sampleLines(catalogue, 10007);

    LogView log;
    log.setFont(QFont(QStringLiteral("Courier New"), 10));
    log.resize(720, 738);
    log.show();
    app.processEvents();

    const long rssBefore = rssKiB();
    const std::vector<int> checkpoints = {1000, 10000, 100000, 200000, 300000, 500000, 1000000};
    QElapsedTimer all;
    all.start();
    int appended = 0;
    std::size_t next = 0;
    qint64 chars = 0;
    while (appended < total + 2 * batch) { // a little past the last checkpoint, to measure there too
        // Measure 2,000 lines right after each checkpoint.
        bool measuring = false;
        for (int c : checkpoints)
            measuring = measuring || (appended >= c && appended < c + 2000);
        QElapsedTimer timer;
        timer.start();
        std::vector<FrameLine> lines;
        for (int i = 0; i < batch; ++i) {
            lines.push_back(pool[next]);
            chars += pool[next].text.size();
            next = (next + 1) % pool.size();
        }
        log.queueFrameLines(std::move(lines));
        log.flush();
        app.processEvents(); // the repaint of this interval
        const double perLine = static_cast<double>(timer.nsecsElapsed()) / 1000.0 / batch;
        const int before = appended;
        appended += batch;
        for (int c : checkpoints)
            if (measuring && before >= c && before < c + batch)
                std::printf("at %d lines: %.1f us per line, rss %.0f bytes per line\n", c, perLine,
                            (rssKiB() - rssBefore) * 1024.0 / appended),
                    std::fflush(stdout);
    }
    const double seconds = static_cast<double>(all.nsecsElapsed()) / 1e9;
    std::printf(
        "lines=%d avg_chars=%.0f seconds=%.1f lines_per_s=%.0f rss_total_MiB=%.0f bytes_per_line=%.0f\n",
        appended, static_cast<double>(chars) / appended, seconds, appended / seconds,
        (rssKiB() - rssBefore) / 1024.0, (rssKiB() - rssBefore) * 1024.0 / appended);
    return 0;
}
