#include "core/UnitLamp.h"

#include "core/PbxProtocol.h"
#include "core/Services.h"
#include "core/UIpkts.h"
#include "core/UIpktsCore.h"
#include "core/Udebug.h"
#include "core/UnitEventSession.h"
#include "core/UnitGlobals.h"
#include "platform/ByteOrder.h"

#include <cstring>

// The bytes are what the PBX's lamp byte names; the comment beside each is
// only its reading in 40 ms steps.
const uint8_t gFlashPatterns[kFlashPatternCount][10] = {
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}, // dark
    {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, // lit
    {0xFF, 0xFF, 0x0F, 0x00, 0x00, 0xFF, 0xFF, 0x0F, 0x00, 0x00}, // 20 lit, 20 dark
    {0xFF, 0x03, 0xF0, 0x3F, 0x00, 0xFF, 0x03, 0xF0, 0x3F, 0x00}, // 10 lit, 10 dark
    {0x9F, 0xCF, 0xF7, 0xFF, 0xFF, 0x9F, 0xCF, 0xF7, 0xFF, 0xFF}, // 5/2/5/2/5/1 then 20 lit
    {0xC7, 0x71, 0x1C, 0xC7, 0x71, 0xC7, 0x71, 0x1C, 0xC7, 0x71}, // 3 lit, 3 dark
    {0xC7, 0x71, 0x00, 0x00, 0x00, 0xC7, 0x71, 0x00, 0x00, 0x00}, // three 3-step flashes
    {0x33, 0x33, 0x33, 0x33, 0x33, 0x33, 0x33, 0x33, 0x33, 0x33}, // 2 lit, 2 dark
    {0x52, 0x00, 0x20, 0x05, 0x00, 0x52, 0x00, 0x20, 0x05, 0x00}, // steps 1, 4, 6 of 20
    {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00, 0x00}, // 40 lit, 40 dark
    {0x1F, 0x7C, 0xF0, 0xC1, 0x07, 0x1F, 0x7C, 0xF0, 0xC1, 0x07}, // 5 lit, 5 dark
    {0x1F, 0x7C, 0xF0, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}, // three 5-step flashes
    {0x7F, 0xE0, 0x0F, 0x00, 0x00, 0x7F, 0xE0, 0x0F, 0x00, 0x00}, // 7 lit, 6 dark, 7 lit
    {0xE9, 0xD7, 0x4F, 0x3F, 0xFD, 0xE9, 0xD7, 0x4F, 0x3F, 0xFD}, // lit with short gaps
    {0x09, 0x24, 0x90, 0x40, 0x02, 0x09, 0x24, 0x90, 0x40, 0x02}, // steps 0 and 3 of 10
};

TLedTable LedTable;
uint8_t gLampCopy[kLampCount] = {};

namespace {

constexpr uint8_t kSpeakerLamp = 36;
constexpr uint8_t kVolumeLamp = 33;
constexpr uint8_t kMessageLamp = 23;
// Lamp 38 only ever blinks with pattern 3 or stays dark.
constexpr uint8_t kFixedLamp = 38;
constexpr uint8_t kFixedLampPattern = 3;
// The message-waiting lamp's pattern while a message waits.
constexpr uint8_t kMessageWaitingPattern = 10;

// All steps lit or all dark: the lamp needs no step of its own.
bool Steady(const uint8_t (&bitmap)[10])
{
    for (uint8_t b : bitmap)
        if (b != bitmap[0] || (b != 0 && b != 0xFF))
            return false;
    return true;
}

uint8_t ModeOf(uint8_t lampByte)
{
    switch (lampByte & 0xF0) {
    case 0xE0:
        return 1;
    case 0x20:
        return 2;
    default:
        return 0;
    }
}

// Type 4: lamp 23 blinks while a message waits, else goes back to the last
// lamp message's byte.
void HandleMessageWaiting(const uint8_t* msg, int)
{
    if (msg[10] != 0)
        SetLamp(kMessageLamp, kMessageWaitingPattern, 1);
    else
        SetLamp(kMessageLamp, gLamp23Saved & 0x0F, ModeOf(gLamp23Saved));
}

// Type 161: the lamps of the flex buttons by their numbers, for every
// station but those element 54 lists.
void HandleLampTable(const uint8_t* msg, int n)
{
    const uint8_t* area = msg + kPbxHeaderSize;
    const PbxElement excluded = FindElement(area, n, pbx::config::kExcludedStations);
    if (excluded.found)
        for (int i = 0; i + 4 <= excluded.length; i += 4)
            if (vplat::GetBE32(excluded.value + i) == gStationId.load())
                return;
    const PbxElement lamps = FindElement(area, n, pbx::config::kFlexLamps);
    if (!lamps.found)
        return;
    for (int off = 0; off + 9 <= lamps.length; off += 9) {
        const uint8_t* number = lamps.value + off + 1;
        for (int j = 0; j < 48; ++j) {
            if (memcmp(gFlexNumbers[j], number, 8) != 0)
                continue;
            // Flex buttons 1..24 own lamps 0..23, buttons 25..48 lamps 48..71.
            gLampCopy[j < 24 ? j : j + 24] = lamps.value[off];
            break;
        }
    }
    ApplyLampMessage(kLampCount, gLampCopy);
}

} // namespace

void SetLamp(uint8_t lamp, uint8_t pattern, uint8_t mode)
{
    if (lamp >= kLampCount || pattern >= kFlashPatternCount) {
        AddTrace(QStringLiteral("Lamp %1 pattern %2 out of range: dropped").arg(lamp).arg(pattern));
        return;
    }
    if (lamp != kFixedLamp)
        gLampModes[lamp] = mode;
    memcpy(gLampBitmaps[lamp], gFlashPatterns[pattern], 10);
    // The lamp timer sleeps while nothing flashes: the change is painted
    // at its next step.
    WakeLedTimer();
}

void ApplyLampMessage(int length, const uint8_t* data)
{
    if (!data)
        return;
    gLamp23Saved = data[kMessageLamp];
    const int count = length < kLampCount ? length : kLampCount;
    for (int i = 0; i < count; ++i) {
        const uint8_t pattern = data[i] & 0x0F;
        if (pattern >= kFlashPatternCount) {
            AddTrace(QStringLiteral("Lamp %1 pattern %2 out of range: dropped").arg(i).arg(pattern));
            continue;
        }
        SetLamp(uint8_t(i), pattern, ModeOf(data[i]));
        if (i == kSpeakerLamp) {
            gSpeakerOn = pattern != 0;
            if (pattern == 0) {
                gCoLineSeized = false;
                gCoCallActive = false;
            }
        } else if (i == kVolumeLamp) {
            gLed33On = pattern != 0;
        }
    }
    SetLamp(kFixedLamp, (data[kFixedLamp] & 0x0F) ? kFixedLampPattern : 0, 0);
}

uint8_t LampState(int lamp)
{
    if (lamp < 0 || lamp >= kLampCount)
        return kLampDark;
    const uint8_t s = gLampStep % kFlashSteps;
    const bool lit = (gLampBitmaps[lamp][s / 8] >> (s % 8)) & 1;
    return lit ? gLampModes[lamp] : kLampDark;
}

void RepaintLampIfChanged(uint8_t lamp, uint8_t state)
{
    if (lamp >= kLampCount || gLampPainted[lamp] == state)
        return;
    gLampPainted[lamp] = state;
    if (gPhoneWindowServices)
        gPhoneWindowServices->ShowLamp(lamp, state);
}

bool LampBlinkStep()
{
    bool flashing = false;
    for (int i = 0; i < kLampCount; ++i) {
        RepaintLampIfChanged(uint8_t(i), LampState(i));
        flashing = flashing || !Steady(gLampBitmaps[i]);
    }
    gLampStep = uint8_t((gLampStep + 1) % kFlashSteps);
    return flashing;
}

void RepaintAllLamps()
{
    memset(gLampPainted, 0xFF, sizeof gLampPainted);
    WakeLedTimer();
}

void ReverseBytes(uint8_t* destination, const uint8_t* source, int n)
{
    for (int i = 0; i < n; ++i)
        destination[i] = source[n - 1 - i];
}

void InstallLampModel()
{
    SetDisplayHandler(+pbx::DisplaySub::Lamps, [](const uint8_t* data, int length) {
        memcpy(gLampCopy, data, size_t(length < kLampCount ? length : kLampCount));
        ApplyLampMessage(length, data);
    });
    SetPbxHandler(+pbx::RxType::MessageWaitingLamp, &HandleMessageWaiting);
    SetPbxHandler(+pbx::RxType::LampTable, &HandleLampTable);
    SetLedBlinkHandler(&LampBlinkStep);
}
