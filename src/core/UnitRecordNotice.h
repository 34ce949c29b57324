// The recording notice: a small skinned box that stays on top without
// blocking the program. The key-event entry shows it when it refuses a key
// because the PBX records another party's call at this station; the main
// window's SetCallControlsEnabled(true) closes it when that recording ends.
// One box, created on first use and reused: each notice replaces the texts
// of the one before. UI thread only.
#pragma once
#include <QDialog>
#include <QString>

class QLabel;
class QPushButton;
class TTitleBarDrag;
class TzwImageBtn;
class TzwToolbarBtn;

class TFormMessageDlgRecording : public QDialog {
public:
    explicit TFormMessageDlgRecording(QWidget* parent = nullptr);
    ~TFormMessageDlgRecording() override;

    // buttons: 0 OK alone, 1 or 2 OK and Cancel (another value keeps the
    // panels); picture: 0 information, 1 question, 2 warning (another value
    // keeps the picture). Shown without waiting.
    void ShowNotice(const QString& caption, const QString& text, int buttons, int picture);

    // Components (named as designed; tests find them by name).
    QLabel* ImageMain_top_left = nullptr;
    QLabel* ImageMain_top_center = nullptr;
    QLabel* ImageMain_top_right = nullptr;
    QLabel* ImageMain_left = nullptr;
    QLabel* ImageMain_right = nullptr;
    QLabel* ImageMain_bottom_left = nullptr;
    QLabel* ImageMain_bottom = nullptr;
    QLabel* ImageMain_bottom_right = nullptr;
    QLabel* LabelTitle = nullptr;
    TzwImageBtn* zwImageBtnClose = nullptr;
    QLabel* ImageShow = nullptr;
    QLabel* ImageInformation = nullptr;
    QLabel* ImageQuestion = nullptr;
    QLabel* ImageWarning = nullptr;
    QLabel* LabelDisplayText = nullptr;
    QLabel* ImageSP = nullptr;
    QWidget* PanelOK = nullptr;
    TzwToolbarBtn* btnOKOK = nullptr;
    QPushButton* btnOKOK_Normal = nullptr;
    QWidget* PanelOKCancel = nullptr;
    TzwToolbarBtn* BtnOKCancelOK = nullptr;
    TzwToolbarBtn* BtnOKCancelCancel = nullptr;
    QPushButton* BtnOKCancelOK_Normal = nullptr;
    QPushButton* BtnOKCancelCancel_Normal = nullptr;

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void FormShow();
    void FocusEntered(QObject* focusButton);
    void FocusLeft(QObject* focusButton);
};

extern TFormMessageDlgRecording* FormMessageDlgRecording;

// Shows the notice (creating the box on first use).
void ShowRecordNotice(const QString& caption, const QString& text, int buttons, int picture);
// Closes the notice when it is shown; nothing otherwise.
void CloseRecordNotice();
bool RecordNoticeShown();
