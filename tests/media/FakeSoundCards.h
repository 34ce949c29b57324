// Fake sound cards for the sound tests: one output and one input device
// named after the card, a Master and a PCM playback element (PCM's raw
// range given, so that a test reads a level back from the raw value).
#pragma once
#include "platform/SoundMixer.h"

#include <string>

namespace soundtest {

inline vplat::FakeSoundCard PlaybackCard(const std::string& name, long pcmMax = 10,
                                         const std::string& outputSuffix = " Analog Stereo",
                                         const std::string& inputSuffix = " Analog Mic")
{
    vplat::FakeSoundCard c;
    c.name = name;
    c.outputs = {name + outputSuffix};
    c.inputs = {name + inputSuffix};
    vplat::FakeMixerElement master;
    master.name = "Master";
    master.playbackVolume = master.playbackSwitch = true;
    master.playbackMax = 87;
    vplat::FakeMixerElement pcm = master;
    pcm.name = "PCM";
    pcm.playbackMax = pcmMax;
    c.elements = {master, pcm};
    return c;
}

} // namespace soundtest
