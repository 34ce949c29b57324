// The main window: a borderless skinned window that shows the log-in page
// and, once logged in, the telephone. This unit holds its creation, first
// showing, closing, its two page layouts, the title-bar drag and the
// window-layout keys of the main window and its three child windows.
#pragma once
#include "media/MP3Plyr.h"
#include <QList>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QWidget>
#include <cstdint>

class QAction;
class QCheckBox;
class QLabel;
class QLineEdit;
class QMenu;
class QMenuBar;
class QStackedWidget;
class QSystemTrayIcon;
class QTimer;
class TTitleBarDrag;
class TzwImageBtn;
class TzwToolbarBtn;

// The remembered place of a child window (on-screen phone, tool window,
// flex-button window). The main window keeps these records so the layout
// keys survive a run in which the child window never opens; a child window
// binds itself with BindLayoutChild and then its real place is used.
struct TChildLayout {
    int RememberedLeft = 0; // 0: not placed yet (shown beside the main window)
    int RememberedTop = 0;
    int RememberedWidth = 423; // client size (tool window, flex buttons)
    int RememberedHeight = 306;
    bool PositionNoted = false; // on-screen phone and flex buttons: shown after log-in
    bool WindowShown = false;   // tool window: shown after log-in
    int CurrentTabTag = 1;      // tool window: its page
    QPointer<QWidget> Window;   // the child window, once it exists
};

// The main window's client sizes.
constexpr int kMainClientWidth = 423;
constexpr int kMainClientHeight = 306;
constexpr int kLoginClientHeight = 200;
constexpr int kBottomToolbarHeight = 34;

// Default place of the main window on a screen of the given size:
// x = (w - 423) / 2, y = (h - 306) / 2 - 150, rounded toward zero.
QPoint DefaultMainPlace(const QSize& screenSize);

// A layout value as a number; `def` when it is empty or not a number.
int LayoutNumber(const QString& raw, int def);

// Where a window of rectangle `wanted` goes so that it can be reached: the
// place itself when enough of the window lies on one of `screens`, else the
// place moved into the screen nearest to it. An empty screen list keeps it.
QPoint PlaceOnScreens(const QRect& wanted, const QList<QRect>& screens);
// The same against the available areas of the machine's screens.
QPoint PlaceOnScreens(const QRect& wanted);

class TFormDialbeamMain : public QWidget {
    Q_OBJECT
public:
    explicit TFormDialbeamMain(QWidget* parent = nullptr);
    ~TFormDialbeamMain() override;

    // The MP3 player of ring and tone files; a ring that ends normally
    // starts again, so it repeats until stopped.
    mp3::TMP3Player* MP3Player1 = nullptr;
    void MP3Player1EndPlay(mp3::TMP3EndPlayReason reason);
    // Stops and closes an open file; with play, opens file and plays it
    // from the start when the player can play.
    void PlayMp3RingFile(bool play, const QString& file);

    // --- controls ---------------------------------------------------------
    QStackedWidget* cxPageControlMain = nullptr;
    QWidget* cxTabSheetBeforeLogin = nullptr;
    QWidget* cxTabSheetAfterLogin = nullptr;

    // Log-in page.
    QLabel* ImageMain_top_center = nullptr;
    QLabel* LabelBeforLoginTitle = nullptr;
    QLabel* ImageIcon_orbex = nullptr;
    TzwImageBtn* zwImageBtnMainMin = nullptr;
    TzwImageBtn* zwImageBtnMainClose = nullptr;
    QLabel* LabelUserID = nullptr;
    QLabel* LabelUserPW = nullptr;
    QLineEdit* cxTextEditUserID = nullptr;
    QLineEdit* cxTextEditPW = nullptr;
    QLineEdit* cxTextEditNumber = nullptr;
    QLabel* StaticTextNumber = nullptr;
    QLabel* ImageLogin_arrow3 = nullptr;
    QCheckBox* cxCheckBoxUserID = nullptr;
    QCheckBox* cxCheckBoxPW = nullptr;
    QCheckBox* cxCheckBoxAutoLogin = nullptr;
    QCheckBox* cxCheckBoxTrayStart = nullptr;
    QCheckBox* cxCheckBoxRegWithNumber = nullptr;
    TzwToolbarBtn* zwToolbarBtnLogIn = nullptr;
    TzwToolbarBtn* zwToolbarBtnNetSetting = nullptr;

    // Telephone page: its frame; the call panel fills the rest. Built at its
    // first showing (EnsureAfterLoginPage); null until then.
    QLabel* ImageMain_top_center1 = nullptr;
    QLabel* LabelTitle = nullptr;
    QLabel* ImageIcon_orbex1 = nullptr;
    TzwImageBtn* zwImageBtnMainMin1 = nullptr;
    TzwImageBtn* zwImageBtnMainClose1 = nullptr;
    QMenuBar* dxBarDockControl = nullptr;
    QWidget* PanelBottomToolbar = nullptr;
    // The LCD panel's station label and the log-out action label (Tag 1).
    QLabel* LabelMyNumber = nullptr;
    QLabel* cxLabelLogOut = nullptr;

    // Menus (with the telephone page) and their actions (from creation).
    QMenu* dxBarSubItemFile = nullptr;
    QMenu* dxBarSubItemSetting = nullptr;
    QMenu* dxBarSubItemLang = nullptr;
    QMenu* dxBarSubItemCallLogOnOff = nullptr;
    QMenu* dxBarSubItemWinOption = nullptr;
    QMenu* dxBarSubItemView = nullptr;
    QAction* dxBarEnglish = nullptr;
    QAction* dxBarLocalLang = nullptr;
    QAction* dxBarCallLogOn = nullptr;
    QAction* dxBarCallLogOff = nullptr;
    QAction* dxBarButtonMoveChild = nullptr;
    QAction* dxBarButtonDefaultPos = nullptr;
    QAction* dxBarGoTray = nullptr;
    QAction* dxBarExit = nullptr;
    QAction* dxBarLogOut = nullptr;
    QAction* dxBarViewToolbar = nullptr;
    QAction* Action_Debug = nullptr; // Ctrl+Shift+F11, the trace window

    QTimer* TimerCheckMouseLeave = nullptr;

    // --- the option windows' share (UnitDialbeamMainOptions.cpp) ------------
    // The twelve actions whose shortcuts the hot-key file sets, in its row
    // order. The first three are the File menu's items themselves.
    QAction* Action_loginout = nullptr;
    QAction* Action_gototray = nullptr;
    QAction* Action_exit = nullptr;
    QAction* Action_ipphone = nullptr;
    QAction* Action_flexbtn = nullptr;
    QAction* Action_voicerecord = nullptr;
    QAction* Action_videodisplay = nullptr;
    QAction* Action_appsharing = nullptr;
    QAction* Action_transfer = nullptr;
    QAction* Action_conference = nullptr;
    QAction* Action_hold = nullptr;
    QAction* Action_speaker = nullptr;
    // The items that open the option windows, and the menus they stand in.
    QAction* dxBarConnection = nullptr;
    QAction* dxBarPWChange = nullptr;
    QAction* dxBarDialRules = nullptr;
    QAction* dxBarPopup = nullptr;
    QAction* dxBarSubItemShortCutManager = nullptr;
    QAction* dxBarForward = nullptr;
    QAction* dxBarAbout = nullptr;
    QMenu* dxBarSubItemMenuTools = nullptr;
    QMenu* dxBarSubItemMenuHelp = nullptr;

    // Row 0..11 of the hot-key file and its action.
    QAction* HotkeyAction(int row) const;
    // Puts a row's shortcut value on its action (0: the row's default).
    void SetHotkeyShortcut(int row, uint16_t value);
    // The twelve actions do nothing while the hot-key window is open.
    void SuspendHotkeyActions(bool suspend);
    // What an action of rows 3..11 does.
    void RunHotkeyAction(int row);
    // The log-in page's network button: the network settings under it.
    void zwToolbarBtnNetSettingClick();
    void dxBarConnectionClick();
    void dxBarPWChangeClick();
    void dxBarDialRulesClick();
    void dxBarPopupClick();
    void dxBarSubItemShortCutManagerClick();
    void dxBarForwardClick();
    void dxBarAboutClick();

    // --- state --------------------------------------------------------------
    int RememberedMainLeft = 0;
    int RememberedMainTop = 0;
    QString RouteAddress;
    bool FirstAfterLoginShow = true;
    TChildLayout IpPhoneLayout; // "IPPHONE_..."
    TChildLayout ToolbarLayout; // "TOOLBAR_..."
    TChildLayout FlexLayout;    // "FLEX_..."

    // --- operations -------------------------------------------------------
    void InitMainLayout();
    void ShowBeforeLoginLayout();
    bool LoginPageShowing() const;

    void SaveWindowLayout();
    void RestoreWindowLayout(bool withMainWindow);
    void DefaultWindowLayout();
    void NoteChildPositions();
    // A child window hands itself to the layout record (`which`: the record).
    void BindLayoutChild(TChildLayout& which, QWidget* window);

    // The captions of this window in the current language.
    void ApplyMainCaptions();
    void SetLanguageCheckMarks(int mode);

    void AddTrayIcon(bool first);
    void DeleteTrayIcon();
    QSystemTrayIcon* TrayIcon() const { return m_trayIcon; }

    static bool IsCursorOutside(const QWidget* control);
    static void ResetButtonHover(QWidget* container);

    // Menu and button handlers.
    void zwImageBtnMainMinClick();
    void zwImageBtnMainCloseClick();
    void dxBarButtonMoveChildClick();
    void dxBarButtonDefaultPosClick();
    void dxBarButtonEvtDebugClick();
    void dxBarViewToolbarClick();
    void dxBarCallLogOnClick();
    void dxBarCallLogOffClick();
    void cxCheckBoxRegWithNumberPropertiesChange();
    // Log-in page: the Login button (and Enter in its three boxes).
    void zwToolbarBtnLogInClick();
    // The LCD action labels; Tag 1 logs out and shows the log-in page.
    void cxLabelMainBtnClick(int tag);
    // The after-log-in page (the log-in's window step).
    void ShowAfterLoginLayout();
    // Builds the telephone page and its menus when they do not exist yet.
    QWidget* EnsureAfterLoginPage();
    // The telephone page's title and station label (the terminal's
    // services); before the page exists they are kept for it.
    void ShowTitleText(const QString& text);
    void ShowStationText(const QString& text, bool isStatus);
    void TimerCheckMouseLeaveTimer();

    // The close sequence has run (closing is the end of the program).
    bool CloseDone() const { return m_closeDone; }

signals:
    // The window painted for the first time (the start-up benchmark's mark).
    void FirstPainted();
    // The close sequence finished; the program body ends its event loop.
    void Closed();

protected:
    void showEvent(QShowEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    // A page's title bar: image, icon, title label, minimise and close.
    struct TPageTitle {
        QLabel* Image = nullptr;
        QLabel* Icon = nullptr;
        QLabel* Title = nullptr;
        TzwImageBtn* Min = nullptr;
        TzwImageBtn* Close = nullptr;
    };
    TPageTitle BuildPageTitle(QWidget* page, const QString& suffix, const char* titleName);
    void BuildLoginPage();
    void BuildAfterLoginPage();
    void CreateActions();
    void BuildMenus();
    // The option windows' actions, menu items and their captions.
    void CreateOptionActions();
    void AddOptionMenuItems();
    void ApplyOptionCaptions();
    void FormShow();
    void FormClose();
    void StopOwnedTimers();
    void HideChildWindows();
    void WriteLoginValues();
    void SetClientSize(int width, int height);
    void SetMoveCursor(bool sizeAll);
    void ReadChildLayout(TChildLayout& child, const char* prefix, bool sized, bool tab);

    TTitleBarDrag* m_titleDrag = nullptr; // both pages' title bars
    QString m_titleText;                  // for the telephone page's title and station label
    QString m_stationText;
    bool m_stationIsStatus = true;
    bool m_shown = false;
    bool m_painted = false;
    bool m_closeStarted = false;
    bool m_closeDone = false;
    int m_viewToolbarTag = 0; // 0: the bottom tool bar is shown
    QSystemTrayIcon* m_trayIcon = nullptr;
};

extern TFormDialbeamMain* FormDialbeamMain;
