// The capture session fed arbitrary bytes on both ports in arbitrary receive events, with passes between
// them as the input decides, then stopped. The hold-back rule makes when a line comes, and how the two
// directions interleave, depend on where receive events end; what each direction gets must not: per
// direction, the frame lines are those of the same bytes received in one event each.
//
// Input: 8 bytes that steer the events and passes, 2 bytes that say where the host's bytes end, then the
// host's bytes and the coordinator's.

#include "capture/CaptureSession.h"
#include "fuzz/FuzzSupport.h"

#include <algorithm>
#include <cstring>
#include <vector>

using namespace vornask;

namespace {

// xorshift64: the input's first bytes choose every event size and every pass.
struct Steering {
    std::uint64_t state;
    std::uint32_t next(std::uint32_t bound) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return bound ? static_cast<std::uint32_t>(state % bound) : 0;
    }
};

QStringList linesOf(const std::vector<FrameLine>& lines, QStringView mark) {
    QStringList out;
    for (const FrameLine& l : lines) {
        if (!l.text.startsWith(mark)) continue;
        out << QStringLiteral("%1 [%2+%3 c%4%5]")
                   .arg(l.text)
                   .arg(l.spanOffset)
                   .arg(l.spanLength)
                   .arg(static_cast<int>(l.colour))
                   .arg(l.emptyLineAfter ? QStringLiteral(" +empty") : QString());
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 10) return 0;
    std::uint64_t seed;
    std::memcpy(&seed, data, sizeof seed);
    const std::size_t body = size - 10;
    const std::size_t split = (data[8] | (data[9] << 8)) % (body + 1);
    const QByteArrayView bytes[2] = {fuzz::bytesOf(data + 10, split),
                                     fuzz::bytesOf(data + 10 + split, body - split)};
    const Catalogue& catalogue = fuzz::shippedCatalogue();

    std::vector<FrameLine> chunked;
    {
        CaptureSession session(catalogue);
        Steering steer{seed | 1};
        qsizetype at[2] = {0, 0};
        while (at[0] < bytes[0].size() || at[1] < bytes[1].size()) {
            int d = static_cast<int>(steer.next(2));
            if (at[d] >= bytes[d].size()) d = 1 - d;
            // Mostly small events, as a serial port gives them; now and then a large one.
            const qsizetype wanted = 1 + steer.next(steer.next(8) == 0 ? 3000 : 40);
            const qsizetype n = std::min(wanted, bytes[d].size() - at[d]);
            session.received(static_cast<Direction>(d), bytes[d].sliced(at[d], n));
            at[d] += n;
            for (std::uint32_t passes = steer.next(4); passes > 0; --passes)
                session.pass(chunked);
        }
        session.finish(chunked);
    }

    std::vector<FrameLine> whole;
    {
        CaptureSession session(catalogue);
        session.received(Direction::Port1, bytes[0]);
        session.received(Direction::Port2, bytes[1]);
        session.finish(whole);
    }

    for (const QStringView mark : {QStringView(u"< "), QStringView(u"> ")}) {
        const QStringList a = linesOf(chunked, mark), b = linesOf(whole, mark);
        if (a != b) {
            qsizetype i = 0;
            while (i < a.size() && i < b.size() && a[i] == b[i])
                ++i;
            fuzz::broken("per direction, the lines do not depend on where receive events end",
                         QStringLiteral("direction \"%1\", line %2 of %3/%4:\n  events: %5\n  whole:  %6")
                             .arg(mark)
                             .arg(i)
                             .arg(a.size())
                             .arg(b.size())
                             .arg(a.value(i), b.value(i)));
        }
    }
    return 0;
}
