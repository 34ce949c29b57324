// The connection dialog ("System Connection"): a new registration while the
// program runs, to a PBX address (Retry) or by the multicast group without
// one (Multicast), with a chosen log-in profile, mode, user ID and
// password; a change of network adapter here ends the program. The main
// menu shows it, and so does the registration timer when its attempts got
// no answer.
#pragma once
#include "phone/UnitOptionForm.h"

class QComboBox;
class QLineEdit;
class QRadioButton;
struct TProfileFields;

class TFormNetConnection : public TOptionForm {
    Q_OBJECT
public:
    TFormNetConnection();
    ~TFormNetConnection() override;

    TzwImageBtn* zwBtnClose = nullptr;
    TzwToolbarBtn* btnClose = nullptr;
    QLabel* LabelProfile = nullptr;
    QComboBox* cxComboboxProfile = nullptr;
    QLabel* Label_userID = nullptr;
    QLineEdit* Edit_UserID = nullptr;
    QLabel* Label_pw = nullptr;
    QLineEdit* Edit_Pw = nullptr;
    QRadioButton* radioLocal = nullptr;
    QRadioButton* radioRemote = nullptr;
    QLabel* LabelCurrentSystemIP = nullptr;
    QLineEdit* EditCurrentSystemIP = nullptr;
    QLabel* LabelYourCurIP = nullptr;
    QLabel* LabelYourCurIPReal = nullptr;
    QLabel* LabelYourCurMac = nullptr;
    QLabel* LabelYourCurMacReal = nullptr;
    QLabel* LabelSelectNetworkAdt = nullptr;
    QComboBox* ComboBoxMacAddrList = nullptr;
    TzwToolbarBtn* btnMultiCast = nullptr;
    TzwToolbarBtn* btnRetry = nullptr;

    void ApplyLanguage() override;
    void FormShow();
    void LoadProfiles();
    void cxComboboxProfilePropertiesChange();
    void btnRetryClick();
    void btnMultiCastClick();
    // The user chose another adapter in the list.
    void ComboBoxMacAddrListChange();
    void btnCloseClick();

    bool Loading() const { return m_loading; }

protected:
    void showEvent(QShowEvent* e) override;

private:
    TProfileFields Fields();
    // The log-in fields become the log-in values (when a user ID is typed).
    void Build();
    void TakeLoginFields();
    // Selects the adapter in use in the list.
    void SelectAdapterInUse();

    bool m_loading = false;
};

extern TFormNetConnection* FormNetConnection;

// Shows the dialog unless it is shown already (the registration timer's
// no-answer path).
void ShowNetConnectionUnlessVisible();
