// ParseIns fed arbitrary text, with the shipped catalogue and with one whose entries bend every rule (size
// codes that are no numbers or unknown, missing lists, odd "rascii" values, children with more than text).
// The only way out besides a result is vornask::Error.
//
// Input: one byte choosing the catalogue and how the rest becomes text (Latin-1, UTF-8, raw UTF-16), then
// the text.

#include "decode/Error.h"
#include "decode/ParseIns.h"
#include "fuzz/FuzzSupport.h"

#include <cstring>

using namespace vornask;

namespace {

const Catalogue& oddCatalogue() {
    static const Catalogue catalogue = [] {
        Catalogue c;
        QString error;
        if (!c.loadXml(R"(<catalogue>
              <ins0017><name>N</name><cparam>2,4</cparam><rparam>2</rparam></ins0017>
              <ins0002><name>M</name><cparam>2,0</cparam><rparam>2</rparam><rascii>True</rascii></ins0002>
              <ins0006><name>short</name><cparam>2,4,8</cparam></ins0006>
              <ins0007><name>skips</name><cparam>1,3,32,-2,2</cparam></ins0007>
              <ins0008><name>A</name><cparam>2,0</cparam><rascii>0</rascii></ins0008>
              <ins0009><name>wide</name><cparam>8,16,$7FFFFFFF,0x10</cparam></ins0009>
              <ins0010><name>X</name><cparam>2,,4</cparam></ins0010>
              <ins0013><name>X</name><cparam>2,2,2,0</cparam><rascii>1</rascii></ins0013>
              <ins0015><name>X</name><cparam>2,0</cparam><rascii>yes</rascii></ins0015>
              <ins0016><name>X<b/></name><cparam>2</cparam><rparam>2</rparam></ins0016>
              <ins0019><name>X</name><cparam>0,x</cparam></ins0019>
              <ins001A><name>X</name><cparam>0,0,0,0</cparam><rparam>0,0</rparam><rascii>1</rascii></ins001A>
              <ins0000><name>version</name><cparam>2</cparam><rparam>2,2,4</rparam></ins0000>
            </catalogue>)",
                       &error))
            fuzz::broken("the odd catalogue loads", error);
        return c;
    }();
    return catalogue;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const std::uint8_t how = data[0];
    const QByteArrayView rest = fuzz::bytesOf(data + 1, size - 1);
    QString text;
    switch (how % 3) {
    case 0:
        text = QString::fromLatin1(rest);
        break;
    case 1:
        text = QString::fromUtf8(rest);
        break;
    default:
        text.resize(rest.size() / 2); // copied: the input need not be aligned for char16_t
        std::memcpy(text.data(), rest.data(), static_cast<std::size_t>(text.size()) * 2);
        break;
    }
    const Catalogue& catalogue = (how & 0x80) ? oddCatalogue() : fuzz::shippedCatalogue();
    try {
        const InsElement* node = nullptr;
        (void)ParseIns(text, catalogue, &node);
    } catch (const Error&) {
    }
    return 0;
}
