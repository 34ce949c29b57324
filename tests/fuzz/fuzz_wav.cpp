// Arbitrary bytes as a WAV file: the reader accepts only what it can read,
// from memory and from a file alike, and never reads past what is there.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "FuzzFolders.h"
#include "platform/WavFile.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::PrepareFolders("wav");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Exactly as long as it arrived, so ASan sees a read past the end.
    const std::vector<uint8_t> bytes(data, data + size);
    std::vector<int16_t> pcm;
    vplat::WavInfo info;
    std::string error;
    const bool parsed = vplat::ParseWav(bytes.data(), bytes.size(), pcm, info, &error);
    if (parsed && (info.channels <= 0 || pcm.size() != info.frames * uint64_t(info.channels)))
        abort(); // what was read must be what the header now says
    // The same bytes from a file: the same answer.
    static const std::string path = (fuzz::PrepareFolders("wav") + "/fuzz.wav").toStdString();
    if (!fuzz::WriteInput(QString::fromStdString(path), reinterpret_cast<const char*>(data), size))
        return 0;
    vplat::WavInfo fileInfo;
    std::vector<int16_t> filePcm;
    if (vplat::ReadWavInfo(path, fileInfo) != parsed || vplat::ReadWavFile(path, filePcm, fileInfo) != parsed)
        abort();
    if (parsed && filePcm != pcm)
        abort();
    return 0;
}
