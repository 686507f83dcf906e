// Frame step and decoding throughput on a realistic mixed stream, with the shipped catalogue.
//
//   bench_framestep [--frames N] [--rounds R] [--catalogue FILE] [--write PREFIX]
//
// With --write, the two streams are written to PREFIX.host.bin and PREFIX.coordinator.bin instead (inputs for
// measuring vornask-decode).
// Builds N frames per direction (ACKs, DATA frames of 10 to 120 bytes with known and unknown frame ids, the
// odd reset), then times what a capture run does with them: the passes that cut and decode every frame into
// its log line. Without --catalogue the catalogues are chosen as the programs choose them (Ins.xml, watching
// for the coordinator's version answer); with it, FILE decodes every frame. Prints frames per second for the
// best of R rounds.

#include "testsupport/TestUtil.h"
#include "decode/AshCodec.h"
#include "capture/CaptureSession.h"
#include "decode/Catalogue.h"
#include "decode/VersionCatalogues.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>

#include <cstdio>

using namespace vornask;

namespace {

QByteArray stream(QRandomGenerator& rng, int frames, bool host, const std::vector<std::uint16_t>& knownIds,
                  int& count) {
    QByteArray s;
    for (int i = 0; i < frames; ++i, ++count) {
        const int kind = static_cast<int>(rng.bounded(100));
        if (kind < 40) { // ACK
            s += QByteArray::fromHex("8160597E");
        } else if (kind < 41) {
            s += QByteArray::fromHex(host ? "1AC038BC7E" : "1AC1020B0A527E");
        } else {
            const int length = static_cast<int>(rng.bounded(10, 121)); // control byte .. CRC
            QByteArray body(length, '\0');
            for (auto& b : body)
                b = static_cast<char>(rng.bounded(256));
            body[0] = static_cast<char>(rng.bounded(0x80));
            body[2] = host ? '\x00' : '\x80'; // frame control: command or response
            body[3] = '\x01';
            std::uint16_t id = kind < 90 ? knownIds[rng.bounded(static_cast<quint32>(knownIds.size()))]
                                         : static_cast<std::uint16_t>(0x0F00 + rng.bounded(0x100)); // unknown
            body[4] = static_cast<char>(id & 0xFF);
            body[5] = static_cast<char>(id >> 8);
            body[6] = static_cast<char>(rng.bounded(40)); // a plausible length byte for arrays
            s += ashWireFrame(body);
        }
    }
    return s;
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    int frames = 500000, rounds = 5;
    QString cataloguePath = Catalogue::defaultPath(), writePrefix;
    bool automatic = true;
    const QStringList args = app.arguments();
    for (qsizetype i = 1; i + 1 < args.size(); i += 2) {
        if (args[i] == "--frames")
            frames = args[i + 1].toInt();
        else if (args[i] == "--rounds")
            rounds = args[i + 1].toInt();
        else if (args[i] == "--catalogue")
            cataloguePath = args[i + 1], automatic = false;
        else if (args[i] == "--write")
            writePrefix = args[i + 1];
    }
    Catalogue catalogue;
    QString error;
    if (!catalogue.loadFile(cataloguePath, &error)) {
        std::fprintf(stderr, "cannot load %s: %s\n", qPrintable(cataloguePath), qPrintable(error));
        return 1;
    }
    VersionCatalogues versions(VersionCatalogues::defaultFolder());
    const CatalogueChoice catalogues = automatic
                                           ? CatalogueChoice(catalogue, QStringLiteral("Ins.xml"), &versions)
                                           : CatalogueChoice(catalogue);
    std::vector<std::uint16_t> knownIds;
    for (const InsElement& e : catalogue.elements())
        knownIds.push_back(static_cast<std::uint16_t>(e.elementName.mid(3).toUInt(nullptr, 16)));

    QRandomGenerator rng(2024);
    int count = 0;
    const QByteArray host = stream(rng, frames, true, knownIds, count);
    const QByteArray coordinator = stream(rng, frames, false, knownIds, count);

    if (!writePrefix.isEmpty()) {
        for (const auto& [suffix, bytes] :
             {std::pair{".host.bin", &host}, std::pair{".coordinator.bin", &coordinator}}) {
            QFile f(writePrefix + suffix);
            if (!f.open(QIODevice::WriteOnly) || f.write(*bytes) != bytes->size()) return 1;
        }
        std::printf("wrote %lld bytes\n", static_cast<long long>(host.size() + coordinator.size()));
        return 0;
    }

    double best = 0;
    qsizetype lineChars = 0, unknown = 0;
    for (int round = 0; round < rounds; ++round) {
        CaptureSession session(catalogues);
        std::vector<FrameLine> lines;
        lines.reserve(static_cast<std::size_t>(count) * 2);
        QElapsedTimer timer;
        timer.start();
        session.received(Direction::Port1, host);
        session.received(Direction::Port2, coordinator);
        while (session.pass(lines)) {
        }
        const double seconds = static_cast<double>(timer.nsecsElapsed()) / 1e9;
        best = std::max(best, count / seconds);
        lineChars = 0;
        unknown = 0;
        for (const FrameLine& l : lines) {
            lineChars += l.text.size();
            unknown += l.colour == LogColour::Unknown;
        }
    }
    std::printf(
        "frames=%d bytes=%lld lines_chars=%lld unknown_lines=%lld best_frames_per_s=%.0f ns_per_frame=%.1f\n",
        count, static_cast<long long>(host.size() + coordinator.size()), static_cast<long long>(lineChars),
        static_cast<long long>(unknown), best, 1e9 / best);
    return 0;
}
