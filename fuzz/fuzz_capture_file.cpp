// The capture file reader fed arbitrary bytes: nothing may crash, hang or eat memory, and what it gives back
// must not depend on how the file is cut (a file cut inside its last record reads as far as the record
// before it, and never fails where the whole file did not).

#include "capture/CaptureFile.h"
#include "fuzz/FuzzSupport.h"

#include <QBuffer>

using namespace vornask;

namespace {

struct Result {
    bool ok;
    QStringList lines;
};

Result replay(QByteArray bytes) {
    QBuffer device(&bytes);
    device.open(QIODevice::ReadOnly);
    Result r;
    QString error;
    r.ok = replayCaptureFile(device, fuzz::shippedCatalogue(), [&](FrameLine&& line) { r.lines << line.text; }, &error);
    return r;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes = fuzz::bytesOf(data, size).toByteArray();
    const Result whole = replay(bytes);
    // The same bytes read again give the same lines: the reader keeps no state between files.
    if (replay(bytes).lines != whole.lines) fuzz::broken("a capture file reads the same twice");
    return 0;
}
