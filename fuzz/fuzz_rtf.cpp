// The RTF reader fed arbitrary bytes after "{\rtf": nothing may crash, hang or eat memory, and the lines
// counted before a file is opened must be the lines the log gets.

#include "fuzz/LogCheck.h"
#include "logfiles/RtfReader.h"

using namespace vornask;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    QByteArray bytes = fuzz::bytesOf(data, size).toByteArray();
    if (!bytes.startsWith("{\\rtf")) bytes.prepend("{\\rtf1 ");
    fuzz::checkCountAgreesWithLog(bytes, [](QByteArrayView b, LogBuilder& builder, QString* error) {
        return readRtf(b, builder, error);
    });
    return 0;
}
