// The program's own message box in the skin: a title, a line or two of
// text, an icon and either OK alone or an OK/Cancel or Yes/No pair. Modal
// for questions (the caller waits for 1 or 2), modeless for notices. Each
// box is created for one use and frees itself when it closes.
#pragma once
#include <QDialog>
#include <QString>
#include <functional>

class QLabel;
class QPushButton;
class TzwImageBtn;
class TzwToolbarBtn;

class TFormMessageDlg : public QDialog {
    Q_OBJECT
public:
    explicit TFormMessageDlg(QWidget* parent = nullptr);
    ~TFormMessageDlg() override;

    // Fills and shows the box. icon: 0 information, 1 question, 2 warning
    // (another value keeps the designed picture); buttons: 0 OK, 1 OK and
    // Cancel, 2 Yes and No (another value changes neither panel); action 1:
    // OK also opens the fixed-line SMS window on its received page.
    // Modal: waits and returns 1 for OK or Yes, 2 for Cancel, No, the close
    // button or Esc; the box is freed before this returns. Not modal: shows
    // the box and returns 0 at once.
    int ExecuteMessageDlg(const QString& title, const QString& text, int icon, int buttons, bool modal,
                          int action);

    // State kept by the window.
    int Buttons = 0;
    bool Modal = false;
    int Action = 0;

    // Components (named as in the window's design; tests find them by name).
    QLabel* ImageMain_top_left = nullptr;
    QLabel* ImageMain_top_center = nullptr;
    QLabel* ImageMain_top_right = nullptr;
    QLabel* ImageMain_left = nullptr;
    QLabel* ImageMain_right = nullptr;
    QLabel* ImageMain_bottom = nullptr;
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
    QWidget* Panel1 = nullptr;
    QWidget* PanelOKCancel = nullptr;
    TzwToolbarBtn* BtnOKCancelOK = nullptr;
    TzwToolbarBtn* BtnOKCancelCancel = nullptr;
    QPushButton* BtnOKCancelOK_Normal = nullptr;
    QPushButton* BtnOKCancelCancel_Normal = nullptr;
    QWidget* Panel2 = nullptr;

    // Handlers (the skinned button and its focus button share each one).
    void FormShow();
    void btnOKOKClick();
    void BtnOKCancelOKClick();
    void BtnOKCancelCancelClick();
    void zwImageBtnCloseClick();

public slots:
    // Esc, the close button and a window-manager close all answer 2.
    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Modal: ends with the result; modeless: closes (and so frees) the box.
    void Answer(int result);
    void EscapePressed();
    void FocusEntered(QObject* focusButton);
    void FocusLeft(QObject* focusButton);
};

// The newest message box (nullptr once it is freed).
extern TFormMessageDlg* FormMessageDlg;

// Creates a new box into FormMessageDlg (the form's create call).
TFormMessageDlg* CreateFormMessageDlg();

// Opens the fixed-line SMS window on its received-messages page; set by
// that window. Unset: OK on an action-1 box does nothing more.
extern std::function<void()> gShowFixedSmsReceivePage;
