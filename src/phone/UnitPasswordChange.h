// The password change ("Change Password"): checks the current log-in
// password here, then asks the PBX to change it; the PBX's answer is told
// by the terminal, which then makes the new password the log-in one.
#pragma once
#include "phone/UnitOptionForm.h"

class QLineEdit;

class TFormPasswordChange : public TOptionForm {
    Q_OBJECT
public:
    TFormPasswordChange();
    ~TFormPasswordChange() override;

    QLabel* LabelCurPassword = nullptr;
    QLineEdit* EditCurrentPW = nullptr;
    QLabel* LabelNewPassword = nullptr;
    QLineEdit* EditNewPW = nullptr;
    QLabel* LabelNewPasswordConfirm = nullptr;
    QLineEdit* EditConfirmNewPW = nullptr;
    TzwToolbarBtn* btnOK = nullptr;
    TzwToolbarBtn* btnCancel = nullptr;

    void ApplyLanguage() override;
    void FormShow();
    void btnOKClick();

protected:
    void showEvent(QShowEvent* e) override;
};

extern TFormPasswordChange* FormPasswordChange;
