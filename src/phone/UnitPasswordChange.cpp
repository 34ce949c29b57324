/*
 * Lets the user replace the log-in password: it compares the typed current password with
 * gLoginPassword, checks that the two new entries agree, and hands the old and new passwords to
 * SendPasswordChange. The constructor builds the rows and buttons and ends with FinishForm, which
 * sets the captions through ApplyLanguage. At each show the window is centred and its fields are
 * emptied. A failed check leaves it open for another try; sending the request closes it.
 */
#include "phone/UnitPasswordChange.h"

#include "core/UnitGlobals.h"
#include "core/UnitLanguage.h"
#include "core/UnitRequests.h"
#include "ui/zwImageBtn.h"
#include "ui/zwToolbarBtn.h"

#include <QLabel>
#include <QLineEdit>

TFormPasswordChange* FormPasswordChange = nullptr;

namespace {
constexpr int kPasswordMax = 12;
// What the log-in password holds before the first log-in.
constexpr char kNoLoginYet[] = "-1";
} // namespace

TFormPasswordChange::TFormPasswordChange()
    : TOptionForm("FormPasswordChange", "TFormPasswordChange", {297, 161}, true)
{
    // The label spans x 14 to 154 and the edit starts at 156, so 2 pixels part the columns. The
    // pointers come by reference so that the members themselves are set.
    auto row = [this](const char* labelName, QLabel*& label, const char* editName, QLineEdit*& edit, int y) {
        label = ui::MakeLabel(this, labelName, QString(), QRect(14, y, 140, 20));
        edit = ui::MakeEdit(this, editName, kPasswordMax, QRect(156, y, 127, 20));
        edit->setEchoMode(QLineEdit::Password);
    };
    row("LabelCurPassword", LabelCurPassword, "EditCurrentPW", EditCurrentPW, 38);
    row("LabelNewPassword", LabelNewPassword, "EditNewPW", EditNewPW, 64);
    row("LabelNewPasswordConfirm", LabelNewPasswordConfirm, "EditConfirmNewPW", EditConfirmNewPW, 90);
    btnOK = ui::MakeToolbarButton(this, "btnOK", QRect(64, 124, 80, 27));
    btnCancel = ui::MakeToolbarButton(this, "btnCancel", QRect(153, 124, 80, 27));
    btnOK->OnClick = [this] { btnOKClick(); };
    btnCancel->OnClick = [this] { close(); };
    zwImageBtnClose->OnClick = [this] { close(); };
    FormPasswordChange = this;
    // ApplyLanguage uses the labels and both buttons without a null check, so this call must stay
    // after they are made.
    FinishForm();
}

TFormPasswordChange::~TFormPasswordChange()
{
    // Cleared only while it still points here, so destroying an older window does not drop a newer
    // one's pointer.
    if (FormPasswordChange == this)
        FormPasswordChange = nullptr;
}

void TFormPasswordChange::ApplyLanguage()
{
    LabelTitle->setText(GetText("menu_file_chg_password"));
    LabelCurPassword->setText(GetText("pw_current_password"));
    LabelNewPassword->setText(GetText("pw_new_password"));
    LabelNewPasswordConfirm->setText(GetText("pw_confirm_new_password"));
    btnOK->SetCaption(GetText("com_btn_ok"));
    btnCancel->SetCaption(GetText("com_btn_cancel"));
}

void TFormPasswordChange::showEvent(QShowEvent* e)
{
    TOptionForm::showEvent(e);
    ui::CentreOnMainWindow(this);
    FormShow();
}

void TFormPasswordChange::FormShow()
{
    EditCurrentPW->clear();
    EditNewPW->clear();
    EditConfirmNewPW->clear();
    EditCurrentPW->setFocus();
}

void TFormPasswordChange::btnOKClick()
{
    // Before the first log-in there is no current password to change; the
    // placeholder must not pass for one.
    if (gLoginPassword == QLatin1String(kNoLoginYet) || EditCurrentPW->text() != gLoginPassword) {
        ShowMsg(GetText("pw_message01"), QString(), 2);
        return;
    }
    if (EditNewPW->text() != EditConfirmNewPW->text()) {
        ShowMsg(GetText("pw_message02"), QString(), 2);
        return;
    }
    // The first check has shown that gLoginPassword equals the typed current password; this window
    // leaves the variable as it is.
    SendPasswordChange(gLoginPassword, EditNewPW->text());
    close();
}
