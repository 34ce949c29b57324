// The pop-up options ("Popup Setting"): when the program's call pop-up
// shows and in which style, the Outlook contact pop-up and its folder, and
// the use of Outlook mail and calendar. Created at start-up, when it writes
// the missing defaults, so every reader finds its key set from the first
// run.
#pragma once
#include "phone/UnitOptionForm.h"

#include <utility>
#include <vector>

class QAbstractButton;
class QCheckBox;
class QGroupBox;
class QRadioButton;

// The defaults written when missing: "POPUPSIMPLE", "POPUPSIMPLE_SIMPLE",
// "POPUPRINGING" "TRUE"; "POPUPSIMPLE_GRAPHIC", "POPUPSIMPLE_MULTI" "FALSE".
void WritePopupDefaults();

class TFormPopupSetting : public TOptionForm {
    Q_OBJECT
public:
    TFormPopupSetting();
    ~TFormPopupSetting() override;

    QGroupBox* GroupBoxPopupWindow = nullptr;
    QCheckBox* CheckBoxUseOwnPopup = nullptr;
    QRadioButton* RadioSimple = nullptr;
    QRadioButton* RadioGraphic = nullptr;
    QRadioButton* RadioMultiCall = nullptr;
    QGroupBox* GroupBoxOutlookPopup = nullptr;
    QCheckBox* CheckBoxUseOutlookPopup = nullptr;
    QCheckBox* CheckBoxInternalOutlook = nullptr;
    TzwImageBtn* btnDefaltMF = nullptr;
    QLabel* LabelSetFolder = nullptr;
    QGroupBox* GroupBoxPopupTime = nullptr;
    QCheckBox* CheckBoxTimeRinging = nullptr;
    QCheckBox* CheckBoxTimeRingback = nullptr;
    QCheckBox* CheckBoxUseOutlook = nullptr;
    TzwToolbarBtn* btnSave = nullptr;
    TzwToolbarBtn* btnCancel = nullptr;

    // Outlook use was on when the window was last shown.
    bool OutlookOnAtShow = false;
    // Calendar loads asked for so far (the start-up's and OK's).
    int CalendarLoads = 0;

    void ApplyLanguage() override;
    void FormShow();
    void btnSaveClick();
    void btnDefaltMFClick();

protected:
    void showEvent(QShowEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void Build();
    // The switches with their keys, in the order OK writes them.
    std::vector<std::pair<const char*, QAbstractButton*>> Switches() const;
    // The calendar of the month the main window shows, loaded from Outlook.
    void LoadOutlookCalendar();
};

extern TFormPopupSetting* FormPopupSetting;
