#include "phone/UnitPhoneDisplay.h"

#include "core/Udebug.h"
#include "core/UnitDisplayProc.h"
#include "phone/UnitDialbeamMain.h"
#include "phone/UnitIPPhone.h"
#include "phone/UnitSimplePopup.h"

namespace {

// A window that is not in this build yet: said once in the trace, since
// lamps change many times a second.
void LeftOutOnce(bool& said, const char* what)
{
    if (said)
        return;
    said = true;
    AddTrace(QLatin1String(what) + QStringLiteral(": not available in this build"));
}

bool gFlexSaid = false;
bool gHeadsetSaid = false;

} // namespace

void PaintLcdLines(const QString& line1, const QString& line2)
{
    if (!line1.isEmpty() && FormIPPhone)
        FormIPPhone->ShowLcdLines(line1, line2);
    gLcdLine1 = line1;
    gLcdLine2 = line2;
    if (FormDialbeamMain)
        FormDialbeamMain->ShowLcdLines(line1, line2);
    if (FormSimplePopup)
        FormSimplePopup->ShowLcdLines(line1, line2);
}

void PaintLamp(int lamp, uint8_t state)
{
    const bool lit = LampLit(state);
    if (FlexButtonOfLamp(lamp) != 0) {
        LeftOutOnce(gFlexSaid, "Flex-button lamps");
        return;
    }
    if (lamp >= kFirstKeyLamp && lamp <= kLastKeyLamp) {
        if (FormIPPhone)
            FormIPPhone->ShowLamp(lamp, lit);
        if (lamp == kLampConference && FormDialbeamMain)
            FormDialbeamMain->ShowLampState(lamp, lit);
        if (lamp == kLampMute)
            LeftOutOnce(gHeadsetSaid, "Headset mute and link");
        return;
    }
    if (lamp == kLampSpeaker || lamp == kLampHold) {
        if (FormIPPhone)
            FormIPPhone->ShowLamp(lamp, lit);
        if (FormDialbeamMain)
            FormDialbeamMain->ShowLampState(lamp, lit);
        if (lamp == kLampSpeaker && FormSimplePopup)
            FormSimplePopup->ShowSpeakerLamp(lit);
        if (lamp == kLampSpeaker)
            LeftOutOnce(gHeadsetSaid, "Headset mute and link");
    }
}
