// WAV files: a reader for RIFF/WAVE (PCM 8/16-bit, A-law, mu-law; extra
// chunks skipped) and a writer of the 44-byte canonical header, 16-bit PCM.
//
//   std::vector<int16_t> pcm; vplat::WavInfo info;
//   if (vplat::ReadWavFile(path, pcm, info, &err)) ...   // pcm interleaved
//
//   vplat::WavWriter w;
//   w.Open(path, 8000, 1);  w.Write(samples, n);  ...  w.Close();
//   UpdateHeader() rewrites the sizes in place so that the file on disk is
//   valid up to what was written; Close() does it too.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace vplat {

struct WavInfo {
    int formatTag = 1; // 1 PCM, 6 A-law, 7 mu-law (as stored)
    int sampleRate = 0;
    int channels = 0;
    int bitsPerSample = 0; // as stored
    uint64_t frames = 0;   // sample frames in the data chunk
    int DurationMs() const { return sampleRate > 0 ? int(frames * 1000 / uint64_t(sampleRate)) : 0; }
};

// Reads the header only. False (with a reason) for anything but a readable
// WAVE file in one of the formats above.
bool ReadWavInfo(const std::string& path, WavInfo& info, std::string* error = nullptr);
// Reads the whole file, decoded to signed 16-bit. A data chunk that claims
// more than the file holds is cut to what is there.
bool ReadWavFile(const std::string& path, std::vector<int16_t>& pcm, WavInfo& info,
                 std::string* error = nullptr);
// Same, from bytes in memory.
bool ParseWav(const uint8_t* data, size_t size, std::vector<int16_t>& pcm, WavInfo& info,
              std::string* error = nullptr);

// The canonical 44-byte header for 16-bit PCM of `dataBytes` bytes.
std::vector<uint8_t> CanonicalWavHeader(int sampleRate, int channels, uint32_t dataBytes);

class WavWriter {
public:
    WavWriter() = default;
    ~WavWriter();
    WavWriter(const WavWriter&) = delete;
    WavWriter& operator=(const WavWriter&) = delete;

    bool Open(const std::string& path, int sampleRate, int channels);
    bool IsOpen() const { return file_ != nullptr; }
    bool Write(const int16_t* pcm, size_t samples); // samples, not frames
    bool UpdateHeader();
    bool Close();
    uint32_t DataBytes() const { return dataBytes_; }
    int SampleRate() const { return rate_; }
    int Channels() const { return channels_; }

private:
    std::FILE* file_ = nullptr;
    int rate_ = 0;
    int channels_ = 0;
    uint32_t dataBytes_ = 0;
};

} // namespace vplat
