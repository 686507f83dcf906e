#pragma once

// The capture file: everything a run received, as it arrives, in pcapng (the packet capture format that
// Wireshark, tshark and other tools read), and the log of the run given back from it.
//
// One section; three interfaces: 0 "Port1 host" and 1 "Port2 coordinator" (link type USER0, 147), whose
// packets are the chunks read from that side, with the time of the read and the direction in the packet
// flags (from the host's point of view: Port1's bytes outbound, Port2's inbound); and 2 "Vornask log" (link
// type USER1, 148), whose packets are the run's own records: a byte for the kind, then its content.
//   'L' + UTF-8 text  a line of the run's own (banner, marker, failure or note) where it stood in the log
//   'P' + uint32 LE   that many passes that cut frames ran here (so the lines come back in the same order)
//   'E'               the run was stopped here: what was waiting was cut, then the tails
// The section header names the program and, in a comment, the catalogue of the run. Each record is written
// whole; a file cut off by a crash reads up to its last whole record.

#include "capture/CaptureSession.h"
#include "capture/DiskSync.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <memory>

namespace vornask {

class Catalogue;

class CaptureFileWriter {
public:
    // Creates (or replaces) the file and writes its header. False with the system's reason.
    bool open(const QString& path, const QString& catalogueName, QString* error);
    bool isOpen() const { return m_file.isOpen(); }
    const QString& path() const { return m_path; }

    // Records are collected and handed to the system by flush().
    void chunk(Direction direction, QByteArrayView bytes, qint64 timeUs);
    void passes(quint32 count);
    void line(const QString& text);
    void end();

    // Hands what was collected to the system, which has it on the disk within a second (DiskSync). On
    // failure the file is closed, nothing more is written, and false is returned once with the reason.
    bool flush(QString* error);
    void close();

private:
    void record(char kind, QByteArrayView content);
    void packet(quint32 interface, QByteArrayView bytes, qint64 timeUs, quint32 flags);

    void closeFile();

    QFile m_file;
    QString m_path;
    QByteArray m_pending;
    std::unique_ptr<DiskSync> m_sync; // while the file is open
};

// Where runs keep their capture files unless told otherwise: a "captures" folder in the user's data location
// (~/.local/share/Vornask/captures on Linux).
QString defaultCaptureFolder();
// A new file in a folder (created if need be), named after the time: "20261212-140307.pcapng". False with the
// reason when the folder cannot be made.
bool newCaptureFile(const QString& folder, QString* path, QString* error);
// Removes the oldest capture files of a folder until those left take at most maxBytes, never the file kept.
void pruneCaptureFolder(const QString& folder, qint64 maxBytes, const QString& keep);

// Whether bytes begin as a pcapng file does.
bool isCaptureFile(QByteArrayView start);

struct CaptureReplay {
    QString program;     // from the section header: what wrote it
    QString catalogue;   // the catalogue the run used, as its comment says
    bool cutOff = false; // the file ends inside a record
    bool ended = false;  // the run's end is recorded
};

// Gives back the log of a recorded run, decoded with the catalogue given now: every line, empty lines
// included, in the order the run wrote them, frame lines with their times. A file that ends without the run's
// end (a crash) is ended there as Stop would have. False with a message when the file is no capture file or
// cannot be read; what was given until then stays given.
bool replayCaptureFile(QIODevice& file, const CatalogueChoice& catalogue, const LineSink& sink,
                       QString* error, CaptureReplay* info = nullptr);

} // namespace vornask
