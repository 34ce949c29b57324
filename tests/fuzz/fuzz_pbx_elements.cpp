// Arbitrary bytes as a received PBX message: the element finders (one- and
// two-byte lengths), every reader, the BCD helpers, the masked dump and the
// STUN answer parser must read only inside what arrived.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include <QStringList>

#include "core/UIpktsCore.h"
#include "sigtrel/Sigtrel.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The message exactly as long as it arrived (ASan sees any read past it).
    const size_t n = size > 1012 ? 1012 : size;
    std::vector<uint8_t> message(data, data + n);
    const int received = static_cast<int>(n) + kPbxQueueHeaderSize;
    const int areaLength = ElementAreaLength(received);
    const uint8_t* area = message.size() > size_t(kPbxHeaderSize) ? message.data() + kPbxHeaderSize : nullptr;
    if (area && areaLength > 0) {
        for (int id = 0; id < 256; ++id) {
            const PbxElement e = FindElement(area, areaLength, uint8_t(id));
            if (e.found) {
                (void)ElementText(e);
                (void)ElementText(e, false);
                (void)ElementBcdText(e);
                (void)ElementDotted(e);
                (void)ElementMacText(e);
                (void)ElementNumber(e, 4);
            }
            const PbxElement w = FindElementW(area, areaLength, uint8_t(id));
            if (w.found)
                (void)ElementText(w);
            (void)FindInfoElement(area, uint8_t(id), uint16_t(areaLength));
            (void)FindInfoElementW(area, uint8_t(id), uint16_t(areaLength));
        }
    }
    (void)MaskedMessageDump(message.data(), static_cast<int>(message.size()));
    char two[3];
    for (size_t i = 0; i < n; ++i) {
        BcdByteToText(two, data[i]);
        BcdByteToDigits(two, data[i]);
        (void)BcdNibbleToChar(data[i]);
    }
    uint8_t packed[11];
    EncodeBcdDigits(packed,
                    QByteArray(reinterpret_cast<const char*>(data), static_cast<int>(size > 64 ? 64 : size)));
    const uint8_t tid[12] = {};
    uint32_t ip;
    uint16_t port;
    (void)sigtrel::stun::ParseBindingResponse(message.data(), message.size(), tid, &ip, &port);
    if (n >= 20) // the input's own transaction id, so the attribute walk runs
        (void)sigtrel::stun::ParseBindingResponse(message.data(), message.size(), message.data() + 8, &ip,
                                                  &port);
    uint32_t a;
    uint16_t p;
    (void)sigtrel::ParseAddressBlock(message.data(), static_cast<int>(message.size()), &a, &p);
    return 0;
}
