// Fuzz target: the MPEG audio decoder's frame functions and the MP3 file
// reader's container and tag parsing, on arbitrary bytes.
#include "media/MP3Decoder.h"
#include "media/MP3Reader.h"

#include <QBuffer>
#include <QByteArray>

#include <cstdint>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const uint8_t opts = data[0];
    const uint8_t* d = data + 1;
    const size_t n = size - 1;

    // Container detection and tags, as the player opens a file.
    {
        QByteArray bytes(reinterpret_cast<const char*>(d), qsizetype(n));
        QBuffer buf(&bytes);
        buf.open(QIODevice::ReadOnly);
        mp3::TStreamReader reader(16384);
        reader.SetStream(&buf, true);
        mp3::TMP3TagInfo info;
        mp3::DetectContainer(reader, info);
        reader.Seek(std::min<int64_t>(reader.Size(), info.DataEnd), 0);
        mp3::ReadTags(reader, info);
    }

    // Frames, as the player's decode step takes them.
    mp3::TMP3FrameHeader h;
    int bitrate = 0, offset = 0;
    int len = mp3::FindFirstFrame(d, std::min<size_t>(n, 1441), h, bitrate, offset);
    if (len <= 0)
        return 0;
    mp3::TMP3Decoder dec;
    dec.SetCpuCapabilities(opts & 0xF);
    int flags = (opts >> 4) & 3;
    if (opts & 0x40)
        flags |= mp3::kOut8Bit;
    if (opts & 0x80)
        flags |= mp3::kOutFloat;
    if (!dec.InitDecoder(h, len, (opts >> 2) & 3, flags, 24000))
        return 0;
    std::vector<uint8_t> out(size_t(dec.PcmBytesPerFrame()));
    size_t pos = size_t(offset);
    for (int frames = 0; frames < 200 && pos + 4 <= n; ++frames) {
        mp3::TMP3FrameHeader fh;
        int flen = mp3::ParseHeader(d + pos, n - pos, 0, fh);
        size_t avail = n - pos;
        // A frame cut short is handed over as the bytes that are there.
        size_t give = flen > 0 ? std::min<size_t>(avail, size_t(flen) + 4) : avail;
        auto r = dec.DecodeFrame(d + pos, give, out.data(), out.size());
        if (r.BytesConsumed <= 0) {
            ++pos; // resynchronise one byte on
            continue;
        }
        pos += size_t(r.BytesConsumed);
    }
    return 0;
}
