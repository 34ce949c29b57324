// The station SMS and instant-message panel that slides out of the main
// window's left edge. Its SMS tab sends one text to a list of stations
// ("1001;1002", "*" for all); its IM tab is the chat with the PBX's
// instant-message service. A 10 ms timer moves it, one pixel faster each
// tick; it ends every slide beside or under the main window, and the
// panel is hidden whenever it is closed.
//
// The panel follows the main window (FormDialbeamMain) when there is one;
// without it (tests) it slides against its own starting place. UI thread.
#pragma once
#include "ui/LaterBuild.h"

#include <QPoint>
#include <QWidget>
#include <functional>

class QLineEdit;
class QPlainTextEdit;
class QTabWidget;
class TSessionTimer;
class TzwImageBtn;
class TzwToolbarBtn;

// A memo of the SMS windows: wrapped at its width (no horizontal scroll
// bar), in the skin's text font.
QPlainTextEdit* MakeMemo(QWidget* parent, const char* name, const QRect& r);
// A memo that takes at most max characters (typed or pasted); the text
// beyond is cut at once.
void SetMemoMaxLength(QPlainTextEdit* memo, int max);
int MemoMaxLength(const QPlainTextEdit* memo);
// Ctrl+Enter in memo runs send and is swallowed; a plain Enter breaks the line.
void OnCtrlEnter(QPlainTextEdit* memo, std::function<void()> send);

class TFormLeftSlider : public QWidget {
    Q_OBJECT
public:
    TFormLeftSlider();
    ~TFormLeftSlider() override;
    void EnsureBuilt() { fBuild.Run(); }

    QTabWidget* cxPageControlLeftSlider = nullptr;
    QWidget* cxTabSheetSMS = nullptr;
    QWidget* cxTabSheetIM = nullptr;
    QLineEdit* EditSMSTarget = nullptr;
    QPlainTextEdit* MemoSMSContent = nullptr;
    TzwToolbarBtn* btnSMSSend = nullptr;
    TzwImageBtn* btnSMSLists = nullptr;
    QPlainTextEdit* MemoIMDisplay = nullptr;
    QLineEdit* EditIMInput = nullptr;
    TzwToolbarBtn* btnIMSend = nullptr;
    TzwImageBtn* btnSMSFont = nullptr;
    TSessionTimer* TimerLeftSlider = nullptr;

    // The panel stands fully out; the ticks of the slide in progress.
    bool Opened = false;
    int SlideStep = 0;

    void ApplyLanguage();
    // System types 1, 4 and 6: no station picker and 80 characters; 5 and
    // 7: the picker and 100 characters; others leave the tab as it is.
    void AdaptToSystemType(int systemType);

    // The slide: opening from under the main window, closing back under it.
    void StartOpening();
    void StartClosing();
    void TimerLeftSliderTimer();

    void btnSMSSendClick();
    void btnIMSendClick();
    void btnSMSListsClick();
    void btnSMSFontClick();
    void ShowReceivedIM(const QString& number, const QString& text);

protected:
    void keyPressEvent(QKeyEvent* e) override;

private:
    void Build();
    // The main window's place, or the panel's own starting place without one.
    QPoint AnchorPos() const;
    void EndSlide();
    // The main window's slider-button action, which closes the panel.
    void CloseByMainWindow();
    QPoint m_anchor;
    ui::TLaterBuild fBuild;
};

extern TFormLeftSlider* FormLeftSlider;
// The program's one panel (made once; also installs the messaging services).
TFormLeftSlider* CreateFormLeftSlider();
