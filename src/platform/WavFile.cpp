// RIFF/WAVE reading and canonical 16-bit PCM writing.
#include "platform/WavFile.h"

#include "platform/G711.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>

namespace vplat {
namespace {

uint32_t Le32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
uint16_t Le16(const uint8_t* p)
{
    return uint16_t(p[0] | p[1] << 8);
}
void Put32(std::vector<uint8_t>& v, uint32_t x)
{
    for (int i = 0; i < 4; ++i)
        v.push_back(uint8_t(x >> (8 * i)));
}
void Put16(std::vector<uint8_t>& v, uint16_t x)
{
    v.push_back(uint8_t(x));
    v.push_back(uint8_t(x >> 8));
}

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
    if (n < 12 || std::memcmp(d, "RIFF", 4) != 0 || std::memcmp(d + 8, "WAVE", 4) != 0)
        return Fail(error, "not a WAVE file");
    size_t pos = 12;
    bool haveFmt = false;
    while (pos + 8 <= n) {
        const uint8_t* ck = d + pos;
        uint64_t len = Le32(ck + 4);
        size_t body = pos + 8;
        size_t avail = n - body;
        if (std::memcmp(ck, "fmt ", 4) == 0) {
            if (len < 16 || avail < 16)
                return Fail(error, "short fmt chunk");
            info.formatTag = Le16(d + body);
            info.channels = Le16(d + body + 2);
            info.sampleRate = int(Le32(d + body + 4));
            info.bitsPerSample = Le16(d + body + 14);
            if (info.formatTag == 0xFFFE && len >= 26 && avail >= 26)
                info.formatTag = Le16(d + body + 24);
            haveFmt = true;
        } else if (std::memcmp(ck, "data", 4) == 0) {
            if (!haveFmt)
                return Fail(error, "data before fmt");
            *data = d + body;
            *dataLen = size_t(std::min<uint64_t>(len, avail)); // a lying size is cut to the file
            break;
        }
        if (len > avail)
            return Fail(error, "chunk runs past the end");
        pos = body + size_t(len) + (len & 1);
    }
    if (!haveFmt || !*data)
        return Fail(error, "no fmt or data chunk");
    if (info.channels < 1 || info.channels > 2 || info.sampleRate < 1000 || info.sampleRate > 192000)
        return Fail(error, "unsupported channels or rate");
    bool ok = (info.formatTag == 1 && (info.bitsPerSample == 16 || info.bitsPerSample == 8))
        || ((info.formatTag == 6 || info.formatTag == 7) && info.bitsPerSample == 8);
    if (!ok)
        return Fail(error, "unsupported sample format");
    size_t frameBytes = size_t(info.bitsPerSample / 8) * size_t(info.channels);
    info.frames = *dataLen / frameBytes;
    return true;
}

} // namespace

bool ParseWav(const uint8_t* d, size_t n, std::vector<int16_t>& pcm, WavInfo& info, std::string* error)
{
    const uint8_t* data = nullptr;
    size_t len = 0;
    info = WavInfo{};
    if (!Scan(d, n, info, &data, &len, error))
        return false;
    size_t samples = size_t(info.frames) * size_t(info.channels);
    pcm.resize(samples);
    for (size_t i = 0; i < samples; ++i) {
        if (info.bitsPerSample == 16)
            pcm[i] = int16_t(Le16(data + 2 * i));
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
    std::vector<uint8_t> h;
    h.reserve(44);
    h.insert(h.end(), {'R', 'I', 'F', 'F'});
    Put32(h, 36 + dataBytes);
    h.insert(h.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    Put32(h, 16);
    Put16(h, 1);
    Put16(h, uint16_t(channels));
    Put32(h, uint32_t(sampleRate));
    Put32(h, uint32_t(sampleRate) * uint32_t(channels) * 2);
    Put16(h, uint16_t(channels * 2));
    Put16(h, 16);
    h.insert(h.end(), {'d', 'a', 't', 'a'});
    Put32(h, dataBytes);
    return h;
}

WavWriter::~WavWriter()
{
    Close();
}

bool WavWriter::Open(const std::string& path, int sampleRate, int channels)
{
    Close();
    if (sampleRate <= 0 || (channels != 1 && channels != 2))
        return false;
    file_ = std::fopen(path.c_str(), "wb");
    if (!file_)
        return false;
    rate_ = sampleRate;
    channels_ = channels;
    dataBytes_ = 0;
    auto h = CanonicalWavHeader(rate_, channels_, 0);
    if (std::fwrite(h.data(), 1, h.size(), file_) != h.size()) {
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
    uint8_t buf[4096];
    size_t done = 0;
    while (done < samples) {
        size_t n = std::min<size_t>(sizeof(buf) / 2, samples - done);
        for (size_t i = 0; i < n; ++i) {
            uint16_t v = uint16_t(pcm[done + i]);
            buf[2 * i] = uint8_t(v);
            buf[2 * i + 1] = uint8_t(v >> 8);
        }
        if (std::fwrite(buf, 2, n, file_) != n)
            return false;
        dataBytes_ += uint32_t(n * 2);
        done += n;
    }
    return true;
}

bool WavWriter::UpdateHeader()
{
    if (!file_)
        return false;
    auto h = CanonicalWavHeader(rate_, channels_, dataBytes_);
    long here = std::ftell(file_);
    bool ok = std::fseek(file_, 0, SEEK_SET) == 0 && std::fwrite(h.data(), 1, h.size(), file_) == h.size();
    ok = std::fseek(file_, here, SEEK_SET) == 0 && ok;
    ok = std::fflush(file_) == 0 && ok;
    return ok;
}

bool WavWriter::Close()
{
    if (!file_)
        return true;
    bool ok = UpdateHeader();
    ok = std::fclose(file_) == 0 && ok;
    file_ = nullptr;
    return ok;
}

} // namespace vplat
