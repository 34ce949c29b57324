// The profile editor ("Profile Manager - New" / "- Edit"): one log-in
// profile's name, user ID, password, mode and system IP, run modally by the
// network settings window. Its caller sets new or edit, fills the fields,
// runs it and reads the five results; a name another profile has is
// refused with the editor left open.
#pragma once
#include "phone/UnitOptionForm.h"

#include "core/UnitProfileStore.h"

class QLineEdit;
class QRadioButton;

class TFormProfileSetting : public TOptionForm {
    Q_OBJECT
public:
    TFormProfileSetting();
    ~TFormProfileSetting() override;

    QLabel* LabelProfileName = nullptr;
    QLineEdit* EditProfileName = nullptr;
    QLabel* Label_userID = nullptr;
    QLineEdit* Edit_UserID = nullptr;
    QLabel* Label_pw = nullptr;
    QLineEdit* Edit_Pw = nullptr;
    QRadioButton* radioLocal = nullptr;
    QRadioButton* radioRemote = nullptr;
    QLabel* LabelSystemIPAddress = nullptr;
    QLineEdit* EditSystemIP = nullptr;
    TzwToolbarBtn* btnOK = nullptr;
    TzwToolbarBtn* btnCancel = nullptr;

    // New (true) or edit; the name the edited profile had.
    bool NewProfile = true;
    QString OldName;
    // The results, read by the caller after an OK.
    TLoginProfile Result;

    // The fields for a new profile: empty, Local, system IP "0.0.0.0".
    void ResetFields();
    void Fill(const TLoginProfile& profile);
    // 1 OK, 2 Cancel or the close button.
    int ShowModal();

    void ApplyLanguage() override;
    void btnOKClick();
    void btnCancelClick();

protected:
    void showEvent(QShowEvent* e) override;
    void reject() override;

private:
    void Build();
};

extern TFormProfileSetting* FormProfileSetting;
