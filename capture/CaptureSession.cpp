/*
 * Puts each direction's received bytes into its capture buffer, noting where each receive event
 * ends and when it was read, and cuts frames from the two buffers in turns, Port1 before Port2.
 * Passes keep the hold-back rule; endOfRun ignores it and then emits each direction's incomplete
 * tail. Every cut line is stamped with the time of the event holding its last byte and its gap to
 * the other direction, then handed to the sink, followed by an empty line when it asks for one.
 * With catalogues per version, a version answer seen while cutting changes the catalogue for every
 * later frame and adds a line saying which one decodes.
 */
#include "capture/CaptureSession.h"

#include "capture/FrameStep.h"
#include "decode/Bytes.h"
#include "decode/VersionCatalogues.h"

#include <algorithm>

namespace vornask {

namespace {

// How many frame times per direction are kept for the gaps: far more than can be waiting in the other
// direction while one is cut.
constexpr std::size_t maxFrameTimes = 256;

void deliver(const LineSink& sink, FrameLine&& line) {
    // Read before the move, since the moved-from line can no longer be relied on to hold the flag.
    const bool emptyLineAfter = line.emptyLineAfter;
    sink(std::move(line));
    if (emptyLineAfter) sink(FrameLine{});
}

} // namespace

void CaptureSession::start() {
    Buff1.clear();
    Buff2.clear();
    // Brings back the choice's first catalogue, undoing any switch a version answer made in the
    // previous run.
    setCatalogues(m_choice);
    for (int d : {0, 1}) {
        m_heldBack[d] = false;
        m_events[d].clear();
        m_frameTimes[d].clear();
    }
}

void CaptureSession::setCatalogues(const CatalogueChoice& catalogues) {
    m_choice = catalogues;
    m_catalogue = catalogues.first;
    m_catalogueName = catalogues.firstName;
}

void CaptureSession::received(Direction direction, QByteArrayView bytes, qint64 timeUs) {
    // An empty event is dropped entirely: it changes neither the hold-back state nor the event
    // list.
    if (bytes.isEmpty()) return;
    receivedPart(direction, bytes, static_cast<std::uint8_t>(bytes.back()), timeUs);
}

void CaptureSession::receivedPart(Direction direction, QByteArrayView bytes,
                                  std::optional<std::uint8_t> lastOfEvent, qint64 timeUs) {
    CaptureBuffer& buffer = bufferOf(direction);
    buffer.append(bytes);
    const int d = static_cast<int>(direction);
    // A nullopt final byte compares unequal to Flag, so a piece whose event's end is not known
    // holds the direction back.
    m_heldBack[d] = lastOfEvent != Flag;
    // The event's end is the buffer's input index after appending, one past its last byte; without
    // a known time no event is recorded, and a line whose last byte lies in no recorded event
    // stays unstamped.
    if (timeUs >= 0) m_events[d].push_back(Event{buffer.inAddr(), timeUs});
}

void CaptureSession::stamp(Direction direction, FrameLine& line) {
    const int d = static_cast<int>(direction);
    // The line's last byte is the one before the consumed index.
    const std::int64_t last = bufferOf(direction).outaddr() - 1;
    std::deque<Event>& events = m_events[d];
    // Drops every event lying wholly before the line's last byte; e.g. events ending at 10 and 25
    // with last = 19 leave the one ending at 25, whose time the line takes.
    while (!events.empty() && events.front().end <= last)
        events.pop_front();
    if (events.empty()) return;
    line.timeUs = events.front().timeUs;
    // The gap: since the latest frame the other way that came before this one.
    const std::deque<qint64>& other = m_frameTimes[1 - d];
    // Finds the first other-way time after the line's; the one before it is the latest at or
    // before it. E.g. other times 100, 250, 400 and a line at 300 give a gap of 50; if every other
    // time is later, gapUs stays -1.
    const auto after = std::upper_bound(other.begin(), other.end(), line.timeUs);
    if (after != other.begin()) line.gapUs = line.timeUs - *std::prev(after);
    std::deque<qint64>& own = m_frameTimes[d];
    own.push_back(line.timeUs);
    // Keeps at most maxFrameTimes times per direction, dropping the oldest.
    if (own.size() > maxFrameTimes) own.pop_front();
}

bool CaptureSession::cut(Direction d, bool holdBack, const LineSink& sink) {
    if (m_topUp) m_topUp(d);
    CaptureBuffer& b = bufferOf(d);
    const bool heldBack =
        holdBack && m_heldBack[static_cast<int>(d)] && b.inAddr() - b.outaddr() < maxHeldBack;
    std::optional<VersionAnswer> answer;
    // Only with per-version catalogues does cutFrame get a place to report a version answer.
    std::optional<VersionAnswer>* const watch = m_choice.versions ? &answer : nullptr;
    if (auto line = cutFrame(d, b, b.inAddr(), heldBack, *m_catalogue, watch)) {
        stamp(d, *line);
        deliver(sink, std::move(*line));
        // The version line comes after the frame that carried the answer and its empty line; the
        // new catalogue applies from the next cut on.
        if (answer) followVersion(*answer, sink);
        return true;
    }
    return false;
}

void CaptureSession::followVersion(const VersionAnswer& answer, const LineSink& sink) {
    const VersionCatalogues::Pick pick = m_choice.versions->forVersion(answer.protocolVersion);
    QString how;
    if (pick.catalogue) {
        m_catalogue = pick.catalogue;
        m_catalogueName = pick.fileName;
        how = QStringLiteral("decoding with %1").arg(pick.fileName);
    } else {
        // Bytes are never hidden by a guess: without a catalogue for the version, the first one decodes.
        m_catalogue = m_choice.first;
        m_catalogueName = m_choice.firstName;
        how = pick.fileName.isEmpty()
                  ? QStringLiteral("no catalogue for this version, decoding with %1").arg(m_catalogueName)
                  : QStringLiteral("%1 cannot be loaded (%2), decoding with %3")
                        .arg(pick.fileName, pick.error, m_catalogueName);
    }
    // Takes one 4-bit field of the stack version; e.g. 0x6A30 gives 6.10.3.0.
    const auto digit = [&](int shift) { return QString::number((answer.stackVersion >> shift) & 0xF); };
    deliver(sink, FrameLine{QStringLiteral("EZSP version %1, stack %2.%3.%4.%5: %6")
                                .arg(QString::number(answer.protocolVersion), digit(12), digit(8), digit(4),
                                     digit(0), how)});
}

bool CaptureSession::pass(const LineSink& sink) {
    bool any = false;
    for (Direction d : {Direction::Port1, Direction::Port2})
        any = cut(d, true, sink) || any;
    return any;
}

void CaptureSession::endOfRun(const LineSink& sink) {
    // Repeats rounds over both directions until a round cuts nothing from either.
    for (bool any = true; any;) {
        any = false;
        for (Direction d : {Direction::Port1, Direction::Port2})
            any = cut(d, false, sink) || any;
    }
    for (Direction d : {Direction::Port1, Direction::Port2}) {
        // Tops up first so the tail includes whatever a lazy source still holds.
        if (m_topUp) m_topUp(d);
        CaptureBuffer& b = bufferOf(d);
        if (auto line = incompleteTail(d, b, b.inAddr())) {
            stamp(d, *line);
            deliver(sink, std::move(*line));
        }
    }
}

void CaptureSession::finish(const LineSink& sink) {
    // Passes first, still under the hold-back rule, until nothing more can be cut; only then does
    // endOfRun drop the rule.
    while (pass(sink)) {
    }
    endOfRun(sink);
}

} // namespace vornask
