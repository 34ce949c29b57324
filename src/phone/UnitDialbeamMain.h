// The main window: a borderless skinned window that shows the log-in page
// and, once logged in, the telephone. One class over one file per area:
// UnitDialbeamMain.cpp holds its creation, first showing, closing, its two
// page layouts, the title-bar drag and the window-layout keys of the main
// window and its three child windows; UnitDialbeamMainCallPanel.cpp the
// call panel (call box and its history, call keys, action labels, message
// counters, list switch, volume slider, bottom tool bar, what the key
// worker calls); UnitDialbeamMainLcd.cpp the LCD panel (the PBX's lines and
// lamps, the idle and call views, the clock and the month calendar);
// UnitDialbeamMainTimers.cpp the timers; UnitDialbeamMainTray.cpp the tray
// icon and its menu, the clipboard dial's hot key, the window options (stay
// on top, transparency), the user guide and the menu items of the desktop
// windows (flex buttons, call bar, dialer, headset); UnitDialbeamMainSound.cpp
// the sound components (wave mixer, mixer component), the key-tone end, the
// volume and playout recovery after key tones and the level meter.
#pragma once
#include "core/Services.h"
#include "core/UnitSessionTimer.h" // the window's timers on the program's clock
#include "media/MP3Plyr.h"
#include <QLabel>
#include <QList>
#include <QMetaType>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

class QAction;
class QCheckBox;
class QComboBox;
class QKeyEvent;
class QLineEdit;
class QMenu;
class QMenuBar;
class QSlider;
class QStackedWidget;
class QSystemTrayIcon;
class QTime;
class QTimer;
class QTreeWidget;
class TAudioMixer;
namespace vplat {
class TWaveMix;
}
class TALScrollingText;
class TTitleBarDrag;
class TzwImageBtn;
class TzwToolbarBtn;

// A day cell of the LCD panel's month calendar: its place in the grid
// (1..42, row by row) and the calendar entries of that day. The caption and
// the "Tag" property carry the day of the month (0 for a cell outside it).
struct TSchedulInfo;
namespace vplat {
struct PimAppointment;
}
class TCalLabel : public QLabel {
public:
    explicit TCalLabel(QWidget* parent = nullptr) : QLabel(parent) { }
    int DayIndex = 0;
    QStringList Entries;
    // The day's appointments from the calendar folder, one per line of
    // Entries (UnitDialbeamMainCalendar.cpp).
    QList<std::shared_ptr<const TSchedulInfo>> Schedule;
};

// The call view's animation: a ringing handset while it plays.
class TAnimateCall : public QLabel {
public:
    explicit TAnimateCall(QWidget* parent = nullptr);
    void Play();
    void Stop();
    bool Active() const;

private:
    void Step();
    QTimer* m_timer = nullptr;
    int m_frame = 0;
};

// The microphone and speaker level bar under the volume slider (0..9).
class TLevelBar : public QWidget {
public:
    explicit TLevelBar(QWidget* parent = nullptr) : QWidget(parent) { }
    int Position() const { return m_position; }
    void SetPosition(int value);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int m_position = 0;
};

// A recent call of the tray's "Recent Call" sub-menu: the number and the
// outside line the call used (empty: none). The call log makes one per item.
struct TCallLogInfo {
    QString Number;
    QString CoLine;
};
Q_DECLARE_METATYPE(TCallLogInfo)

// The tray's last state, kept to put it up again when the icon is re-added.
extern bool gTrayAnimating;
extern int gTrayIconIndex;
extern QString gTrayTip;
// The longest tray tip (the notification area's field less its end).
constexpr int kTrayTipMax = 63;

// The day the main window's calendar shows (the Outlook calendar reads it).
extern int gTodayYear;
extern int gTodayMonth;
extern int gTodayDay;

// The number of history entries the call box keeps.
constexpr int kCallBoxHistoryMax = 10;
// The text that reveals the phonebook's standard-format menu item instead
// of being dialled.
inline constexpr char kRevealFormatText[] = "revealformat8062";

// The speaker tab's level (kind 1: 0..10 over n = 11 steps; kind 2: 0..15
// over 16) for a tab at d pixels from the track's left end, W the usable
// width (track width less tab width).
int SliderPositionToLevel(int kind, int d, int usableWidth);
// The tab's offset from the track's left end for a speaker level 0..10.
int VolumeSliderOffset(int level, int usableWidth);
// The calendar of a month: for each of the 42 cells the day it shows (0
// for none), first the weekday of the 1st (1 Sunday .. 7 Saturday).
std::array<int, 42> CalendarDays(int firstWeekday, int daysInMonth);
// The clock's text: "hhnn AM" / "hhnn PM" (12 hours) or "HHnn" (24 hours).
QString ClockText(const QTime& time, bool twelveHour);
// The call-box history file's text (CR LF lines) and back.
QByteArray CallBoxHistoryText(const QStringList& entries);
QStringList ParseCallBoxHistory(const QByteArray& text);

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
// A stored switch: "TRUE" or "FALSE".
QString OptionFlag(bool on);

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

    // The call panel (UnitDialbeamMainCallPanel.cpp). Tags: the call keys
    // and their actions carry the PBX key code, the action labels 1..4, the
    // tool-bar buttons the window they open.
    TzwImageBtn* zwImageBtnPad = nullptr;
    QComboBox* cxComboBoxCallBox = nullptr;
    TzwToolbarBtn* zwToolbarBtnCall = nullptr;
    TzwToolbarBtn* zwToolbarBtnClear = nullptr;
    TzwImageBtn* btnTransfer = nullptr;
    TzwImageBtn* btnConf = nullptr;
    TzwImageBtn* btnConfOn = nullptr;
    TzwImageBtn* btnHold = nullptr;
    TzwImageBtn* BtnHoldOn = nullptr;
    TzwImageBtn* btnAnswer1 = nullptr;
    TzwImageBtn* btnHangup = nullptr;
    QLabel* ImageVolume_bgSpk = nullptr;
    QLabel* ImageSpkTab = nullptr;
    TzwImageBtn* zwImageBtnSkpTab = nullptr; // holds the tab's pictures only
    QLabel* ImageIcon_sound = nullptr;
    QLabel* ImageIcon_mic = nullptr;
    TLevelBar* cxProgressBarInput = nullptr;
    QWidget* PanelGain = nullptr;
    QWidget* PanelTrackBar = nullptr; // disabled and off the page
    QSlider* TrackBarSpk = nullptr;
    QWidget* PanelCallMain = nullptr;
    QWidget* PanelCallMain_LCD = nullptr;
    QWidget* PanelCallMainList = nullptr;
    // The LCD panel's action labels over their buttons.
    TzwImageBtn* btnMainLogOut = nullptr;
    TzwImageBtn* btnMainRecord = nullptr;
    TzwImageBtn* btnMainVideo = nullptr;
    TzwImageBtn* btnMainSharing = nullptr;
    QLabel* cxLabelLogOut = nullptr;
    QLabel* cxLabelRecord = nullptr;
    QLabel* cxLabelVideo = nullptr;
    QLabel* cxLabelSharing = nullptr;
    // The message counters: a button, its "On" twin and the count.
    TzwImageBtn* btnVoiceMailNum = nullptr;
    TzwImageBtn* btnVoiceMailNumOn = nullptr;
    QLabel* LabelVoiceMailNum = nullptr;
    TzwImageBtn* btnSMSNum = nullptr;
    TzwImageBtn* btnSMSNumOn = nullptr;
    QLabel* LabelSMSNum = nullptr;
    TzwImageBtn* btnMissCallNum = nullptr;
    TzwImageBtn* btnMissCallNumOn = nullptr;
    QLabel* LabelMissCallNum = nullptr;
    // The list panel.
    TzwImageBtn* zwImageBtnListBook = nullptr;
    TzwImageBtn* zwImageBtnListCall = nullptr;
    QTreeWidget* ListViewFriend = nullptr;
    QTreeWidget* ListViewCallList = nullptr;
    // Under the favourites, and their pop-up menu (UnitDialbeamMainList.cpp).
    TzwImageBtn* btnFavoriteAdd = nullptr;
    TzwImageBtn* btnFavoriteDel = nullptr;
    QMenu* dxBarPopupMenuFriendList = nullptr;
    QAction* dxBarButtonMakeCall_Friend = nullptr;
    QAction* dxBarButtonTransfer_Friend = nullptr;
    QAction* dxBarButtonTransfer_Friend_Unscrren = nullptr;
    QAction* dxBarButtonAddConference = nullptr;
    QAction* dxBarButton_Friend_FixedSMSAdd = nullptr;
    // The bottom tool bar.
    TzwImageBtn* ToolbarPhoneBook = nullptr;
    TzwImageBtn* ToolbarCallLog = nullptr;
    TzwImageBtn* ToolbarRecList = nullptr;
    TzwImageBtn* ToolbarSchDial = nullptr;
    TzwImageBtn* ToolbarConf = nullptr;
    TzwImageBtn* ToolbarIPPhone = nullptr;
    TzwImageBtn* ToolbarFlex = nullptr;

    // The LCD panel (UnitDialbeamMainLcd.cpp): the station label, the four
    // lines of the call view, the date, the clock and calendar pages.
    QLabel* LabelMyNumber = nullptr;
    QLabel* LabelLCDInfo0 = nullptr;
    QLabel* LabelLCDInfo1 = nullptr;
    QLabel* LabelLCDInfo2 = nullptr;
    QLabel* LabelLCDInfo3 = nullptr;
    QLabel* ImageLCD2Arrow = nullptr;
    QLabel* ImageLCD3Arrow = nullptr;
    QLabel* LabelDateDisplay = nullptr;
    TAnimateCall* AnimateCall = nullptr;
    QLabel* ImageCallConnected = nullptr;
    QLabel* ImageRecord = nullptr;
    QLabel* ImageRecOn = nullptr;
    QLabel* ImageRecOff = nullptr;
    TALScrollingText* scrollSchedule = nullptr;
    QLabel* ImageBtnClock = nullptr;
    QLabel* ImageBtnCal = nullptr;
    QStackedWidget* cxPageControlCalTime = nullptr;
    QWidget* cxTabSheetTime = nullptr;
    QWidget* cxTabSheetCal = nullptr;
    QLabel* ImageClockHour1 = nullptr;
    QLabel* ImageClockHour2 = nullptr;
    QLabel* ImageClockColon = nullptr;
    QLabel* ImageClockMin1 = nullptr;
    QLabel* ImageClockMin2 = nullptr;
    QLabel* ImageAMPM = nullptr;
    QLabel* ImageAM = nullptr;
    QLabel* ImagePM = nullptr;
    // Cells 1..42 at indexes 0..41.
    QList<TCalLabel*> CalendarCells;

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
    QTimer* TempTimer = nullptr;                // 1000 ms: the LCD clock
    TSessionTimer* TimerReadSchedule = nullptr; // 5000 ms: the date change
    QTimer* TimerLdapSearch = nullptr;          // 500 ms, once: Ctrl+Enter in the call box

    // --- sound (UnitDialbeamMainSound.cpp) ----------------------------------
    // The wave mixer (channel 0 tones, key tones and WAV rings, channel 1
    // muted rings) and the system mixer, handed to the media engine.
    vplat::TWaveMix* WaveMix1 = nullptr;
    TAudioMixer* AudioMixer = nullptr;
    // The timers on the program's clock (a test steps them): key-tone end
    // (110 ms, once), the levels after keys (50 ms, once), playout after
    // key tones (500 ms, once), the level meter (100 ms).
    TSessionTimer* DtmfTimer = nullptr;
    TSessionTimer* TimerRecoverVolDelay = nullptr;
    TSessionTimer* TimerRecoverSendPlayOut = nullptr;
    TSessionTimer* TimerGetOutputLevel = nullptr;
    // The level meter's values last shown (0 at start).
    int LastInputLevel = 0;
    int LastOutputLevel = 0;
    int LastMicLevel = 0;
    void DtmfTimerTimer();
    void TimerGetOutputLevelTimer();
    // The speaker slider and its track bar at a level the mixer has already.
    void MoveVolumeSlider(int level);
    // The option windows of the sound: File, Setting, "Differential Ring"
    // and "Audio".
    QAction* dxBarDifRing = nullptr;
    QAction* dxBarAudio = nullptr;
    void dxBarDifRingClick();
    void dxBarAudioClick();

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
    QAction* dxBarAudioWizard = nullptr; // hidden until the PBX has it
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

    // --- tray, hot key and window options (UnitDialbeamMainTray.cpp) --------
    QMenu* dxBarPopupMenuTray = nullptr;
    QAction* dxBarButtonPopupCancel = nullptr;
    QAction* dxBarSubItemMenuCallAssist = nullptr;
    QAction* dxBarSubItemMenuCallAssist2 = nullptr;
    QMenu* dxBarSubItemMenuRecent = nullptr;
    QAction* dxBarSubItemMenuSPK = nullptr;
    QAction* dxBarSubItemMenuShowMain = nullptr;
    QAction* dxBarSubItemMenuExit = nullptr;
    QAction* dxBarSubItemStayOnTop = nullptr;
    QMenu* dxBarSubItemTransparent = nullptr;
    QAction* dxBarButtonTransparent[4] = {}; // High, Middle, Low, Restore (Tags 1..4)
    QAction* dxBarSubItemCallAssistance = nullptr;
    QAction* dxBarSubItemCallAssistance2 = nullptr;
    QAction* dxBarAudioHookSwitch = nullptr;
    QAction* Action_Help = nullptr;    // F1, the user guide (the Help menu's dxBarHelp)
    QTimer* TimerTrayAni = nullptr;    // 1000 ms: the blinking tray icon
    QTimer* TimerCtrlShiftD = nullptr; // 100 ms: the clipboard dial waits for Ctrl or Shift
    int TrayBlinkPhase = 1;
    int TrayBlinkIcon = 0;
    bool UseXPIcons = true;
    int ClipboardDialAtom = 0; // the hot key's id, 0 while none is registered
    bool ClipboardDialPending = false;

    // The tray icon's picture, tip and blinking (icon 0..4); nothing once
    // the close has begun.
    void SetTrayState(bool blink, int icon, const QString& tip);
    void TimerTrayAniTimer();
    // A mouse message of the icon: 513 left down, 515 double click, 517
    // right button up.
    void WMTrayIcon(int mouseMessage);
    // The picture the tray shows now (0..4).
    int TrayPictureShown() const { return m_trayPicture; }
    // The "Recent Call" sub-menu, filled by the call log; hidden while empty.
    QAction* AddTrayRecentCall(const QString& caption, const TCallLogInfo& info);
    void ClearTrayRecentCalls();
    void TrayRecentClick(QAction* item);
    // Ctrl+Shift+D anywhere: the clipboard's number is dialled once Ctrl or
    // Shift is released.
    void RegisterClipboardHotKey();
    void UnregisterClipboardHotKey();
    void WMHotKey(int id);
    void TimerCtrlShiftDTimer();
    // Minimised to the notification area, and back.
    void GoToTray();
    void RestoreFromTray();
    void dxBarSubItemStayOnTopClick();
    void dxBarButtonTransparentClick(int tag);
    void dxBarSubItemMenuCallAssistClick();
    void dxBarSubItemMenuCallAssist2Click();
    void dxBarSubItemCallAssistanceClick();
    void dxBarSubItemCallAssistance2Click();
    void dxBarAudioHookSwitchClick();
    void dxBarHelpClick();

    // --- the rest of the menu tree (UnitDialbeamMainMenus.cpp) --------------
    QAction* dxBarIPBridge = nullptr;    // check, shown by the system type
    QMenu* dxBarCodecSel = nullptr;      // shown by the system type
    QAction* dxBarCodecSelItems[3] = {}; // System Default, G.711, G.729 (Tags 0, 1, 4)
    QMenu* dxBarSametime = nullptr;      // shown when the messaging product is installed
    QAction* dxBarButtonInstallSametime = nullptr;
    QAction* dxBarButtonRemoveSametime = nullptr;
    QAction* dxBarToolPhoneBook = nullptr; // the tool window's pages 1, 2, 5, 3, 6
    QAction* dxBarToolCallLog = nullptr;
    QAction* dxBarToolRecoredList = nullptr;
    QAction* dxBarToolSchDial = nullptr;
    QAction* dxBarToolConfRoom = nullptr;
    QAction* dxBarEmail = nullptr;
    QMenu* dxBarSubItemEvent = nullptr; // "HotkeyEvent": the shortcut actions, never shown
    QMenu* dxBarSubItemPhoneBookManager = nullptr;
    // Items the program's parts make and the menus' order puts in place;
    // the captions of the phonebook's sub-menu follow the language.
    void CreateMenuTreeActions();
    void AddMenuTreeItems();
    void ApplyMenuTreeCaptions();
    // Which items the PBX of this system type has (after log-in).
    void AdaptMenusToSystemType(int systemType, bool newerGeneration);
    // The messaging product's key: its sub-menu and the window's caption.
    void DetectSametime();
    void dxBarIPBridgeClick(bool checked);
    void dxBarSubItemSettingPopup();
    void dxBarCodecSel_Common(int tag);
    void dxBarCodecSelPopup();
    void dxBarEmailClick();
    void dxBarButtonInstallSametimeClick();
    void dxBarButtonRemoveSametimeClick();

    // --- state --------------------------------------------------------------
    int RememberedMainLeft = 0;
    int RememberedMainTop = 0;
    QString RouteAddress;
    bool FirstAfterLoginShow = true;
    TChildLayout IpPhoneLayout; // "IPPHONE_..."
    TChildLayout ToolbarLayout; // "TOOLBAR_..."
    TChildLayout FlexLayout;    // "FLEX_..."
    // The speaker tab is being dragged; where in the tab it was grabbed.
    bool VolumeDragging = false;
    int VolumeDragStartX = 0;
    // The clock page is chosen; the clock shows 12 hours.
    bool ClockShown = true;
    bool Clock12Hour = false;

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

    // --- the call panel ----------------------------------------------------
    void zwToolbarBtnCallClick();
    void zwToolbarBtnClearClick();
    // A key typed in the call box; true when it was consumed.
    bool cxComboBoxCallBoxKeyPress(QKeyEvent* event);
    void zwImageBtnPadClick();
    // The call keys and their actions, by the sender's Tag (a key code).
    void btnMainCallFunctionClick(int tag);
    void btnVoiceMailNumClick();
    void btnSMSNumClick();
    void btnMissCallNumClick();
    // A message counter (1 voice mail, 2 SMS, 3 missed calls): the count
    // as two digits; above 0 the "On" twin, yellow and bold.
    void ShowMessageCounter(int kind, int count);
    // The PBX's counter: its text as shown, and lit (the "On" look).
    void ShowMessageCounter(int kind, const QString& text, bool lit);
    void zwImageBtnListBookClick();
    void zwImageBtnListCallClick();
    void SliderPositionToLevel(int kind, int left);
    void ApplyRemoteVolume(int kind, int level);
    void TrackBarSpkChange();
    void SetVolumeSlider(int level);
    // The bottom tool bar and the View menu's window items, by Tag.
    void ToolbarClick(int tag);
    // Where a child window opens: its remembered place, else beside the
    // main window.
    void PlaceChildWindow(TChildLayout& child, QWidget* window);
    // The record label and the volume tab; on also closes the recording
    // notice.
    void SetCallControlsEnabled(bool on);
    // What the key worker has the UI thread do.
    void SaveVolumeForKeys();
    void StartRecoverVolDelay();
    void TimerRecoverVolDelayTimer();
    void RestartRecoverSendPlayOut();
    void TimerRecoverSendPlayOutTimer();
    void SetPendingKeyTone(const QString& file);
    void PlayPendingKeyTone();
    QString PendingKeyTone() const { return m_pendingKeyTone; }
    void ClearSpeakerOn();
    // The calls the call table holds.
    static int ActiveCallCount();
    // The controls that follow the PBX's system type.
    void AdaptToSystemType(int systemType, bool newerGeneration);
    // The call box's history, newest first (before the telephone page
    // exists: as read from the file).
    QStringList CallBoxHistory() const;
    void LoadCallBoxHistory();
    void SaveCallBoxHistory();

    // --- the LDAP directory (UnitDialbeamMainLdap.cpp) ------------------
    // Tools, "LDAP Search": hidden until the PBX is of the newest generation.
    QAction* dxBarLdapSearch = nullptr;
    void AddLdapMenuItem();
    void ApplyLdapCaptions();
    void dxBarLdapSearchClick();
    // Ctrl+Enter in the call box: the directory search for its text.
    void TimerLdapSearchTimer();
    void CloseLdapWindow();

    // --- the LCD panel ---------------------------------------------------
    // The PBX's LCD lines on this window (trimmed).
    void ShowLcdLines(const QString& line1, const QString& line2);
    // The lamps this window shows: conference (27), speaker (36), hold (37).
    void ShowLampState(int lamp, bool lit);
    // The idle view (station label, date, clock or calendar, ticker) or the
    // call view (the four LCD lines, the call animation).
    void ShowLcdIdleView(bool idle);
    bool LcdIdleViewShowing() const { return m_lcdIdle; }
    void TempTimerTimer();
    void ImageBtnClockMouseDown();
    void ImageBtnCalMouseDown();
    void BuildCalendar();
    void TimerReadScheduleTimer();
    // --- the calendar folder's appointments (UnitDialbeamMainCalendar.cpp) --
    // The cells and the ticker from the calendar folder for that month; a
    // load asked during a load runs once after it.
    void LoadOutlookSchedule(int year, int month);
    void BuildTodayScheduleText();
    // One item's appointments of the shown month added to the cells.
    void AddScheduleItem(const QString& entryId);
    int ScheduleLoads = 0;
    // A day cell's mouse: hint, appointment window, day pop-up.
    bool CalendarCellEvent(TCalLabel* cell, QEvent* e);

    // --- the list panel's lists (UnitDialbeamMainList.cpp) ----------------
    // The favourites from their file (load) or into it (save).
    void LoadSaveFavorites(bool load);
    // add: a new favourite; else the selected one changed (nothing without).
    // The dialer's list follows while it is shown.
    void AddOrUpdateFavorite(const QString& name, const QString& number, bool add);
    // The selected favourites go; the focused row is selected then.
    void DeleteSelectedFavorite(bool doDelete);
    // The favourites in list order (before the telephone page: none).
    std::vector<TFavourite> FavoriteList() const;
    void btnFavoriteAddClick();
    void btnFavoriteDelClick();
    void ListViewFriendSelectItem();
    void ListViewFriendClick();
    void ListViewFriendDblClick();
    // A right press on the favourites opens their menu at the cursor.
    void ListViewFriendMouseDown();
    void dxBarPopupMenuFriendListPopup();
    void dxBarButtonMakeCall_FriendClick();
    void dxBarButtonTransfer_FriendClick();
    void dxBarButtonTransfer_Friend_UnscrrenClick();
    void dxBarButtonAddConferenceClick();
    void dxBarButton_Friend_FixedSMSAddClick();
    // The connected-call list (see PhoneWindowServices for the arguments).
    void UpdateCallListItem(uint32_t callId, const QString& number, int videoPicture, int partyPicture,
                            const QString& name);
    void RemoveCallListItem(uint32_t callId, const QString& number);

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
    void keyReleaseEvent(QKeyEvent* e) override;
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
    // The desktop side's actions, menu items and captions.
    void CreateDesktopActions();
    void AddDesktopMenuItems();
    void ApplyDesktopCaptions();
    void ShowCallAssistanceWindow(bool first, bool on);
    // The option windows' actions, menu items and their captions.
    void CreateOptionActions();
    void AddOptionMenuItems();
    void ApplyOptionCaptions();
    // The sound components and their timers.
    void CreateSoundParts();
    void FormShow();
    void FormClose();
    void StopOwnedTimers();
    void HideChildWindows();
    void WriteLoginValues();
    void SetClientSize(int width, int height);
    void SetMoveCursor(bool sizeAll);
    void ReadChildLayout(TChildLayout& child, const char* prefix, bool sized, bool tab);
    // The call panel and LCD panel of the telephone page.
    void BuildCallPanel(QWidget* page);
    // The lists' columns, pictures and handlers, the favourite buttons and
    // menu (UnitDialbeamMainList.cpp).
    void BuildListPanelLists();
    void ApplyListPanelCaptions();
    // The selected favourite's number; false without a selected row.
    bool SelectedFavoriteNumber(QString& number) const;
    // Its number to the key worker (nothing without a selected row).
    void DialSelectedFavorite(int mode, int kind);
    void BuildLcdPanel(QWidget* lcd);
    void BuildCalendarCells();
    void ApplyCallPanelCaptions();
    void cxTabSheetAfterLoginShow();
    void ShowClockOrCalendarPage();
    bool CallPanelFilter(QObject* watched, QEvent* e);
    bool LcdPanelFilter(QObject* watched, QEvent* e);
    void ActionLabelLook(QLabel* label, int look);
    void ShowPair(QWidget* first, QWidget* second, bool secondShown);
    void FormCloseQuery();
    // The pop-up keypad under the keypad button, which holds its pressed
    // look meanwhile.
    void ShowKeypadUnderPad();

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
    int m_trayPicture = 0;
    QStringList m_callBoxHistory; // until the call box exists
    QString m_pendingKeyTone;
    bool m_lcdIdle = true;
    void AddScheduleToCells(const vplat::PimAppointment& a, const QString& collection);
    bool m_scheduleLoading = false;
    bool m_scheduleAgain = false;
    bool m_speakerLampLit = false;
    bool m_holdLampLit = false;
    bool m_confLampLit = false;
    int m_counts[4] = {0, 0, 0, 0}; // by counter kind 1..3
    bool m_voiceMailCounterShown = true;
    QString m_lcdLines[2];

public:
    // ---- SMS, instant messages and fixed-line SMS (UnitDialbeamMainMessaging.cpp) ----
    // The slider buttons on the left edge: the first opens the SMS/IM
    // panel, the second (shown while it is out) closes it.
    TzwImageBtn* zwImageBtnLeftSlider = nullptr;
    TzwImageBtn* zwImageBtnLeftSlider2 = nullptr;
    QLabel* ImageLeft1 = nullptr;
    QLabel* ImageCrack1 = nullptr;
    QAction* dxBarFixedLineSMS = nullptr;
    // Called where the menus are built: the slider buttons and the Tools
    // menu's fixed-line SMS item.
    void AddMessagingItems();
    void ApplyMessagingCaptions();
    void zwImageBtnLeftSliderClick();
    // Opens the panel (also for a received instant message).
    void OpenLeftSlider();
    // The left edge's open or closed look and which slider button shows.
    void ShowLeftSliderOpenLook(bool open);
    // A slide's end: the stay-on-top choice holds again.
    void RestoreTopmostAfterSlide();
    // The panel, when it stands out, keeps beside the moved main window.
    void KeepLeftSliderBeside();
    // Log-out and Restore Default Window: the panel goes back at once.
    void CloseLeftSliderNow();
    void dxBarFixedLineSMSClick();
    void SetFixedLineSmsAvailable(bool available, int maxLength);
    // ---- end of SMS block ----
};

extern TFormDialbeamMain* FormDialbeamMain;
