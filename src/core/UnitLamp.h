// The virtual telephone's 72 lamps. The PBX sets each with one byte: the
// high nibble picks the lit mode (0xE0 mode 1, 0x20 mode 2, else 0), the low
// nibble one of 15 flash patterns of 80 steps. The lamp timer advances all
// lamps one step every 40 ms (a pattern repeats every 3.2 s) and hands a
// lamp's display state to the windows (PhoneWindowServices::ShowLamp) only
// when it changed.
//
// Display state of a lamp: its mode (0, 1 or 2) while the current step of
// its bitmap is lit, 9 while it is dark.
//
// Threads: everything here runs on the UI thread (the lamp timer and the
// event processor both run there).
#pragma once
#include "core/UnitGlobals.h"
#include <algorithm>
#include <iterator>

#include <cstdint>

constexpr int kLampCount = 72;
constexpr int kFlashPatternCount = 15;
constexpr int kFlashSteps = 80;
// The display state of a dark lamp.
constexpr uint8_t kLampDark = 9;

// The 15 flash patterns: step s is bit (s mod 8) of byte (s div 8).
extern const uint8_t gFlashPatterns[kFlashPatternCount][10];

// The lamp model; UI thread. Bitmaps start dark and the painted states at
// 0xFF (no state), so the first step paints every lamp once, also one that
// a message lit before it (0 would be a lamp lit in mode 0).
struct TLedTable {
    TLedTable() { std::fill(std::begin(painted), std::end(painted), uint8_t(0xFF)); }
    uint8_t bitmaps[kLampCount][10] = {};
    uint8_t modes[kLampCount] = {};
    uint8_t step = 0;
    // Per lamp the state last handed to ShowLamp; 0xFF repaints it.
    uint8_t painted[kLampCount + 1];
    // Lamp 33 is lit (the volume keys then leave the levels alone); the
    // key worker reads it.
    TShared<bool> led33On{false};
    // Lamp 23's byte in the last lamp message (the message-waiting lamp
    // goes back to it).
    uint8_t lamp23Saved = 0;
    // Outside-line state that the speaker lamp going dark ends.
    bool coLineSeized = false;
    bool coCallActive = false;
};
extern TLedTable LedTable;
inline uint8_t (&gLampBitmaps)[kLampCount][10] = LedTable.bitmaps;
inline uint8_t (&gLampModes)[kLampCount] = LedTable.modes;
inline uint8_t& gLampStep = LedTable.step;
inline uint8_t (&gLampPainted)[kLampCount + 1] = LedTable.painted;
inline TShared<bool>& gLed33On = LedTable.led33On;
inline uint8_t& gLamp23Saved = LedTable.lamp23Saved;
inline bool& gCoLineSeized = LedTable.coLineSeized;
inline bool& gCoCallActive = LedTable.coCallActive;

// The lamp bytes of the last lamp message, one per lamp (the lamp table by
// station number updates it and applies it whole).
extern uint8_t gLampCopy[kLampCount];

// One byte per lamp, lamp 0 first (display sub-type 2, the lamp table).
// length may be below 72: lamps 23 and 38 are still read at their
// positions, so data must hold 72 bytes (zero beyond the received ones).
void ApplyLampMessage(int length, const uint8_t* data);
// A lamp 0..71 and a pattern 0..14; either out of range is dropped with a
// trace line. Lamp 38 keeps its mode.
void SetLamp(uint8_t lamp, uint8_t pattern, uint8_t mode);
// One 40 ms flash step; true while a lamp still flashes (the lamp timer
// sleeps otherwise, and SetLamp wakes it).
bool LampBlinkStep();
void RepaintLampIfChanged(uint8_t lamp, uint8_t state);
// Every lamp repainted at the next step.
void RepaintAllLamps();
// The display state of a lamp at the current step.
uint8_t LampState(int lamp);
// destination[i] := source[n - 1 - i].
void ReverseBytes(uint8_t* destination, const uint8_t* source, int n);

// Registers display sub-type 2, the message-waiting lamp (type 4), the lamp
// table by station number (type 161) and the flash step of the lamp timer.
// Called by InstallKeyTelephone.
void InstallLampModel();
