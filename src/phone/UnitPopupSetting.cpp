/*
 * Edits the stored settings for call pop-ups and Outlook use. The constructor fills in missing
 * defaults and sets gUseOutlook, while the controls may be built later, so code that needs them
 * calls EnsureBuilt first. Switches pairs setting keys with controls; FormShow loads through that
 * list and btnSaveClick stores through it. Outlook use is handled apart from the list, because
 * saving it also affects the calendar, gUseOutlook and the main window's ticker.
 */
#include "phone/UnitPopupSetting.h"

#include "contacts/UnitOutlookClass.h"
#include "core/SettingKeys.h"
#include "core/Udebug.h"
#include "core/UnitCommonProc.h"
#include "core/UnitGlobals.h"
#include "core/UnitLanguage.h"
#include "phone/UnitDialbeamMain.h"
#include "phone/UnitScrollingText.h"
#include "ui/zwImageBtn.h"
#include "ui/zwToolbarBtn.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QGroupBox>
#include <QLabel>
#include <QMouseEvent>
#include <QRadioButton>
#include <QTimer>

TFormPopupSetting* FormPopupSetting = nullptr;

namespace {

// A switch is on only when its value is exactly "TRUE".
bool On(const char* key)
{
    // A key that was never written reads as empty and therefore counts as off.
    return ReadSetting(QLatin1String(key)) == QLatin1String("TRUE");
}

void Put(const char* key, bool on)
{
    // Off is written out as "FALSE" and not as an empty value. WritePopupDefaults treats empty as
    // missing, so a default such as POPUPRINGING would otherwise come back on at the next start.
    WriteSetting(QLatin1String(key), on ? QStringLiteral("TRUE") : QStringLiteral("FALSE"));
}

// Checks or clears a button, a radio button of a group too (where Qt keeps
// the one checked button checked).
void SetChecked(QAbstractButton* b, bool on)
{
    // With exclusivity lifted, a button can be cleared and its neighbours stay as they are, so
    // each one ends up at its own stored value whatever the order of the calls. The former mode is
    // put back afterwards; for a check box that is normally false.
    const bool exclusive = b->autoExclusive();
    b->setAutoExclusive(false);
    b->setChecked(on);
    b->setAutoExclusive(exclusive);
}

} // namespace

void WritePopupDefaults()
{
    // Only empty values are replaced: a stored "FALSE" for POPUPSIMPLE stays, while a missing one
    // becomes "TRUE". The Outlook and ringback switches have no entry here and so read as off
    // until they are saved.
    const std::pair<const char*, bool> defaults[] = {{ipkts::POPUPSIMPLE, true},
                                                     {ipkts::POPUPSIMPLE_SIMPLE, true},
                                                     {ipkts::POPUPSIMPLE_GRAPHIC, false},
                                                     {ipkts::POPUPSIMPLE_MULTI, false},
                                                     {ipkts::POPUPRINGING, true}};
    for (const auto& [key, on] : defaults)
        if (ReadSetting(QLatin1String(key)).isEmpty())
            Put(key, on);
}

TFormPopupSetting::TFormPopupSetting() : TOptionForm("FormPopupSetting", "TFormPopupSetting", {342, 281})
{
    setWindowOpacity(254.0 / 255.0);
    FormPopupSetting = this;
    // Build may run inside this call or at a later time, so the rest of the constructor must not
    // touch the controls; it works on settings and globals alone.
    FinishFormLater([this] { Build(); });

    // The create step: the missing defaults, and the calendar when Outlook
    // is in use, loaded once the windows all exist (no handler pumps).
    WritePopupDefaults();
    if (On(ipkts::USEOUTLOOK)) {
        // The timer fires from the event loop, after this constructor has returned. Passing this
        // as the context drops the call if the form is destroyed first. gUseOutlook is already 1
        // while the load is still waiting.
        QTimer::singleShot(0, this, [this] { LoadOutlookCalendar(); });
        gUseOutlook = 1;
    } else {
        gUseOutlook = 0;
    }
}

void TFormPopupSetting::Build()
{
    // Positions inside a group box count from that box, not from the window. The three radio
    // buttons share one parent, which is what makes Qt treat them as one exclusive group.
    GroupBoxPopupWindow = ui::Make<QGroupBox>(this, "GroupBoxPopupWindow", QRect(10, 32, 322, 72));
    CheckBoxUseOwnPopup
        = ui::MakeCheck(GroupBoxPopupWindow, "CheckBoxUseOwnPopup", QString(), QRect(10, 20, 300, 20));
    RadioSimple = ui::MakeRadio(GroupBoxPopupWindow, "RadioSimple", QString(), QRect(24, 44, 90, 20),
                                skin::kInkOption);
    RadioGraphic = ui::MakeRadio(GroupBoxPopupWindow, "RadioGraphic", QString(), QRect(118, 44, 90, 20),
                                 skin::kInkOption);
    RadioMultiCall = ui::MakeRadio(GroupBoxPopupWindow, "RadioMultiCall", QString(), QRect(212, 44, 100, 20),
                                   skin::kInkOption);

    GroupBoxOutlookPopup = ui::Make<QGroupBox>(this, "GroupBoxOutlookPopup", QRect(10, 108, 322, 68));
    CheckBoxUseOutlookPopup
        = ui::MakeCheck(GroupBoxOutlookPopup, "CheckBoxUseOutlookPopup", QString(), QRect(10, 20, 140, 20));
    CheckBoxInternalOutlook
        = ui::MakeCheck(GroupBoxOutlookPopup, "CheckBoxInternalOutlook", QString(), QRect(156, 20, 156, 20));
    btnDefaltMF = ui::MakeImageButton(GroupBoxOutlookPopup, "btnDefaltMF", QRect(10, 43, 20, 18),
                                      skin::TextGlyph(QStringLiteral("...")));
    LabelSetFolder = ui::MakeLabel(GroupBoxOutlookPopup, "LabelSetFolder", QString(), QRect(36, 44, 276, 16),
                                   skin::kAccent);
    LabelSetFolder->setCursor(Qt::PointingHandCursor);
    // A QLabel has no click signal, so eventFilter watches its mouse events to make it act like
    // the small button beside it.
    LabelSetFolder->installEventFilter(this);

    GroupBoxPopupTime = ui::Make<QGroupBox>(this, "GroupBoxPopupTime", QRect(10, 180, 322, 44));
    CheckBoxTimeRinging
        = ui::MakeCheck(GroupBoxPopupTime, "CheckBoxTimeRinging", QString(), QRect(10, 20, 140, 20));
    CheckBoxTimeRingback
        = ui::MakeCheck(GroupBoxPopupTime, "CheckBoxTimeRingback", QString(), QRect(156, 20, 156, 20));
    // Its parent is the window itself, so it fits between the parts around it: the last group box
    // ends at y 224, this box spans 228 to 246, and the buttons start at 248.
    CheckBoxUseOutlook = ui::MakeCheck(this, "CheckBoxUseOutlook", QString(), QRect(20, 228, 300, 18));

    btnSave = ui::MakeToolbarButton(this, "btnSave", QRect(88, 248, 80, 27));
    btnCancel = ui::MakeToolbarButton(this, "btnCancel", QRect(174, 248, 80, 27));
    btnSave->OnClick = [this] { btnSaveClick(); };
    btnCancel->OnClick = [this] { close(); };
    zwImageBtnClose->OnClick = [this] { close(); };
    btnDefaltMF->OnClick = [this] { btnDefaltMFClick(); };
}

TFormPopupSetting::~TFormPopupSetting()
{
    if (FormPopupSetting == this)
        FormPopupSetting = nullptr;
}

std::vector<std::pair<const char*, QAbstractButton*>> TFormPopupSetting::Switches() const
{
    // The control pointers are null until Build has run, and the callers use them unchecked. The
    // cast is needed because building changes the form while this method is const.
    const_cast<TFormPopupSetting*>(this)->EnsureBuilt();
    // A switch added to this list is both loaded and saved with no further change, as long as its
    // control is a checkable button.
    return {{ipkts::POPUPSIMPLE, CheckBoxUseOwnPopup},
            {ipkts::POPUPSIMPLE_SIMPLE, RadioSimple},
            {ipkts::POPUPSIMPLE_GRAPHIC, RadioGraphic},
            {ipkts::POPUPSIMPLE_MULTI, RadioMultiCall},
            {ipkts::POPUPOUTLOOK, CheckBoxUseOutlookPopup},
            {ipkts::POPUPOUTLOOK_INTERNAL, CheckBoxInternalOutlook},
            {ipkts::POPUPRINGING, CheckBoxTimeRinging},
            {ipkts::POPUPRINGBACK, CheckBoxTimeRingback}};
}

// Apart from LabelTitle, the controls used here are made in Build, so the captions can be set only
// after it has run.
void TFormPopupSetting::ApplyLanguage()
{
    LabelTitle->setText(GetText("menu_file_popup"));
    GroupBoxPopupWindow->setTitle(GetText("popup_vocantra_popup"));
    CheckBoxUseOwnPopup->setText(GetText("popup_use_popup"));
    CheckBoxUseOutlookPopup->setText(GetText("popup_use_popup"));
    RadioSimple->setText(GetText("popup_simple_type"));
    RadioGraphic->setText(GetText("popup_graphic_type"));
    RadioMultiCall->setText(GetText("popup_multi_type"));
    GroupBoxOutlookPopup->setTitle(GetText("popup_outlook_popup"));
    LabelSetFolder->setText(GetText("popup_set_default_folder"));
    CheckBoxInternalOutlook->setText(GetText("popup_internal_call"));
    GroupBoxPopupTime->setTitle(GetText("popup_popup_timing"));
    CheckBoxTimeRinging->setText(GetText("popup_ringing"));
    CheckBoxTimeRingback->setText(GetText("popup_ringback"));
    CheckBoxUseOutlook->setText(GetText("popup_check_outlook_used"));
    btnSave->SetCaption(GetText("com_btn_ok"));
    btnCancel->SetCaption(GetText("com_btn_cancel"));
}

void TFormPopupSetting::showEvent(QShowEvent* e)
{
    TOptionForm::showEvent(e);
    FormShow();
}

void TFormPopupSetting::FormShow()
{
    EnsureBuilt();
    // The settings are read again at every show, so changes left unsaved at the last Cancel do not
    // reappear.
    for (const auto& [key, control] : Switches())
        SetChecked(control, On(key));
    // Kept for btnSaveClick, which needs to know whether Outlook use is being switched on or was
    // on already.
    OutlookOnAtShow = On(ipkts::USEOUTLOOK);
    CheckBoxUseOutlook->setChecked(OutlookOnAtShow);
}

bool TFormPopupSetting::eventFilter(QObject* watched, QEvent* e)
{
    // Only a left-button release on the label is taken, and true ends its handling. Everything
    // else must go on to the base class, whose own filter would stop working otherwise.
    if (watched == LabelSetFolder && e->type() == QEvent::MouseButtonRelease
        && static_cast<QMouseEvent*>(e)->button() == Qt::LeftButton) {
        btnDefaltMFClick();
        return true;
    }
    return TOptionForm::eventFilter(watched, e);
}

void TFormPopupSetting::btnSaveClick()
{
    EnsureBuilt();
    for (const auto& [key, control] : Switches())
        Put(key, control->isChecked());
    if (CheckBoxUseOutlook->isChecked()) {
        Put(ipkts::USEOUTLOOK, true);
        // The calendar is loaded only on a change from off to on. Shown with "FALSE" and saved
        // checked, it loads; shown with "TRUE", it does not load again, however often the user
        // saves.
        if (!OutlookOnAtShow)
            LoadOutlookCalendar();
        gUseOutlook = 1;
    } else {
        Put(ipkts::USEOUTLOOK, false);
        gUseOutlook = 0;
    }
    // The main window's schedule ticker follows Outlook use (it shows only
    // on the idle view).
    if (FormDialbeamMain && FormDialbeamMain->scrollSchedule) {
        // With Outlook on but the idle view not showing, the ticker is enabled yet stays hidden.
        // With Outlook off it is both disabled and hidden.
        const bool on = gUseOutlook == 1;
        FormDialbeamMain->scrollSchedule->setEnabled(on);
        FormDialbeamMain->scrollSchedule->SetVisible(on && FormDialbeamMain->LcdIdleViewShowing());
    }
    close();
}

void TFormPopupSetting::LoadOutlookCalendar()
{
    // Counts every request, including one made while there is no main window to load the schedule.
    ++CalendarLoads;
    if (FormDialbeamMain)
        FormDialbeamMain->LoadOutlookSchedule(gTodayYear, gTodayMonth);
}

void TFormPopupSetting::btnDefaltMFClick()
{
    // Handles waiting events, such as repaints, before the folder picker is opened.
    QCoreApplication::processEvents();
    const std::optional<vplat::PimFolder> folder = PickOutlookFolder();
    // The empty result is tested first because reading the item type needs a folder. Either case
    // shows the message and leaves the stored folder id unchanged.
    if (!folder || folder->defaultItemType != vplat::PimItemType::Contact) {
        ShowMsg(GetText("error_not_contact_folder"), QString(), 2);
        return;
    }
    // The choice is stored at once and not with the other settings, so closing the window with
    // Cancel does not undo it.
    WriteSetting(QLatin1String(ipkts::DEFAULT_MFID), folder->entryId);
}
