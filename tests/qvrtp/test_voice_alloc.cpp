// The media tick allocates nothing: two engines in a call (G.711 and G.729,
// echo cancellation, noise suppression and gain on, fake devices) are
// stepped with every heap allocation of the stepping thread counted while
// the engines tick. The counting operator new is this program's own.
#include "VoiceTestUtil.h"

#include "platform/SoundDevice.h"
#include "qvrtp/VoiceEngine.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <new>

namespace {
thread_local bool tCounting = false;
thread_local long tAllocations = 0;
} // namespace

void* operator new(std::size_t n)
{
    if (tCounting)
        ++tAllocations;
    if (void* p = std::malloc(n ? n : 1))
        return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t n)
{
    return operator new(n);
}
void operator delete(void* p) noexcept
{
    std::free(p);
}
void operator delete[](void* p) noexcept
{
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept
{
    std::free(p);
}

namespace {

using qvrtp::VoiceEngine;

TEST(VoiceAlloc, TicksOfACallAllocateNothing)
{
    ASSERT_TRUE(vplat::SelectSoundBackend("fake"));
    for (int codec : {5, 8}) {
        SCOPED_TRACE(codec);
        vplat::FakeSound::Reset();
        vplat::FakeSound::SetDeviceCounts(2, 2);
        vtvoice::Stepper step;
        std::unique_ptr<VoiceEngine> e[2];
        for (int i = 0; i < 2; ++i) {
            e[i] = std::make_unique<VoiceEngine>(step.EngineOptions());
            ASSERT_EQ(e[i]->Init(), 0);
            ASSERT_EQ(e[i]->SetSoundDevices(i, i), 0);
            ASSERT_EQ(e[i]->SetECStatus(1), 0);
            ASSERT_EQ(e[i]->SetNRStatus(1), 0);
            ASSERT_EQ(e[i]->SetAGCStatus(1), 0);
            ASSERT_EQ(e[i]->CreateChannel(), 0);
            ASSERT_EQ(e[i]->SetRecPort(0, 0, nullptr, "127.0.0.1", 0), 0);
            vplat::FakeSound::SetMicrophone(i, vtvoice::TestSignal(8000, 1000, unsigned(7 + i)), 8000, 1,
                                            true);
        }
        VoiceCodecRecord r;
        VoiceEngine::GetCodec(codec, &r);
        for (int i = 0; i < 2; ++i) {
            ASSERT_EQ(e[i]->SetSendCodec(0, &r), 0);
            ASSERT_EQ(e[i]->SetSendPort(0, e[1 - i]->LocalRtpPort(0), 0), 0);
            ASSERT_EQ(e[i]->SetSendIP(0, "127.0.0.1"), 0);
            ASSERT_EQ(e[i]->StartListen(0), 0);
            ASSERT_EQ(e[i]->StartPlayout(0), 0);
            ASSERT_EQ(e[i]->StartSend(0), 0);
        }
        // Past the first second: devices open, decoders made, the first
        // reports sent.
        for (auto& x : e)
            step.Add(*x);
        step.Run(1500);
        long ticks = 0;
        tAllocations = 0;
        for (int t = 0; t < 600; ++t) { // six seconds: a report of each
            step.Clock().AdvanceMs(10);
            vplat::FakeSound::RunDue();
            for (auto& x : e) {
                tCounting = true;
                x->Tick();
                tCounting = false;
                ++ticks;
            }
        }
        EXPECT_EQ(tAllocations, 0) << "allocations in " << ticks << " ticks";
        EXPECT_GT(e[1]->GetChannelStats(0).packetsReceived, 200u);
        EXPECT_GT(e[1]->GetOutputLevel(-1), 0);
        for (auto& x : e)
            x->Terminate();
    }
    vplat::FakeSound::Reset();
}

} // namespace
