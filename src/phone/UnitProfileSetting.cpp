/*
 * Runs a modal dialog in which one log-in profile is entered or changed, and hands the input back
 * in Result without storing it itself. The caller sets NewProfile, and OldName for an edit, then
 * calls ResetFields or Fill, then ShowModal. OK copies the controls into Result and ends the
 * dialog with 1; the ways of cancelling meet in btnCancelClick and end it with 2. The controls may
 * be built later than the object, so methods that can run early call EnsureBuilt before they touch
 * one.
 */
#include "phone/UnitProfileSetting.h"

#include "core/UnitLanguage.h"
#include "phone/UnitNetSettingSimple.h"
#include "ui/zwImageBtn.h"
#include "ui/zwToolbarBtn.h"

#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>

TFormProfileSetting* FormProfileSetting = nullptr;

namespace {
constexpr int kFieldMax = 20;
} // namespace

TFormProfileSetting::TFormProfileSetting()
    : TOptionForm("FormProfileSetting", "TFormProfileSetting", {248, 219})
{
    setModal(true);
    FormProfileSetting = this;
    OnEscape = [this] { btnCancelClick(); };
    OnEnter = [this] { btnOKClick(); };
    // Build may run after the constructor has returned, so the control pointers can still be null
    // here.
    FinishFormLater([this] { Build(); });
}

void TFormProfileSetting::Build()
{
    // The label and edit pointers are taken by reference, so each call sets the members
    // themselves.
    auto row = [this](const char* labelName, QLabel*& label, const char* editName, QLineEdit*& edit, int y) {
        label = ui::MakeLabel(this, labelName, QString(), QRect(14, y, 88, 20));
        edit = ui::MakeEdit(this, editName, kFieldMax, QRect(104, y, 130, 20));
    };
    row("LabelProfileName", LabelProfileName, "EditProfileName", EditProfileName, 40);
    row("Label_userID", Label_userID, "Edit_UserID", Edit_UserID, 66);
    row("Label_pw", Label_pw, "Edit_Pw", Edit_Pw, 92);
    Edit_Pw->setEchoMode(QLineEdit::Password);
    radioLocal = ui::MakeRadio(this, "radioLocal", QString(), QRect(14, 118, 110, 20), skin::kInkOption);
    radioRemote = ui::MakeRadio(this, "radioRemote", QString(), QRect(126, 118, 110, 20), skin::kInkOption);
    radioLocal->setChecked(true);
    row("LabelSystemIPAddress", LabelSystemIPAddress, "EditSystemIP", EditSystemIP, 144);
    for (QLineEdit* e : {EditProfileName, Edit_UserID, EditSystemIP})
        RefuseFieldSeparator(e);
    btnOK = ui::MakeToolbarButton(this, "btnOK", QRect(44, 180, 75, 27));
    btnCancel = ui::MakeToolbarButton(this, "btnCancel", QRect(129, 180, 75, 27));
    btnOK->OnClick = [this] { btnOKClick(); };
    btnCancel->OnClick = [this] { btnCancelClick(); };
    zwImageBtnClose->OnClick = [this] { btnCancelClick(); };
}

TFormProfileSetting::~TFormProfileSetting()
{
    // A newer editor may have taken over the global pointer; only the one it still points to
    // clears it.
    if (FormProfileSetting == this)
        FormProfileSetting = nullptr;
}

void TFormProfileSetting::ApplyLanguage()
{
    LabelTitle->setText(GetText("net_profile_manager") + QStringLiteral(" - ")
                        + GetText(NewProfile ? "com_new" : "com_edit"));
    LabelProfileName->setText(GetText("net_profile_name"));
    Label_userID->setText(GetText("login_userid"));
    Label_pw->setText(GetText("login_userpw"));
    radioLocal->setText(GetText("net_local_mode"));
    radioRemote->setText(GetText("net_remote_mode"));
    LabelSystemIPAddress->setText(GetText("net_system_ip"));
    btnOK->SetCaption(GetText("com_btn_ok"));
    btnCancel->SetCaption(GetText("com_btn_cancel"));
}

void TFormProfileSetting::ResetFields()
{
    EnsureBuilt();
    EditProfileName->clear();
    Edit_UserID->clear();
    Edit_Pw->clear();
    radioLocal->setChecked(true);
    EditSystemIP->setText(QStringLiteral("0.0.0.0"));
}

// A mode other than exactly "LOCAL", an empty one included, selects Remote, and a later OK then
// returns "REMOTE".
void TFormProfileSetting::Fill(const TLoginProfile& p)
{
    EnsureBuilt();
    EditProfileName->setText(p.Name);
    Edit_UserID->setText(p.UserID);
    Edit_Pw->setText(p.Password);
    (p.Mode == QLatin1String("LOCAL") ? radioLocal : radioRemote)->setChecked(true);
    EditSystemIP->setText(p.SystemIP);
}

int TFormProfileSetting::ShowModal()
{
    EnsureBuilt();
    return exec();
}

void TFormProfileSetting::showEvent(QShowEvent* e)
{
    TOptionForm::showEvent(e);
    // The title says new or edit, which the caller set just before.
    ApplyLanguage();
    EditProfileName->setFocus();
}

// On a name clash the dialog stays open and Result keeps its former values. When editing, the
// profile's own name must pass although FindProfileSlot finds it: with OldName "Office", "Office"
// is accepted, while "Home" is refused if a profile has it. An empty name skips the lookup.
void TFormProfileSetting::btnOKClick()
{
    EnsureBuilt();
    const QString name = EditProfileName->text();
    // Two profiles of one name could not be told apart by those that look
    // profiles up by name (selection, delete, retry): edit refuses it too.
    const bool clash = !name.isEmpty() && (NewProfile || name != OldName) && FindProfileSlot(name) != 0;
    if (clash) {
        ShowMsg(GetText("net_profile_message02"), QString(), 2);
        return;
    }
    Result.Name = name;
    Result.Mode = radioLocal->isChecked() ? QStringLiteral("LOCAL") : QStringLiteral("REMOTE");
    Result.SystemIP = EditSystemIP->text();
    Result.UserID = Edit_UserID->text();
    Result.Password = Edit_Pw->text();
    // Result must be complete before this, since done ends exec and the caller reads it next.
    done(1);
}

void TFormProfileSetting::btnCancelClick()
{
    done(2);
}

// QDialog's own reject would end with 0; going through btnCancelClick keeps ShowModal's answer at
// 2.
void TFormProfileSetting::reject()
{
    btnCancelClick();
}
