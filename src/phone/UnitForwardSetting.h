// Call forwarding ("Forward"): sets or clears the station's forwarding on
// the PBX by pressing the terminal's keys in a fixed order through the key
// queue; nothing is stored. With "remote" the station password is keyed
// too, as keys marked secret.
#pragma once
#include "phone/UnitOptionForm.h"

#include <QString>
#include <cstdint>
#include <vector>

class QCheckBox;
class QLineEdit;
class QRadioButton;

// One key of a forward sequence.
struct TForwardKey {
    uint8_t Code = 0;
    bool Queued = false; // the speaker key queued behind earlier keys, without a tone
    bool Secret = false; // a key of the password
    bool operator==(const TForwardKey&) const = default;
};

// The keys of a clear (type ignored) or of a set of type 1..4 (0: none
// chosen yet); password and number as typed, keyed through the dialing
// rules. The callers check the password and the number first.
std::vector<TForwardKey> ForwardKeySequence(bool clear, bool remote, const QString& password, int type,
                                            bool speed, const QString& number);

class TFormForwardSetting : public TOptionForm {
    Q_OBJECT
public:
    TFormForwardSetting();
    ~TFormForwardSetting() override;

    QCheckBox* cxChkRemote = nullptr;
    QCheckBox* cxChkSpd = nullptr;
    QRadioButton* cxRadioUncon = nullptr;
    QRadioButton* cxRadioBusy = nullptr;
    QRadioButton* cxRadioNoAns = nullptr;
    QRadioButton* cxRadioBusyNoAns = nullptr;
    QRadioButton* cxRadioClear = nullptr;
    QLabel* LabelPWD = nullptr;
    QLineEdit* EditPwd = nullptr;
    QLabel* LabelNumber = nullptr;
    QLineEdit* EditNumber = nullptr;
    TzwToolbarBtn* btnOK = nullptr;
    TzwToolbarBtn* btnClose = nullptr;

    // The tag of the last type button clicked (1..4), 0 until one is.
    int ForwardType = 0;

    void ApplyLanguage() override;
    void btnOKClick();

protected:
    // The window takes no keys (Esc included).
    bool FormKeyPress(QKeyEvent*) override { return false; }

private:
    void Build();
};

extern TFormForwardSetting* FormForwardSetting;
