// The dialing rules ("Dialing Rules"): the access codes, the own country
// and area codes, the filtering codes, the number put in for "=" and the
// pause of a "P", which the dial-string builder, the caller-name look-up
// and the call log read from the settings at each use.
#pragma once
#include "phone/UnitOptionForm.h"

class QCheckBox;
class QGroupBox;
class QLineEdit;

class TFormDialingRules : public TOptionForm {
    Q_OBJECT
public:
    TFormDialingRules();
    ~TFormDialingRules() override;

    QGroupBox* GroupBoxAccess = nullptr;
    QLabel* LabelCoAccessCode = nullptr;
    QLineEdit* EditCoAccessCode = nullptr;
    QLabel* LabelPBXAccessCode = nullptr;
    QLineEdit* EditPBXAccessCode = nullptr;
    QLabel* LabelIPAccessCode = nullptr;
    QLineEdit* EditIPAccessCode = nullptr;
    QLabel* LabelCountyCode = nullptr;
    QLineEdit* EditCountyCode = nullptr;
    QLabel* LabelAreaCode = nullptr;
    QLineEdit* EditAreaCode = nullptr;
    QLabel* LabelInternationalAC = nullptr;
    QLineEdit* EditInternationalAC = nullptr;
    QCheckBox* CheckBoxAreaDial = nullptr;
    QGroupBox* GroupBoxFiltering = nullptr;
    QLineEdit* EditFilteringCode1 = nullptr;
    QLineEdit* EditFilteringCode2 = nullptr;
    QLineEdit* EditFilteringCode3 = nullptr;
    QGroupBox* GroupBoxExtra = nullptr;
    QLineEdit* EditPrefixDialingNumber = nullptr;
    QGroupBox* GroupBoxPause = nullptr;
    QLineEdit* EditPauseTime = nullptr;
    TzwToolbarBtn* btnSave = nullptr;
    TzwToolbarBtn* btnCancel = nullptr;

    void ApplyLanguage() override;
    void FormShow();
    void btnSaveClick();

protected:
    void showEvent(QShowEvent* e) override;

private:
    void Build();
};

extern TFormDialingRules* FormDialingRules;
