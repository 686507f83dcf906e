// The catalogue loader fed arbitrary XML; a catalogue that loads then decodes frames of its first
// instructions as commands and as responses. A refused file must say why and leave nothing loaded; a loaded
// one holds no more text than the file plus what entities may add; nothing may crash, hang or eat memory
// (libFuzzer's time and memory limits watch the last two).

#include "decode/Error.h"
#include "decode/ParseIns.h"
#include "fuzz/FuzzSupport.h"

using namespace vornask;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Catalogue catalogue;
    QString error;
    if (!catalogue.loadXml(fuzz::bytesOf(data, size), &error)) {
        if (error.isEmpty()) fuzz::broken("a refused catalogue says why");
        if (catalogue.isLoaded()) fuzz::broken("a refused catalogue is not loaded");
        return 0;
    }
    // Entities may add no more than the bound to what the file holds itself.
    qint64 text = 0;
    for (const InsElement& e : catalogue.elements())
        for (const CatalogueChild* child : {&e.name, &e.cparam, &e.rparam, &e.rascii})
            text += child->text.size();
    if (text > qint64(size) + Catalogue::maxTotalExpansion)
        fuzz::broken("entities add no more than the bound",
                     QStringLiteral("%1 characters of text").arg(text));

    int decoded = 0;
    for (const InsElement& e : catalogue.elements()) {
        if (catalogue.find(e.elementName) == nullptr)
            fuzz::broken("every element can be found", e.elementName);
        const QStringView name = e.elementName;
        bool ok = name.size() == 7 && name.startsWith(u"ins");
        const int id = ok ? name.sliced(3).toInt(&ok, 16) : 0;
        if (!ok || decoded++ == 8) continue;
        const QString idText = QStringLiteral("%1%2")
                                   .arg(id & 0xff, 2, 16, QLatin1Char('0'))
                                   .arg(id >> 8, 2, 16, QLatin1Char('0'))
                                   .toUpper();
        // Control byte, sequence, frame control, frame id, parameters (length bytes among them), first CRC
        // byte.
        for (const char* control : {"0001", "8001", "9001"}) {
            const QString frame = QStringLiteral("2105") + QLatin1String(control) + idText +
                                  QStringLiteral("0541424344FF007F801020304050609C");
            try {
                (void)ParseIns(frame, catalogue);
            } catch (const Error&) {
                // A value the catalogue holds that cannot be used: the program shows the message.
            }
        }
    }
    return 0;
}
