// The registration timer (one registration cycle: an optional STUN test,
// then one or two registration requests 4500 ms apart, then failure or
// offline) and the display tick's re-registration after 180 silent ticks.
#pragma once
#include <cstdint>

class TSessionTimer;

// Display ticks since the last message for this station.
extern uint16_t gSilentTicks;
// The last restart asked for a soft restart (calls kept).
extern bool gSoftRestart;

TSessionTimer* RegisterTimer();
TSessionTimer* DisplayTimer();

// One tick of RegisterTimer.
void RegisterTimerTimer();
// A new cycle: the flags cleared, the attempts counter set, the timer on.
void StartRegistrationCycle(int intervalMs, int attempts);
// Switches the LCD to GRAPHIC and re-registers in 100 ms.
void SetLcdLineType();
// One 500 ms display tick (nothing while closing).
void DisplayTimerTimer();
// The silent-tick count and the re-registration at 180.
void SilentTickStep();
