// Arbitrary bytes as a companion socket's stream, cut into pieces where the
// input says: the frame reader must stay inside its bounds, hand out only
// records of their kind's exact size, and the decoders must read every
// record it hands out without reading past it.
#include "platform/CompanionSocketRecords.h"
#include "platform/Trace.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool quiet = [] {
        vplat::SetTraceSink({}); // refusals are expected here by the thousand
        return true;
    }();
    (void)quiet;
    if (size == 0)
        return 0;
    const size_t piece = 1 + data[0] % 64;
    vplat::CompanionFrameReader reader;
    std::vector<vplat::CompanionFrame> frames;
    for (size_t at = 1; at < size && !reader.Refused(); at += piece) {
        const size_t n = at + piece <= size ? piece : size - at;
        reader.Feed(data + at, n, frames);
    }
    (void)reader.EndOfStreamText();
    for (const vplat::CompanionFrame& f : frames) {
        const auto expected = vplat::CompanionRecordSize(f.kind);
        if (!expected || size_t(f.record.size()) != *expected)
            std::abort();
        switch (f.kind) {
        case vplat::kCallRequestKind:
            if (const auto r = vplat::DecodeCallRequest(f.record))
                if (vplat::EncodeCallRequest(*r)->size() != f.record.size())
                    std::abort();
            break;
        case vplat::kExternalCommandKind:
            (void)vplat::DecodeExternalCommand(f.record);
            break;
        default:
            (void)vplat::DecodeContactCommand(f.record);
            break;
        }
    }
    return 0;
}
