// Arbitrary bytes as a sharing connection's stream, cut into pieces where
// the input says, through both receive rules (sharer's and viewer's): the
// receiver must stay inside its bounds and hand out only frames it could
// measure; every picture payload goes through the decoder, which must
// either refuse it and leave the shown picture alone, or give a picture
// inside the side limit whose XOR onto the shown one stays in bounds.
#include "messaging/UnitSharingFrames.h"

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {
void Decode(const std::string& payload, sharing::Bitmap* shown)
{
    const sharing::Bitmap before = *shown;
    sharing::Bitmap picture = *shown;
    if (!sharing::DecompressBitmap(payload, &picture)) {
        if (!(picture == before))
            std::abort();
        return;
    }
    if (picture.width <= 0 || picture.width > sharing::kMaxPictureSide || picture.height <= 0
        || picture.height > sharing::kMaxPictureSide
        || picture.pixels.size() != size_t(picture.width) * size_t(picture.height))
        std::abort();
    sharing::XorInto(shown, picture);
    *shown = picture;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const size_t piece = 1 + data[0] % 97;
    const bool viewer = data[0] & 0x80;
    sharing::FrameReceiver receiver(viewer);
    sharing::Bitmap shown;
    const std::string all(reinterpret_cast<const char*>(data) + 1, size - 1);
    for (size_t at = 0; at < all.size(); at += piece) {
        const auto r = receiver.Feed(all.substr(at, piece));
        for (const auto& m : r.messages) {
            if (m.payload.size() > size_t(sharing::kMaxFramePayload))
                std::abort();
            if (m.type == sharing::kMsgFullPicture || m.type == sharing::kMsgDifference)
                Decode(m.payload, &shown);
            int e, x, y;
            if (m.type == sharing::kMsgInput)
                (void)sharing::ParseInputEvent(m.payload, &e, &x, &y);
        }
        if (r.fatal && receiver.Buffered() != 0)
            std::abort();
    }
    // The whole input as one picture payload too, without a frame around it.
    Decode(all, &shown);
    return 0;
}
