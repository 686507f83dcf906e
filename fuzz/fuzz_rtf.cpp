// The RTF reader fed arbitrary bytes after "{\rtf": nothing may crash, hang or eat memory, and the lines
// counted before a file is opened must be the lines the document gets.

#include "fuzz/DocumentCheck.h"
#include "logfiles/RtfReader.h"

using namespace vornask;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::startGuiApplication();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    QByteArray bytes = fuzz::bytesOf(data, size).toByteArray();
    if (!bytes.startsWith("{\\rtf")) bytes.prepend("{\\rtf1 ");
    fuzz::checkCountAgreesWithDocument(bytes, [](QByteArrayView b, DocumentBuilder& builder, QString* error) {
        return readRtf(b, builder, error);
    });
    return 0;
}
