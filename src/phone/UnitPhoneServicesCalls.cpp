// The phone window's side of the call display: the terminal's event
// display (UnitDisplayProc) decides what shows; these paint it on the main
// window and the call pop-up. Before the telephone page exists only the
// pop-up paints.
#include "core/UnitDisplayProc.h"
#include "phone/UnitDialbeamMain.h"
#include "phone/UnitF1Keypad.h"
#include "phone/UnitPhoneServices.h"
#include "phone/UnitSimplePopup.h"
#include "ui/zwImageBtn.h"

#include <QLabel>

namespace {

// The main window with its telephone page, or null.
TFormDialbeamMain* Telephone()
{
    // Testing the after-login sheet as well as the window lets the callers below use the controls
    // of the telephone page without checking each one.
    return FormDialbeamMain && FormDialbeamMain->cxTabSheetAfterLogin ? FormDialbeamMain : nullptr;
}

} // namespace

// As in SetGroupConferenceAvailable, the :: is needed to reach the free function of the same name
// instead of calling this method again.
void TPhoneWindowServices::ShowCallInfo(const CallInfo& call)
{
    ::ShowCallInfo(call);
}

// The arguments go on unchanged and in the same order; four of the five are followed by another
// string, so a swap would not be caught by the compiler.
void TPhoneWindowServices::PassCallToCallLog(const QString& startKey, const QString& number,
                                             const QString& callType, const QString& duration,
                                             const QString& coLine)
{
    ::PassCallToCallLog(startKey, number, callType, duration, coLine);
}

std::vector<TFavourite> TPhoneWindowServices::FavouriteContacts()
{
    // Without a main window the caller gets an empty list, which it can loop over like a real one.
    return FormDialbeamMain ? FormDialbeamMain->FavoriteList() : std::vector<TFavourite>{};
}

void TPhoneWindowServices::SetCallAnimation(const QString& file)
{
    // The file is set as a property by name, so a misspelt name would compile and merely create a
    // new dynamic property.
    if (TFormDialbeamMain* w = Telephone())
        w->AnimateCall->setProperty("FileName", file);
}

void TPhoneWindowServices::ShowCallConnected()
{
    if (TFormDialbeamMain* w = Telephone()) {
        // The animation is hidden before it is stopped, and the connected picture comes last, so
        // the two are not shown together.
        w->AnimateCall->hide();
        w->AnimateCall->Stop();
        w->ImageCallConnected->show();
    }
}

void TPhoneWindowServices::ShowRecordingState(bool on)
{
    if (TFormDialbeamMain* w = Telephone()) {
        // ImageRecOn and ImageRecOff serve as stores for the two pictures; the one that fits the
        // state is copied to the visible ImageRecord.
        w->ImageRecord->setPixmap((on ? w->ImageRecOn : w->ImageRecOff)->pixmap());
        w->ImageRecord->update();
        // The label is repainted only when a recording starts.
        if (on && w->cxLabelRecord)
            w->cxLabelRecord->update();
    }
}

void TPhoneWindowServices::ShowLcdInfoLines(const QString& line1, const QString& line2,
                                            const QString& nameLine, const QString& numberLine)
{
    if (TFormDialbeamMain* w = Telephone()) {
        w->LabelLCDInfo0->setText(line1);
        w->LabelLCDInfo1->setText(line2);
        w->LabelLCDInfo2->setText(nameLine);
        w->LabelLCDInfo3->setText(numberLine);
    }
}

void TPhoneWindowServices::ReleaseDialPad()
{
    // The two steps are independent: the pad button needs the telephone page, while the keypad is
    // a window of its own and is hidden even when that page does not exist.
    if (TFormDialbeamMain* w = Telephone())
        w->zwImageBtnPad->UnlockState();
    if (FormF1Keypad)
        FormF1Keypad->hide();
}

void TPhoneWindowServices::UpdateCallListItem(uint32_t callId, const QString& number, int videoPicture,
                                              int partyPicture, const QString& name)
{
    // The window itself is asked, not Telephone(), so the call also gets through before the
    // telephone page exists. RemoveCallListItem does the same.
    if (FormDialbeamMain)
        FormDialbeamMain->UpdateCallListItem(callId, number, videoPicture, partyPicture, name);
}

void TPhoneWindowServices::RemoveCallListItem(uint32_t callId, const QString& number)
{
    if (FormDialbeamMain)
        FormDialbeamMain->RemoveCallListItem(callId, number);
}

void TPhoneWindowServices::ShowListPanel(bool connectedCalls)
{
    if (!FormDialbeamMain)
        return;
    // Both choices run the click handlers of the list buttons, so the panel changes just as it
    // does when the user presses one.
    if (connectedCalls)
        FormDialbeamMain->zwImageBtnListCallClick();
    else
        FormDialbeamMain->zwImageBtnListBookClick();
}

void TPhoneWindowServices::ShowCallPopup(const QString& number, const QString& name, bool inbound,
                                         bool toFront)
{
    if (FormSimplePopup)
        FormSimplePopup->ShowCallPopup(number, name, inbound, toFront);
}

void TPhoneWindowServices::RefreshPopup()
{
    if (FormSimplePopup)
        FormSimplePopup->RefreshPopup();
}

void TPhoneWindowServices::FillMultiCallList()
{
    if (FormSimplePopup)
        FormSimplePopup->FillMultiCallList();
}

bool TPhoneWindowServices::CallPopupVisible()
{
    // A pop-up that exists but is hidden counts as not visible.
    return FormSimplePopup && FormSimplePopup->isVisible();
}

void TPhoneWindowServices::CloseCallPopup()
{
    // The visibility test keeps a hidden pop-up from getting a second close.
    if (FormSimplePopup && FormSimplePopup->isVisible())
        FormSimplePopup->close();
}
