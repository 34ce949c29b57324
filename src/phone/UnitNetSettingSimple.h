// The network settings ("Network Setting"): how the softphone reaches the
// PBX before the first log-in (system IP, local or remote mode, network
// adapter, user ID and password) and the ten log-in profiles, which the
// profile editor adds and edits. The log-in page's network button shows and
// hides it under itself.
#pragma once
#include "phone/UnitOptionForm.h"

#include "core/UnitProfileStore.h"

class QComboBox;
class QLineEdit;
class QRadioButton;
class TFormProfileSetting;

// The profile part both network windows show: the profile list, the log-in
// fields and the mode, filled by the same rules.
struct TProfileFields {
    QComboBox* Profiles = nullptr;
    QLineEdit* UserID = nullptr;
    QLineEdit* Password = nullptr;
    QRadioButton* Local = nullptr;
    QRadioButton* Remote = nullptr;
    QLineEdit* SystemIP = nullptr;

    // The list in slot order with the current profile selected (none: no
    // selection); the current profile's mode and address are applied.
    // Returns what was read. The caller holds its loading flag meanwhile.
    TProfileListing Fill();
    // A chosen profile's values in the fields ("LOCAL" checks Local).
    void Show(const TLoginProfile& profile);
    // The profile the fields describe under the selected profile's name.
    TLoginProfile Compose(const QString& systemIp) const;
    QString Mode() const;
};

// Edits in which a "#" would shift the later fields of a profile refuse it.
void RefuseFieldSeparator(QLineEdit* edit);

class TFormNetSettingSimple : public TOptionForm {
    Q_OBJECT
public:
    TFormNetSettingSimple();
    ~TFormNetSettingSimple() override;

    QLabel* LabelProfile = nullptr;
    QComboBox* cxComboboxProfile = nullptr;
    TzwImageBtn* btnSetting_New = nullptr;
    TzwImageBtn* btnSetting_Edit = nullptr;
    TzwImageBtn* btnSetting_Del = nullptr;
    QLabel* Label_userID = nullptr;
    QLineEdit* Edit_UserID = nullptr;
    QLabel* Label_pw = nullptr;
    QLineEdit* Edit_Pw = nullptr;
    QRadioButton* radioLocal = nullptr;
    QRadioButton* radioRemote = nullptr;
    QLabel* LabelSystemIPAddress = nullptr;
    QLineEdit* EditSystemIP = nullptr;
    QLabel* LabelYourCurIP = nullptr;
    QLabel* LabelYourCurIPReal = nullptr;
    QLabel* LabelYourCurMac = nullptr;
    QLabel* LabelYourCurMacReal = nullptr;
    QLabel* LabelSelectNetworkAdt = nullptr;
    QComboBox* ComboBoxMacAddrList = nullptr;
    TzwToolbarBtn* btnOK = nullptr;
    TzwToolbarBtn* btnCancel = nullptr;
    QPushButton* ButtonOK = nullptr;
    QPushButton* ButtonCancel = nullptr;
    QWidget* PanelFocus = nullptr;

    void ApplyLanguage() override;
    void LoadProfiles();
    void FormShow();
    void btnOKClick();
    void btnCancelClick();
    void cxComboboxProfilePropertiesChange();
    void btnSetting_NewClick();
    void btnSetting_EditClick();
    void btnSetting_DelClick();
    void ComboBoxMacAddrListChange();

    bool Loading() const { return m_loading; }

protected:
    void showEvent(QShowEvent* e) override;
    void hideEvent(QHideEvent* e) override;

private:
    TProfileFields Fields();
    // The editor (made when start-up did not), placed over this window.
    TFormProfileSetting* Editor();
    // Runs it modally; false on Cancel.
    bool RunProfileEditor(TFormProfileSetting* editor);
    void Build();

    bool m_loading = false;
};

extern TFormNetSettingSimple* FormNetSettingSimple;

// A new network adapter takes a new run: the window goes, the main window
// hides, the session logs out and the main window closes by a queued call
// (no handler pumps events), which ends the program.
void EndProgramForAdapterChange(QWidget* window);

// The main window's network-setting button: shows the window right-aligned
// under the button with the button held pressed, or hides it when shown.
void ToggleNetSettingUnder(TzwToolbarBtn* button);
