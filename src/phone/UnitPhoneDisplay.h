// The windows' side of the LCD, lamp and status display: the LCD lines and
// the lamps the terminal's model hands up, painted on every window that
// shows them (the on-screen phone, the main window; the call-assistance
// bar, the call pop-up, the flex buttons and the headset when they are
// built). The phone window's ShowLcdLines and ShowLamp services end here.
//
// Threads: UI thread only.
#pragma once
#include <QString>
#include <cstdint>

// Both lines as the PBX wrote them (padded to the line length). The
// on-screen phone takes them when line 1 holds something; the main window
// takes them trimmed.
void PaintLcdLines(const QString& line1, const QString& line2);
// A lamp 0..71 in its display state (9 dark, else lit); other numbers are
// ignored.
void PaintLamp(int lamp, uint8_t state);
