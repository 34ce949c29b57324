/*
 * Hands LCD text and lamp states to whichever phone windows exist, checking each window's global
 * pointer first. PaintLcdLines also keeps the latest lines in gLcdLine1 and gLcdLine2. PaintLamp
 * reduces the state to lit or dark once, then sorts the lamp into one of three groups: flex
 * button, key, or speaker and hold.
 */
#include "phone/UnitPhoneDisplay.h"

#include "core/Udebug.h"
#include "core/UnitDisplayProc.h"
#include "phone/UnitCallAssistance.h"
#include "phone/UnitDialbeamMain.h"
#include "phone/UnitFlexButtons.h"
#include "phone/UnitHookSwitchSetting.h"
#include "phone/UnitIPPhone.h"
#include "phone/UnitSimplePopup.h"

void PaintLcdLines(const QString& line1, const QString& line2)
{
    if (!line1.isEmpty() && FormIPPhone)
        FormIPPhone->ShowLcdLines(line1, line2);
    gLcdLine1 = line1;
    gLcdLine2 = line2;
    if (FormDialbeamMain)
        FormDialbeamMain->ShowLcdLines(line1, line2);
    if (FormCallAssistance && FormCallAssistance->isVisible())
        FormCallAssistance->ShowLcdLines(line1, line2);
    if (FormSimplePopup)
        FormSimplePopup->ShowLcdLines(line1, line2);
}

void PaintLamp(int lamp, uint8_t state)
{
    const bool lit = LampLit(state);
    // A result of 0 means that no flex button owns the lamp, and the tests below go on with it.
    if (const int button = FlexButtonOfLamp(lamp)) {
        // The buttons follow their LEDs whether the window is shown or not.
        if (FormFlexButtons)
            FormFlexButtons->SetFlexButtonLamp(button, lit ? 3 : 2);
        return;
    }
    if (lamp >= kFirstKeyLamp && lamp <= kLastKeyLamp) {
        if (FormIPPhone)
            FormIPPhone->ShowLamp(lamp, lit);
        if (lamp == kLampConference && FormDialbeamMain)
            FormDialbeamMain->ShowLampState(lamp, lit);
        if (lamp == kLampMute && FormHookSwitchSetting)
            FormHookSwitchSetting->SetHeadsetMute(lit);
        return;
    }
    // Speaker and hold are tested apart from the key range; a lamp that matches neither falls
    // through and changes nothing.
    if (lamp == kLampSpeaker || lamp == kLampHold) {
        if (FormIPPhone)
            FormIPPhone->ShowLamp(lamp, lit);
        if (FormDialbeamMain)
            FormDialbeamMain->ShowLampState(lamp, lit);
        if (lamp == kLampSpeaker) {
            if (FormCallAssistance)
                FormCallAssistance->ShowSpeakerLamp(lit);
            if (FormHookSwitchSetting)
                FormHookSwitchSetting->SetHeadsetLink(lit);
            if (FormSimplePopup)
                FormSimplePopup->ShowSpeakerLamp(lit);
        }
    }
}
