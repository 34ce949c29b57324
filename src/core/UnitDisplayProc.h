// The terminal's displays: what the PBX reports, shown through the
// windows' services.
// - LCD, lamp and status display: the two LCD lines as the windows last
//   showed them, and what each lamp number is. The windows paint (the phone
//   window's ShowLcdLines and ShowLamp services); the station label and the
//   log-in result are UnitLogin's.
// - Messages and conferences: the PBX's answers about the station's
//   messages, requests and conferences, shown through the message box and
//   the windows' services; the event processor calls these with the values
//   it took from the messages.
//
// Threads: UI thread.
#pragma once
#include <QString>
#include <cstdint>

// The two LCD lines as last shown, as program text (an "&" is an
// ampersand: the windows show texts plainly, nothing is doubled).
extern QString gLcdLine1;
extern QString gLcdLine2;

// Lamps with a meaning of their own. 24..35 are the on-screen phone's
// feature-key lamps (lamp n belongs to the key with code n + 74).
constexpr int kFirstKeyLamp = 24;
constexpr int kLastKeyLamp = 35;
constexpr int kLampConference = 27;
constexpr int kLampMute = 30;
constexpr int kLampSpeaker = 36;
constexpr int kLampHold = 37;

// A lamp's display state: 9 dark, anything else lit (flashing included).
constexpr bool LampLit(uint8_t state)
{
    return state != 9;
}

// The flex button (1..48) of a lamp: 0..23 are buttons 1..24, 48..71
// buttons 25..48; 0 for any other lamp.
constexpr int FlexButtonOfLamp(int lamp)
{
    if (lamp >= 0 && lamp <= 23)
        return lamp + 1;
    if (lamp >= 48 && lamp <= 71)
        return lamp - 23;
    return 0;
}

// The PBX's label of flex button index + 1 (index 0..47; other indexes
// are ignored), shown by the flex-button window.
void ShowFlexLabel(int index, const QString& text);

// The PBX's answer to a password change: "password_change_ok" as
// information or "password_change_failed" as an error.
void ShowPasswordChangeResult(bool success);
