#pragma once

// The capture state of a run: one capture buffer per direction, and the passes that cut frames out of them.
// A live run and the offline decoder both drive this one session: bytes go in as they are received, lines
// come out of passes and of the end of the run.

#include "capture/CaptureBuffer.h"
#include "capture/FrameLine.h"

#include <QByteArrayView>
#include <QString>

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <vector>

namespace vornask {

class Catalogue;
class VersionCatalogues;
struct VersionAnswer;

// What a session decodes DATA frames with. A catalogue alone decodes the whole run, whatever the coordinator
// says (one the user named). With catalogues per version, first decodes until the coordinator answers the
// version command; from that answer on the catalogue for the version it announces decodes both directions,
// until the next answer (a reset and a new session).
struct CatalogueChoice {
    CatalogueChoice(const Catalogue& catalogue, QString name = QString(),
                    VersionCatalogues* versions = nullptr)
        : first(&catalogue), firstName(std::move(name)), versions(versions) {}

    const Catalogue* first;
    QString firstName; // the file's name, for the log and the window ("Ins.xml")
    VersionCatalogues* versions;
};

// A direction whose receive events keep ending inside a frame holds back every frame before (the hold-back
// rule); while this many bytes wait, frames are cut as if the last event had ended on a flag. No serial link
// at its own pace comes near it; a stream of large reads does, and then its memory stays bounded.
inline constexpr qint64 maxHeldBack = qint64(1) << 20;

// Receives the lines of a session in log order; a line that has an empty line after it is followed by a call
// with that empty line.
using LineSink = std::function<void(FrameLine&&)>;

class CaptureSession {
public:
    explicit CaptureSession(const CatalogueChoice& catalogues)
        : m_choice(catalogues), m_catalogue(catalogues.first), m_catalogueName(catalogues.firstName) {}

    // A new run: both buffers empty, all indexes 0, the choice's first catalogue.
    void start();
    // Another choice of catalogues, between runs: its first catalogue decodes from now on.
    void setCatalogues(const CatalogueChoice& catalogues);
    // The name of the catalogue that decodes now.
    const QString& catalogueName() const { return m_catalogueName; }

    // The bytes of one receive event on one port, in arrival order, and when they were read (microseconds
    // since the epoch, -1 when not known): a frame line carries the time of the event that brought its last
    // byte. While a run lasts, nothing is cut from a direction whose latest event did not end with a flag
    // (the hold-back rule).
    void received(Direction direction, QByteArrayView bytes, qint64 timeUs = -1);
    // Part of one receive event handed over in pieces (a source read in chunks): lastOfEvent is the event's
    // final byte, which the hold-back rule looks at.
    void receivedPart(Direction direction, QByteArrayView bytes, std::optional<std::uint8_t> lastOfEvent,
                      qint64 timeUs = -1);

    // Called before each look into a direction's buffer, which never reaches more than workFrameSize bytes
    // past its consumed index: a source that feeds the session lazily tops the buffer up there.
    void setTopUp(std::function<void(Direction)> topUp) { m_topUp = std::move(topUp); }

    // One pass: at most one frame per direction, Port1 first. Returns false when nothing was cut (nothing
    // more can be cut until more bytes arrive).
    bool pass(const LineSink& sink);

    // End of run: every complete frame still waiting, alternating directions as passes do but ignoring the
    // hold-back rule, then the incomplete tail of Port1 and of Port2.
    void endOfRun(const LineSink& sink);

    // Stop: passes until nothing more can be cut, then the end of the run.
    void finish(const LineSink& sink);

    // The same, collecting the lines (empty lines included).
    bool pass(std::vector<FrameLine>& lines) { return pass(collector(lines)); }
    void endOfRun(std::vector<FrameLine>& lines) { endOfRun(collector(lines)); }
    void finish(std::vector<FrameLine>& lines) { finish(collector(lines)); }

    const CaptureBuffer& buffer(Direction d) const { return d == Direction::Port1 ? Buff1 : Buff2; }

    CaptureBuffer Buff1; // bytes received from the host
    CaptureBuffer Buff2; // bytes received from the coordinator

private:
    static LineSink collector(std::vector<FrameLine>& lines) {
        return [&lines](FrameLine&& line) { lines.push_back(std::move(line)); };
    }
    CaptureBuffer& bufferOf(Direction d) { return d == Direction::Port1 ? Buff1 : Buff2; }
    // Cuts at most one frame of a direction; holdBack: the hold-back rule applies (passes, not the end).
    bool cut(Direction d, bool holdBack, const LineSink& sink);
    // Gives a line just cut from a direction its time and its gap to the other direction.
    void stamp(Direction d, FrameLine& line);
    // The coordinator announced its version: the catalogue for it decodes from now on, and a line says so.
    void followVersion(const VersionAnswer& answer, const LineSink& sink);

    CatalogueChoice m_choice;
    const Catalogue* m_catalogue;
    QString m_catalogueName;
    std::function<void(Direction)> m_topUp;
    bool m_heldBack[2] = {false, false}; // per direction: the latest receive event did not end with a flag
    // Per direction, the receive events whose bytes are not all cut yet: the index after each one's last
    // byte, and its time.
    struct Event {
        std::int64_t end;
        qint64 timeUs;
    };
    std::deque<Event> m_events[2];
    // Per direction, the times of its latest frames, oldest first (frames of one direction are cut in the
    // order they arrived; the two directions are cut in turns, so a frame's predecessor the other way may
    // be any of the latest few).
    std::deque<qint64> m_frameTimes[2];
};

} // namespace vornask
