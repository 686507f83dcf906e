/*
 * Writes pcapng blocks into m_pending and hands them to the file on flush: open queues the section
 * header and three interface descriptions, chunk, line, passes and end queue enhanced packet
 * blocks, and DiskSync is told after each write. replayCaptureFile reads the blocks back through
 * BlockReader and maps interface names to roles. It converts timestamps to microseconds, feeds
 * port packets into a CaptureSession and acts on the log records. When no 'E' record is found, the
 * session is finished at the end of the file.
 */
#include "capture/CaptureFile.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QSysInfo>
#include <QtEndian>

#include <chrono>
#include <cstring>

namespace vornask {

namespace {

// Its bytes read the same in either byte order, so the reader can recognise a section before it
// knows the order.
constexpr quint32 sectionHeaderBlock = 0x0A0D0D0A;
constexpr quint32 interfaceBlock = 1;
constexpr quint32 enhancedPacketBlock = 6;
// Read as 0x4D3C2B1A when the section was written in the other byte order.
constexpr quint32 byteOrderMagic = 0x1A2B3C4D;
constexpr quint16 linkTypeUser0 = 147, linkTypeUser1 = 148;
// The third interface open describes; indexes follow the order of the interface blocks.
constexpr quint32 logInterface = 2;
// No record of ours comes near this; a larger length is damage, not data.
constexpr quint32 maxBlockLength = 64 * 1024 * 1024;

enum : quint16 { optEnd = 0, optComment = 1, shbHardware = 2, shbOs = 3, shbUserAppl = 4 };
enum : quint16 { ifName = 2, ifDescription = 3, ifTsresol = 9 };
enum : quint16 { epbFlags = 2 };
// Values of the two low bits of epb_flags.
enum : quint32 { inbound = 1, outbound = 2 };

// Microseconds since the Unix epoch, the unit that if_tsresol 6 declares for every interface
// written here.
qint64 nowUs() {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Always little-endian, whatever the host, matching the byte-order magic the header writes.
void put16(QByteArray& out, quint16 v) {
    out.append(char(v & 0xFF)).append(char(v >> 8));
}
void put32(QByteArray& out, quint32 v) {
    for (int i = 0; i < 4; ++i)
        out.append(char((v >> (8 * i)) & 0xFF));
}
// Pads relative to the buffer's own start; each padded buffer is a block body that begins on a
// 4-byte boundary.
void pad(QByteArray& out) {
    while (out.size() % 4)
        out.append('\0');
}
// The length field holds the unpadded size: a 10-byte name takes 4 + 10 + 2 bytes of padding.
void option(QByteArray& out, quint16 code, QByteArrayView value) {
    put16(out, code);
    put16(out, quint16(value.size()));
    out.append(value);
    pad(out);
}
void endOptions(QByteArray& out) {
    put16(out, optEnd);
    put16(out, 0);
}
// A block: type, total length, body, total length again.
QByteArray block(quint32 type, const QByteArray& body) {
    QByteArray out;
    // Type, length and trailing length take 12 bytes; callers keep the body a multiple of 4.
    const auto total = quint32(12 + body.size());
    put32(out, type);
    put32(out, total);
    out += body;
    put32(out, total);
    return out;
}

QByteArray interfaceDescription(quint16 linkType, const char* name, const char* description) {
    QByteArray body;
    put16(body, linkType);
    put16(body, 0);
    put32(body, 0); // no snapshot length: every byte is kept
    option(body, ifName, name);
    option(body, ifDescription, description);
    option(body, ifTsresol, QByteArrayView("\x06", 1)); // microseconds
    endOptions(body);
    return block(interfaceBlock, body);
}

} // namespace

bool CaptureFileWriter::open(const QString& path, const QString& catalogueName, QString* error) {
    // Any earlier file is flushed and closed before the new one is opened.
    close();
    m_file.setFileName(path);
    m_path = path;
    // Unbuffered: each flush is one write to the system, whose reason is kept when it fails.
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered)) {
        if (error) *error = m_file.errorString();
        return false;
    }
    m_sync = std::make_unique<DiskSync>(m_file.handle());
    QByteArray shb;
    put32(shb, byteOrderMagic);
    // Format version 1.0.
    put16(shb, 1);
    put16(shb, 0);
    put32(shb, 0xFFFFFFFF); // section length not known
    put32(shb, 0xFFFFFFFF);
    option(shb, optComment, QStringLiteral("Vornask capture; catalogue: %1").arg(catalogueName).toUtf8());
    option(shb, shbHardware, QSysInfo::currentCpuArchitecture().toUtf8());
    option(shb, shbOs, QSysInfo::prettyProductName().toUtf8());
    option(shb, shbUserAppl, "Vornask 0.2.0");
    endOptions(shb);
    // Only queued here; the flush below writes the header.
    m_pending = block(sectionHeaderBlock, shb);
    m_pending +=
        interfaceDescription(linkTypeUser0, "Port1 host", "bytes received from the host application");
    m_pending +=
        interfaceDescription(linkTypeUser0, "Port2 coordinator", "bytes received from the coordinator");
    m_pending += interfaceDescription(linkTypeUser1, "Vornask log", "the run's own records");
    return flush(error);
}

void CaptureFileWriter::packet(quint32 interface, QByteArrayView bytes, qint64 timeUs, quint32 flags) {
    // Nothing is queued once a failed flush has closed the file.
    if (!m_file.isOpen()) return;
    QByteArray body;
    body.reserve(bytes.size() + 40);
    put32(body, interface);
    // The 64-bit time is split into high and low 32-bit words, high first.
    const auto t = quint64(timeUs);
    put32(body, quint32(t >> 32));
    put32(body, quint32(t & 0xFFFFFFFF));
    // Captured and original length are the same because nothing is truncated.
    put32(body, quint32(bytes.size()));
    put32(body, quint32(bytes.size()));
    body.append(bytes);
    pad(body);
    // Log records pass 0 and get no options at all, not even an end-of-options marker.
    if (flags) {
        QByteArray value;
        put32(value, flags);
        option(body, epbFlags, value);
        endOptions(body);
    }
    m_pending += block(enhancedPacketBlock, body);
}

void CaptureFileWriter::chunk(Direction direction, QByteArrayView bytes, qint64 timeUs) {
    const bool port1 = direction == Direction::Port1;
    // Port1 goes on interface 0 flagged outbound, Port2 on interface 1 inbound; a negative time
    // means the time of this call.
    packet(port1 ? 0 : 1, bytes, timeUs >= 0 ? timeUs : nowUs(), port1 ? outbound : inbound);
}

void CaptureFileWriter::record(char kind, QByteArrayView content) {
    // The kind byte comes first: line "ab" becomes 'L', 'a', 'b'.
    QByteArray bytes(1, kind);
    bytes.append(content);
    packet(logInterface, bytes, nowUs(), 0);
}

void CaptureFileWriter::passes(quint32 count) {
    // A zero count writes no record.
    if (count == 0) return;
    QByteArray value;
    put32(value, count);
    record('P', value);
}

void CaptureFileWriter::line(const QString& text) {
    record('L', text.toUtf8());
}

void CaptureFileWriter::end() {
    record('E', {});
}

bool CaptureFileWriter::flush(QString* error) {
    if (!m_file.isOpen()) return true;
    if (m_pending.isEmpty()) return true;
    // A short write is followed by another, which then says why the rest cannot be written.
    qsizetype done = 0;
    while (done < m_pending.size()) {
        const qint64 n = m_file.write(m_pending.constData() + done, m_pending.size() - done);
        // A write returning zero or -1 ends the loop; errorString then gives the reason.
        if (n <= 0) break;
        done += n;
    }
    const bool written = done == m_pending.size();
    // Cleared on failure too, so records that were not written are dropped.
    m_pending.clear();
    // DiskSync is told only when some bytes reached the file.
    if (done > 0) m_sync->written();
    if (written) return true;
    if (error) *error = m_file.errorString();
    // With the file closed, later flushes return true at once, so a failure is reported once.
    closeFile();
    return false;
}

void CaptureFileWriter::close() {
    if (m_file.isOpen()) {
        // The flush error is discarded here.
        flush(nullptr);
        closeFile();
    }
    m_pending.clear();
}

void CaptureFileWriter::closeFile() {
    m_sync.reset(); // what was written goes to the disk before the descriptor is closed
    m_file.close();
}

QString defaultCaptureFolder() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/Vornask/captures");
}

// The folder is created first; on failure *path is left untouched.
bool newCaptureFile(const QString& folder, QString* path, QString* error) {
    QDir dir(folder);
    if (!dir.mkpath(QStringLiteral("."))) {
        if (error) *error = QStringLiteral("%1: the folder cannot be made").arg(folder);
        return false;
    }
    const QString stem = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString name = stem + QStringLiteral(".pcapng");
    // A name already taken gets a counter from 2 up: stem-2.pcapng, then stem-3.pcapng.
    for (int n = 2; dir.exists(name); ++n)
        name = QStringLiteral("%1-%2.pcapng").arg(stem).arg(n);
    *path = dir.filePath(name);
    return true;
}

void pruneCaptureFolder(const QString& folder, qint64 maxBytes, const QString& keep) {
    QFileInfoList files =
        QDir(folder).entryInfoList({QStringLiteral("*.pcapng")}, QDir::Files, QDir::Time | QDir::Reversed);
    qint64 total = 0;
    for (const QFileInfo& f : files)
        total += f.size();
    for (const QFileInfo& f : files) {
        if (total <= maxBytes) break;
        // Compared by absolute path, so a relative keep still matches.
        if (f.absoluteFilePath() == QFileInfo(keep).absoluteFilePath()) continue;
        // A file that cannot be removed still counts, and the loop goes on to newer files.
        if (QFile::remove(f.absoluteFilePath())) total -= f.size();
    }
}

bool isCaptureFile(QByteArrayView start) {
    // Only the section-header type is checked; 12 bytes is the smallest block.
    return start.size() >= 12 && quint8(start[0]) == 0x0A && quint8(start[1]) == 0x0D &&
           quint8(start[2]) == 0x0D && quint8(start[3]) == 0x0A;
}

namespace {

// Reads blocks one at a time, in either byte order.
class BlockReader {
public:
    explicit BlockReader(QIODevice& file) : m_file(file) {}

    enum class Result { Block, End, CutOff, Bad };

    // End at a clean end of file, CutOff when the file stops inside a block, Bad on a read error
    // or a damaged block. The body returned leaves out the trailing length.
    Result next(quint32* type, QByteArray* body, QString* error) {
        char head[8];
        const qint64 got = m_file.read(head, 8);
        if (got == 0) return Result::End;
        if (got < 8) return got < 0 ? bad(error, m_file.errorString()) : Result::CutOff;
        quint32 t = raw32(head);
        if (t == sectionHeaderBlock) {
            // The byte order of the section follows from its magic, read ahead of the rest.
            char magic[4];
            // Peek leaves the magic unread, so it stays the first word of the body.
            if (m_file.peek(magic, 4) < 4) return Result::CutOff;
            const quint32 m = raw32(magic);
            if (m == byteOrderMagic)
                m_swap = false;
            else if (qbswap(m) == byteOrderMagic)
                m_swap = true;
            else
                return bad(error, QStringLiteral("not a pcapng file"));
        } else if (!m_seenSection) {
            return bad(error, QStringLiteral("not a pcapng file"));
        }
        m_seenSection = true;
        t = value32(head);
        const quint32 total = value32(head + 4);
        // A length under 12, not a multiple of 4, or over the limit means damage, not data.
        if (total < 12 || total % 4 || total > maxBlockLength)
            return bad(error, QStringLiteral("damaged block at byte %1").arg(m_file.pos() - 8));
        *body = m_file.read(total - 8);
        if (body->size() < qsizetype(total - 8)) return Result::CutOff;
        // The trailing length must repeat the leading one.
        if (value32(body->constData() + body->size() - 4) != total)
            return bad(error, QStringLiteral("damaged block at byte %1").arg(m_file.pos() - total));
        body->chop(4);
        *type = t;
        return Result::Block;
    }

    quint32 value32(const char* p) const {
        // raw32 reads little-endian, and a swapped section turns that into the big-endian value.
        const quint32 v = raw32(p);
        return m_swap ? qbswap(v) : v;
    }
    quint16 value16(const char* p) const {
        quint16 v;
        std::memcpy(&v, p, 2);
        v = qFromLittleEndian(v);
        return m_swap ? qbswap(v) : v;
    }

private:
    static quint32 raw32(const char* p) {
        quint32 v;
        std::memcpy(&v, p, 4);
        return qFromLittleEndian(v);
    }
    Result bad(QString* error, const QString& why) {
        if (error) *error = why;
        return Result::Bad;
    }

    QIODevice& m_file;
    bool m_swap = false;
    bool m_seenSection = false;
};

// The options of a block from offset on: code and value of each.
template <typename F>
void forEachOption(const BlockReader& r, const QByteArray& body, qsizetype offset, F f) {
    // Stops at opt_endofopt or at a length running past the body; values are padded to 4, so a
    // 10-byte value moves the offset by 12.
    while (offset + 4 <= body.size()) {
        const quint16 code = r.value16(body.constData() + offset);
        const quint16 length = r.value16(body.constData() + offset + 2);
        offset += 4;
        if (code == optEnd || offset + length > body.size()) return;
        f(code, QByteArrayView(body.constData() + offset, length));
        offset += (length + 3) / 4 * 4;
    }
}

} // namespace

bool replayCaptureFile(QIODevice& file, const CatalogueChoice& catalogue, const LineSink& sink,
                       QString* error, CaptureReplay* info) {
    CaptureReplay local;
    // Fields are filled in the caller's struct when one is given, else in a local one.
    CaptureReplay& replay = info ? *info : local;
    CaptureSession session(catalogue);
    // The session is started before any packet is fed to it.
    session.start();
    BlockReader reader(file);
    // Interfaces of the current section: which side each one is, or the log.
    std::vector<int> roles; // 0 Port1, 1 Port2, 2 the log, -1 unknown
    std::vector<quint64> resolutions;
    bool ended = false;
    for (;;) {
        quint32 type = 0;
        QByteArray body;
        const auto result = reader.next(&type, &body, error);
        if (result == BlockReader::Result::Bad) return false;
        // The flag is set, and the loop ends at the next line like End.
        if (result == BlockReader::Result::CutOff) replay.cutOff = true;
        if (result != BlockReader::Result::Block) break;
        if (type == sectionHeaderBlock) {
            // A new section starts a new set of interfaces.
            roles.clear();
            resolutions.clear();
            // Section header options follow 16 bytes: magic, version and section length.
            forEachOption(reader, body, 16, [&](quint16 code, QByteArrayView value) {
                if (code == shbUserAppl) replay.program = QString::fromUtf8(value);
                if (code == optComment) {
                    const QString comment = QString::fromUtf8(value);
                    const qsizetype at = comment.indexOf(QLatin1String("catalogue: "));
                    // Everything after the 11 characters of "catalogue: ".
                    if (at >= 0) replay.catalogue = comment.mid(at + 11);
                }
            });
        } else if (type == interfaceBlock && body.size() >= 8) {
            int role = -1;
            // Without if_tsresol, a tick is a microsecond.
            quint64 perSecond = 1000000;
            forEachOption(reader, body, 8, [&](quint16 code, QByteArrayView value) {
                if (code == ifName) {
                    if (value.startsWith("Port1"))
                        role = 0;
                    else if (value.startsWith("Port2"))
                        role = 1;
                    else if (value == "Vornask log")
                        role = 2;
                }
                if (code == ifTsresol && value.size() >= 1) {
                    const auto r = quint8(value[0]);
                    perSecond = 1;
                    // Bit 7 picks powers of 2, else powers of 10: 6 gives 10^6, 0x89 gives 2^9 =
                    // 512. Growth stops once the value reaches 10^12.
                    for (int i = 0; i < (r & 0x7F) && perSecond < 1000000000000ULL; ++i)
                        perSecond *= (r & 0x80) ? 2 : 10;
                }
            });
            roles.push_back(role);
            resolutions.push_back(perSecond);
        } else if (type == enhancedPacketBlock && body.size() >= 20) {
            const quint32 interface = reader.value32(body.constData());
            const quint64 ticks =
                (quint64(reader.value32(body.constData() + 4)) << 32) | reader.value32(body.constData() + 8);
            const quint32 length = reader.value32(body.constData() + 12);
            // Packets of undescribed interfaces, or whose captured length runs past the body, are
            // skipped.
            if (interface >= roles.size() || length > quint32(body.size() - 20)) continue;
            const QByteArrayView data(body.constData() + 20, length);
            const quint64 perSecond = resolutions[interface];
            // Whole seconds and the remainder are scaled apart so that ticks times 10^6 is never
            // formed. With 10^9 per second and 1,500,000,000 ticks: 1 × 10^6 + 500,000,000 × 10^6
            // / 10^9 = 1,500,000 µs.
            const auto timeUs = qint64(perSecond == 1000000 ? ticks
                                                            : ticks / perSecond * 1000000 +
                                                                  ticks % perSecond * 1000000 / perSecond);
            switch (roles[interface]) {
            case 0:
            case 1:
                if (ended) break; // a run that was stopped takes nothing more
                session.received(roles[interface] == 0 ? Direction::Port1 : Direction::Port2, data, timeUs);
                break;
            case 2:
                // An empty log record is ignored.
                if (data.isEmpty()) break;
                if (data[0] == 'L') {
                    // Lines are given even after the end record, as the run wrote its closing
                    // banner after it.
                    sink(FrameLine{QString::fromUtf8(data.sliced(1))});
                } else if (data[0] == 'P' && data.size() >= 5 && !ended) {
                    // Our own record: little-endian whatever the section's byte order.
                    quint32 count = qFromLittleEndian<quint32>(data.constData() + 1);
                    // At most count passes, stopping early once a pass cuts nothing.
                    while (count-- > 0 && session.pass(sink)) {
                    }
                } else if (data[0] == 'E' && !ended) {
                    // Waiting frames and tails are cut here, once; later 'P' and 'E' records are
                    // ignored.
                    session.finish(sink);
                    ended = true;
                }
                break;
            default:
                break;
            }
        }
    }
    // A run that ends without its end recorded (killed, or the machine went down) ends here as by Stop.
    if (!ended) session.finish(sink);
    replay.ended = ended;
    return true;
}

} // namespace vornask
