// The desktop dialer: a small floating, shaped window of the favourites,
// translucent while the cursor is not over it. A row dials, transfers or
// presses the speaker key from its menu; a number typed in its box dials
// on Enter. Its place and its stay-on-top switch are kept in the user
// options ("CallAssistance2_x", "_y", "_top").
//
// Threads: UI thread only.
#pragma once
#include <QString>
#include <QWidget>

#include "ui/LaterBuild.h"

class QAction;
class QLabel;
class QLineEdit;
class QMenu;
class QTimer;
class QTreeWidget;
class TTitleBarDrag;

class TFormDesktopShortCut : public QWidget {
    Q_OBJECT
public:
    explicit TFormDesktopShortCut(QWidget* parent = nullptr);
    ~TFormDesktopShortCut() override;
    // The controls, built later when the start-up made the window.
    void EnsureBuilt() { fBuild.Run(); }

    void ApplyLanguage();
    void InitDesktopList();
    // The favourites with a name and a number, one row each.
    void LoadDesktopList();
    void AddDesktopItem(const QString& name, const QString& number);
    // The selected row's number; empty without one.
    QString SelectedNumber() const;
    void TimerVisibleCheckTimer();
    bool IsCursorOverWindow() const;
    void menu_make_callClick();
    void menu_transferClick(int kind);
    void menu_stay_on_topClick();

    QLabel* ImageBg = nullptr;
    QLineEdit* EditInput = nullptr;
    QTreeWidget* ListViewDesktopList = nullptr;
    QTimer* TimerVisibleCheck = nullptr;
    QMenu* PopupMenuDesktopShortCut = nullptr;
    QAction* menu_make_call = nullptr;
    QAction* menu_transfer_screen = nullptr;
    QAction* menu_transfer_unscreen = nullptr;
    QAction* menu_speaker_button = nullptr;
    QAction* menu_stay_on_top = nullptr;
    QAction* menu_reload = nullptr;
    QAction* menu_close = nullptr;
    QAction* menu_insert = nullptr;
    QAction* menu_delete = nullptr;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Build();
    void SavePlace();
    TTitleBarDrag* m_drag = nullptr;
    bool m_placed = false;          // shown once: its place came from the options
    mutable ui::TLaterBuild fBuild; // SelectedNumber() reads the controls
};

extern TFormDesktopShortCut* FormDesktopShortCut;
TFormDesktopShortCut* CreateFormDesktopShortCut();

// The dialer's opacity: opaque with the cursor over it, else alpha 150.
constexpr double kDialerTranslucent = 150 / 255.0;
