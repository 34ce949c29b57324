/*
 * Turns the choices of the forwarding window into a row of terminal keys and sends them one by
 * one. ForwardKeySequence builds the whole row without touching the window, then btnOKClick checks
 * the input and hands each key to the sender its flags call for. ForwardType carries the chosen
 * type from the radio buttons' click handlers to that step. The order of the keys is what tells a
 * set from a clear, so a key added or moved in the sequence changes the request.
 */
#include "phone/UnitForwardSetting.h"

#include "core/UnitBtnEvent.h"
#include "core/UnitDialRules.h"
#include "core/UnitGlobals.h"
#include "core/UnitLanguage.h"
#include "ui/zwImageBtn.h"
#include "ui/zwToolbarBtn.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>

TFormForwardSetting* FormForwardSetting = nullptr;

namespace {

constexpr uint8_t kKeyDigit0 = 25;
constexpr uint8_t kKeyPound = 27;
// A forward type n is keyed as the digit n (16 is "1").
constexpr uint8_t kForwardTypeBase = 15;

// Adds one key per character of what ApplyDialingRules returns, not of the typed text; an empty
// result adds none. The secret flag goes on each key, so a password never falls back to the plain
// sender.
void AppendText(std::vector<TForwardKey>& keys, const QString& text, bool secret)
{
    for (QChar c : ApplyDialingRules(text))
        keys.push_back({CharToKeyCode(c), false, secret});
}

} // namespace

std::vector<TForwardKey> ForwardKeySequence(bool clear, bool remote, const QString& password, int type,
                                            bool speed, const QString& number)
{
    std::vector<TForwardKey> keys;
    // A set queues the speaker key; a clear presses it directly, like the keys after it.
    keys.push_back({kKeySpeaker, !clear, false});
    keys.push_back({kKeyForward, false, false});
    if (remote) {
        keys.push_back({kKeyDigit0, false, false});
        AppendText(keys, password, true);
    }
    // A type outside 1..4 ends here as well, so the addition below only yields the codes 16..19.
    if (clear || type < 1 || type > 4) {
        keys.push_back({kKeyPound, false, false});
        return keys;
    }
    // Type 2 gives 15 + 2 = 17, the digit 2. A local set of type 2 without speed is therefore
    // speaker, forward, 17 and then the keys of the number.
    keys.push_back({uint8_t(kForwardTypeBase + type), false, false});
    if (speed)
        keys.push_back({kKeySpeed, false, false});
    AppendText(keys, number, false);
    return keys;
}

TFormForwardSetting::TFormForwardSetting()
    : TOptionForm("FormForwardSetting", "TFormForwardSetting", {258, 247})
{
    FormForwardSetting = this;
    FinishFormLater([this] { Build(); });
}

void TFormForwardSetting::Build()
{
    cxChkRemote = ui::MakeCheck(this, "cxChkRemote", QString(), QRect(14, 36, 102, 20));
    cxChkSpd = ui::MakeCheck(this, "cxChkSpd", QString(), QRect(118, 36, 134, 20));
    auto radio = [this](const char* name, int tag, const QRect& r) {
        QRadioButton* b = ui::MakeRadio(this, name, QString(), r, skin::kInkOption);
        b->setProperty("Tag", tag);
        // The clear button has tag 0 and leaves ForwardType alone: an earlier choice survives and
        // is ignored while clear is checked.
        if (tag > 0)
            connect(b, &QRadioButton::clicked, this, [this, tag] { ForwardType = tag; });
        return b;
    };
    cxRadioUncon = radio("cxRadioUncon", 1, QRect(14, 62, 102, 20));
    cxRadioBusy = radio("cxRadioBusy", 2, QRect(118, 62, 134, 20));
    cxRadioNoAns = radio("cxRadioNoAns", 3, QRect(14, 84, 102, 20));
    cxRadioBusyNoAns = radio("cxRadioBusyNoAns", 4, QRect(118, 84, 134, 20));
    cxRadioClear = radio("cxRadioClear", 0, QRect(14, 106, 230, 20));
    // Matches ForwardType 0: the user has to click a type button, which fills in the type, before
    // a set can be sent.
    cxRadioClear->setChecked(true);
    LabelPWD = ui::MakeLabel(this, "LabelPWD", QString(), QRect(14, 136, 100, 20));
    EditPwd = ui::MakeEdit(this, "EditPwd", 12, QRect(116, 136, 128, 20));
    EditPwd->setEchoMode(QLineEdit::Password);
    LabelNumber = ui::MakeLabel(this, "LabelNumber", QString(), QRect(14, 162, 230, 16));
    EditNumber = ui::MakeEdit(this, "EditNumber", 25, QRect(14, 180, 230, 20));
    btnOK = ui::MakeToolbarButton(this, "btnOK", QRect(46, 212, 80, 27));
    btnClose = ui::MakeToolbarButton(this, "btnClose", QRect(132, 212, 80, 27));
    btnOK->OnClick = [this] { btnOKClick(); };
    btnClose->OnClick = [this] { close(); };
    zwImageBtnClose->OnClick = [this] { close(); };
}

TFormForwardSetting::~TFormForwardSetting()
{
    if (FormForwardSetting == this)
        FormForwardSetting = nullptr;
}

void TFormForwardSetting::ApplyLanguage()
{
    LabelTitle->setText(GetText("menu_tools_forward"));
    cxChkRemote->setText(GetText("net_remote_mode"));
    cxChkSpd->setText(GetText("ipphone_speed"));
    cxRadioUncon->setText(GetText("forward_uncondition"));
    cxRadioBusy->setText(GetText("forward_busy"));
    cxRadioNoAns->setText(GetText("forward_noanswer"));
    cxRadioBusyNoAns->setText(GetText("forward_busynoanswer"));
    cxRadioClear->setText(GetText("forward_clear"));
    LabelPWD->setText(GetText("login_userpw"));
    LabelNumber->setText(GetText("forward_stahuntspd"));
    btnOK->SetCaption(GetText("com_btn_ok"));
    btnClose->SetCaption(GetText("com_btn_close"));
}

void TFormForwardSetting::btnOKClick()
{
    EnsureBuilt();
    // A call is up: the keys would act on the call.
    if (gSpeakerOn)
        return;
    const bool clear = cxRadioClear->isChecked();
    const bool remote = cxChkRemote->isChecked();
    // Only a set is checked. The first empty field gets the focus and no key goes out, so the PBX
    // is not left with half a sequence.
    if (!clear) {
        if (remote && EditPwd->text().isEmpty()) {
            EditPwd->setFocus();
            return;
        }
        if (EditNumber->text().isEmpty()) {
            EditNumber->setFocus();
            return;
        }
    }
    for (const TForwardKey& k : ForwardKeySequence(clear, remote, EditPwd->text(), ForwardType,
                                                   cxChkSpd->isChecked(), EditNumber->text())) {
        if (k.Secret)
            SendSecretKeyEvent(k.Code, 1);
        else if (k.Queued)
            SendKeyEvent(kBtnModeKey, k.Code, QString(), 0, kBtnKindQueuedSpeaker);
        else
            SendKeyEvent(kBtnModeKey, k.Code, QString(), 1);
    }
    // After a clear the window stays open, ready for another request.
    if (!clear)
        close();
}
