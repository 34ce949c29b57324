// RIFF/WAVE reading and canonical 16-bit PCM writing.
#include "platform/WavFile.h"

#include "platform/ByteOrder.h"
#include "platform/G711.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>

namespace vplat {
namespace {

// 12 bytes of RIFF header, 8 + 16 for the fmt chunk and 8 for the head of the data chunk.
constexpr size_t kHeaderSize = 44;

// The canonical header for 16-bit PCM, into a fixed buffer: the writer
// brings it up to date every second while a call records.
void FillHeader(uint8_t (&h)[kHeaderSize], int sampleRate, int channels, uint32_t dataBytes)
{
    std::memcpy(h, "RIFF", 4);
    // The RIFF size leaves out its own first 8 bytes: 44 - 8 = 36, plus the samples.
    PutLE32(h + 4, 36 + dataBytes);
    std::memcpy(h + 8, "WAVEfmt ", 8);
    PutLE32(h + 16, 16);
    PutLE16(h + 20, 1);
    PutLE16(h + 22, uint16_t(channels));
    PutLE32(h + 24, uint32_t(sampleRate));
    // Bytes per second, then bytes per sample frame: 8000 Hz mono gives 16000 and 2.
    PutLE32(h + 28, uint32_t(sampleRate) * uint32_t(channels) * 2);
    PutLE16(h + 32, uint16_t(channels * 2));
    PutLE16(h + 34, 16);
    std::memcpy(h + 36, "data", 4);
    PutLE32(h + 40, dataBytes);
}

// Always returns false, so a caller can set the reason and leave in one statement; error may be
// null.
bool Fail(std::string* error, const char* why)
{
    if (error)
        *error = why;
    return false;
}

// Walks the chunks; on success fmt and data point into the buffer.
bool Scan(const uint8_t* d, size_t n, WavInfo& info, const uint8_t** data, size_t* dataLen,
          std::string* error)
{
    // The callers set *data to null beforehand; the check after the loop relies on it. The RIFF
    // size field is not looked at, the buffer's length counts.
    if (n < 12 || std::memcmp(d, "RIFF", 4) != 0 || std::memcmp(d + 8, "WAVE", 4) != 0)
        return Fail(error, "not a WAVE file");
    size_t pos = 12;
    bool haveFmt = false;
    while (pos + 8 <= n) {
        const uint8_t* ck = d + pos;
        uint64_t len = GetLE32(ck + 4);
        size_t body = pos + 8;
        size_t avail = n - body;
        if (std::memcmp(ck, "fmt ", 4) == 0) {
            if (len < 16 || avail < 16)
                return Fail(error, "short fmt chunk");
            info.formatTag = GetLE16(d + body);
            info.channels = GetLE16(d + body + 2);
            info.sampleRate = int(GetLE32(d + body + 4));
            info.bitsPerSample = GetLE16(d + body + 14);
            // 0xFFFE is the extensible format: the real tag is in the first two bytes of the
            // sub-format, 24 bytes into the chunk.
            if (info.formatTag == 0xFFFE && len >= 26 && avail >= 26)
                info.formatTag = GetLE16(d + body + 24);
            haveFmt = true;
        } else if (std::memcmp(ck, "data", 4) == 0) {
            // The fmt chunk has to come first, because the walk ends at the first data chunk.
            if (!haveFmt)
                return Fail(error, "data before fmt");
            *data = d + body;
            *dataLen = size_t(std::min<uint64_t>(len, avail)); // a lying size is cut to the file
            break;
        }
        // Checked before pos moves, so a false length cannot carry it far beyond the buffer.
        if (len > avail)
            return Fail(error, "chunk runs past the end");
        // Chunks are padded to an even length: one of 5 bytes takes up 6.
        pos = body + size_t(len) + (len & 1);
    }
    if (!haveFmt || !*data)
        return Fail(error, "no fmt or data chunk");
    // A stored rate too large for int turns negative and is refused here too.
    if (info.channels < 1 || info.channels > 2 || info.sampleRate < 1000 || info.sampleRate > 192000)
        return Fail(error, "unsupported channels or rate");
    // Also guarantees at least 8 bits per sample, so the frame size below is never 0.
    bool ok = (info.formatTag == 1 && (info.bitsPerSample == 16 || info.bitsPerSample == 8))
        || ((info.formatTag == 6 || info.formatTag == 7) && info.bitsPerSample == 8);
    if (!ok)
        return Fail(error, "unsupported sample format");
    size_t frameBytes = size_t(info.bitsPerSample / 8) * size_t(info.channels);
    // The division drops an incomplete last frame: 1003 bytes of 16-bit stereo make 250 frames.
    info.frames = *dataLen / frameBytes;
    return true;
}

} // namespace

bool ParseWav(const uint8_t* d, size_t n, std::vector<int16_t>& pcm, WavInfo& info, std::string* error)
{
    const uint8_t* data = nullptr;
    size_t len = 0;
    // Clears what an earlier file left. After a failure, info can hold the fields read up to that
    // point.
    info = WavInfo{};
    if (!Scan(d, n, info, &data, &len, error))
        return false;
    // Taken from whole frames, so the loop stays within the data chunk. pcm is touched only once
    // the scan has succeeded.
    size_t samples = size_t(info.frames) * size_t(info.channels);
    pcm.resize(samples);
    for (size_t i = 0; i < samples; ++i) {
        // The last branch is 8-bit PCM, which is unsigned with 128 as silence: 0 becomes -32768,
        // 128 becomes 0 and 255 becomes 32512.
        if (info.bitsPerSample == 16)
            pcm[i] = int16_t(GetLE16(data + 2 * i));
        else if (info.formatTag == 7)
            pcm[i] = UlawToLinear(data[i]);
        else if (info.formatTag == 6)
            pcm[i] = AlawToLinear(data[i]);
        else
            pcm[i] = int16_t((int(data[i]) - 128) << 8);
    }
    return true;
}

static bool ReadAll(const std::string& path, std::vector<uint8_t>& bytes, std::string* error)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return Fail(error, "cannot open file");
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

// Loads the whole file, because Scan works on memory, but decodes no samples.
bool ReadWavInfo(const std::string& path, WavInfo& info, std::string* error)
{
    std::vector<uint8_t> bytes;
    if (!ReadAll(path, bytes, error))
        return false;
    const uint8_t* data = nullptr;
    size_t len = 0;
    info = WavInfo{};
    return Scan(bytes.data(), bytes.size(), info, &data, &len, error);
}

bool ReadWavFile(const std::string& path, std::vector<int16_t>& pcm, WavInfo& info, std::string* error)
{
    std::vector<uint8_t> bytes;
    if (!ReadAll(path, bytes, error))
        return false;
    return ParseWav(bytes.data(), bytes.size(), pcm, info, error);
}

std::vector<uint8_t> CanonicalWavHeader(int sampleRate, int channels, uint32_t dataBytes)
{
    uint8_t h[kHeaderSize];
    FillHeader(h, sampleRate, channels, dataBytes);
    return std::vector<uint8_t>(h, h + kHeaderSize);
}

// The result of this Close() is lost; a caller who must know whether the file was completed calls
// Close() itself.
WavWriter::~WavWriter()
{
    Close();
}

bool WavWriter::Open(const std::string& path, int sampleRate, int channels)
{
    // A file still open is completed first, even if the new arguments are then refused.
    Close();
    if (sampleRate <= 0 || (channels != 1 && channels != 2))
        return false;
    file_ = std::fopen(path.c_str(), "wb");
    if (!file_)
        return false;
    rate_ = sampleRate;
    channels_ = channels;
    dataBytes_ = 0;
    uint8_t h[kHeaderSize];
    // Reserves the first 44 bytes with a data size of 0; UpdateHeader() fills in the real sizes
    // later.
    FillHeader(h, rate_, channels_, 0);
    if (std::fwrite(h, 1, kHeaderSize, file_) != kHeaderSize) {
        std::fclose(file_);
        file_ = nullptr;
        return false;
    }
    return true;
}

bool WavWriter::Write(const int16_t* pcm, size_t samples)
{
    if (!file_)
        return false;
    // The 32-bit sizes of the header end just under 4 GiB.
    if (uint64_t(dataBytes_) + samples * 2 > 0xFFFFFFFFull - 36)
        return false;
    // Samples are converted in blocks of 2048, so the file is little-endian whatever the machine's
    // byte order.
    uint8_t buf[4096];
    size_t done = 0;
    while (done < samples) {
        size_t n = std::min<size_t>(sizeof(buf) / 2, samples - done);
        for (size_t i = 0; i < n; ++i)
            PutLE16(buf + 2 * i, uint16_t(pcm[done + i]));
        if (std::fwrite(buf, 2, n, file_) != n)
            return false;
        // Counted block by block: after a failed write, the header still covers the blocks written
        // in full before it.
        dataBytes_ += uint32_t(n * 2);
        done += n;
    }
    return true;
}

bool WavWriter::UpdateHeader()
{
    if (!file_)
        return false;
    uint8_t h[kHeaderSize];
    FillHeader(h, rate_, channels_, dataBytes_);
    // The position is kept and restored, so that the next Write() goes on at the end instead of
    // over the first samples.
    long here = std::ftell(file_);
    bool ok = std::fseek(file_, 0, SEEK_SET) == 0 && std::fwrite(h, 1, kHeaderSize, file_) == kHeaderSize;
    // The call stands before "&& ok" so that it runs even when the header could not be written;
    // the same holds for the flush.
    ok = std::fseek(file_, here, SEEK_SET) == 0 && ok;
    ok = std::fflush(file_) == 0 && ok;
    return ok;
}

bool WavWriter::Close()
{
    if (!file_)
        return true;
    // The sizes have to be written while the file is open. fclose runs whatever the outcome, and
    // true means that both succeeded.
    bool ok = UpdateHeader();
    ok = std::fclose(file_) == 0 && ok;
    file_ = nullptr;
    return ok;
}

} // namespace vplat
