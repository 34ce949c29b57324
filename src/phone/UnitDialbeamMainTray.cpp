// The main window in the notification area: the tray icon (its picture,
// tip and blinking, re-added when the desktop's tray comes back), the tray
// menu with its recent calls, the system-wide Ctrl+Shift+D that dials the
// clipboard's number, the window options (stay on top, transparency), the
// user guide and the menu items of the desktop windows.
#include "phone/UnitDialbeamMain.h"

#include "core/Udebug.h"
#include "core/UnitBtnEvent.h"
#include "core/UnitCommonProc.h"
#include "core/UnitGlobals.h"
#include "core/UnitLanguage.h"
#include "phone/UnitCallAssistance.h"
#include "phone/UnitDesktopShortCut.h"
#include "phone/UnitHookSwitchSetting.h"
#include "platform/AppPaths.h"
#include "platform/Desktop.h"
#include "ui/DesktopPictures.h"
#include "ui/WidgetFactory.h"

#include <QAction>
#include <QClipboard>
#include <QDesktopServices>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMenu>
#include <QMenuBar>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QUrl>

bool gTrayAnimating = false;
int gTrayIconIndex = 0;
QString gTrayTip;

#ifndef VOCANTRA_GUIDE_PATH
#define VOCANTRA_GUIDE_PATH ""
#endif

namespace {

// The hot key's id: a number of the range global atoms take.
constexpr int kClipboardDialId = 0xC0DE;
// Mouse messages of the tray icon.
constexpr int kTrayLeftDown = 513;
constexpr int kTrayDoubleClick = 515;
constexpr int kTrayRightUp = 517;
// Alpha of the Transparent Window items by Tag 1..4.
constexpr int kTransparentAlpha[4] = {50, 120, 180, 255};

QAction* NamedAction(QObject* parent, const char* name, bool checkable = false)
{
    auto* a = new QAction(parent);
    a->setObjectName(QString::fromLatin1(name));
    a->setCheckable(checkable);
    return a;
}

// Minimising from the window manager (its button, the task bar) also goes
// to the tray, as the window's own minimise button does.
class TMinimiseToTray : public QObject {
public:
    explicit TMinimiseToTray(TFormDialbeamMain* w) : QObject(w), m_w(w) { w->installEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* e) override
    {
        if (watched == m_w && e->type() == QEvent::WindowStateChange && m_w->isMinimized() && m_w->TrayIcon()
            && m_w->TrayIcon()->isVisible())
            QTimer::singleShot(0, m_w, [w = m_w] {
                if (w->isMinimized())
                    w->hide();
            });
        return false;
    }

private:
    TFormDialbeamMain* m_w;
};

} // namespace

// ---------------------------------------------------------------------------
// Actions and menu items

void TFormDialbeamMain::CreateDesktopActions()
{
    TimerTrayAni = new QTimer(this);
    TimerTrayAni->setObjectName("TimerTrayAni");
    TimerTrayAni->setInterval(1000);
    connect(TimerTrayAni, &QTimer::timeout, this, &TFormDialbeamMain::TimerTrayAniTimer);
    TimerCtrlShiftD = new QTimer(this);
    TimerCtrlShiftD->setObjectName("TimerCtrlShiftD");
    TimerCtrlShiftD->setInterval(100);
    connect(TimerCtrlShiftD, &QTimer::timeout, this, &TFormDialbeamMain::TimerCtrlShiftDTimer);

    // The tray menu, in its order.
    dxBarPopupMenuTray = new QMenu(this);
    dxBarPopupMenuTray->setObjectName("dxBarPopupMenuTray");
    dxBarButtonPopupCancel = NamedAction(this, "dxBarButtonPopupCancel");
    dxBarSubItemMenuCallAssist = NamedAction(this, "dxBarSubItemMenuCallAssist", true);
    dxBarSubItemMenuCallAssist2 = NamedAction(this, "dxBarSubItemMenuCallAssist2", true);
    dxBarSubItemMenuRecent = new QMenu(dxBarPopupMenuTray);
    dxBarSubItemMenuRecent->setObjectName("dxBarSubItemMenuRecent");
    dxBarSubItemMenuSPK = NamedAction(this, "dxBarSubItemMenuSPK");
    dxBarSubItemMenuShowMain = NamedAction(this, "dxBarSubItemMenuShowMain");
    dxBarSubItemMenuExit = NamedAction(this, "dxBarSubItemMenuExit");
    dxBarPopupMenuTray->addAction(dxBarButtonPopupCancel);
    dxBarPopupMenuTray->addAction(dxBarSubItemMenuCallAssist);
    dxBarPopupMenuTray->addAction(dxBarSubItemMenuCallAssist2);
    dxBarPopupMenuTray->addMenu(dxBarSubItemMenuRecent);
    dxBarPopupMenuTray->addAction(dxBarSubItemMenuSPK);
    dxBarPopupMenuTray->addAction(dxBarSubItemMenuShowMain);
    dxBarPopupMenuTray->addAction(dxBarSubItemMenuExit);
    dxBarSubItemMenuRecent->menuAction()->setVisible(false);
    connect(dxBarSubItemMenuCallAssist, &QAction::triggered, this,
            &TFormDialbeamMain::dxBarSubItemMenuCallAssistClick);
    connect(dxBarSubItemMenuCallAssist2, &QAction::triggered, this,
            &TFormDialbeamMain::dxBarSubItemMenuCallAssist2Click);
    connect(dxBarSubItemMenuRecent, &QMenu::triggered, this, &TFormDialbeamMain::TrayRecentClick);
    connect(dxBarSubItemMenuSPK, &QAction::triggered, this,
            [] { SendKeyEvent(kBtnModeKey, kKeySpeaker, QString(), 1, kBtnKindPlain); });
    connect(dxBarSubItemMenuShowMain, &QAction::triggered, this, &TFormDialbeamMain::RestoreFromTray);
    connect(dxBarSubItemMenuExit, &QAction::triggered, this,
            [this] { QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection); });
    connect(dxBarPopupMenuTray, &QMenu::aboutToShow, this, [this] {
        dxBarSubItemMenuCallAssist->setChecked(FormCallAssistance && FormCallAssistance->isVisible());
        dxBarSubItemMenuCallAssist2->setChecked(FormDesktopShortCut && FormDesktopShortCut->isVisible());
    });

    // File: Stay On Top and the Transparent Window sub-menu.
    dxBarSubItemStayOnTop = NamedAction(this, "dxBarSubItemStayOnTop", true);
    connect(dxBarSubItemStayOnTop, &QAction::triggered, this, &TFormDialbeamMain::dxBarSubItemStayOnTopClick);
    const char* const transparentNames[4] = {"dxBarButtonTransparentHigh", "dxBarButtonTransparentMiddle",
                                             "dxBarButtonTransparentLow", "dxBarButtonTransparentRestore"};
    for (int i = 0; i < 4; ++i) {
        dxBarButtonTransparent[i] = NamedAction(this, transparentNames[i]);
        dxBarButtonTransparent[i]->setProperty("Tag", i + 1);
        connect(dxBarButtonTransparent[i], &QAction::triggered, this,
                [this, i] { dxBarButtonTransparentClick(i + 1); });
    }
    // Tools: the call bar and the dialer; File, Setting: the headset.
    dxBarSubItemCallAssistance = NamedAction(this, "dxBarSubItemCallAssistance", true);
    dxBarSubItemCallAssistance2 = NamedAction(this, "dxBarSubItemCallAssistance2", true);
    connect(dxBarSubItemCallAssistance, &QAction::triggered, this,
            &TFormDialbeamMain::dxBarSubItemCallAssistanceClick);
    connect(dxBarSubItemCallAssistance2, &QAction::triggered, this,
            &TFormDialbeamMain::dxBarSubItemCallAssistance2Click);
    dxBarAudioHookSwitch = NamedAction(this, "dxBarAudioHookSwitch");
    connect(dxBarAudioHookSwitch, &QAction::triggered, this, &TFormDialbeamMain::dxBarAudioHookSwitchClick);
    // Help: the user guide on F1, on both pages.
    Action_Help = NamedAction(this, "Action_Help");
    Action_Help->setShortcut(QKeySequence(Qt::Key_F1));
    Action_Help->setShortcutContext(Qt::WindowShortcut);
    addAction(Action_Help);
    connect(Action_Help, &QAction::triggered, this, &TFormDialbeamMain::dxBarHelpClick);

    new TMinimiseToTray(this);
}

void TFormDialbeamMain::AddDesktopMenuItems()
{
    // File: Stay On Top and Transparent Window stand before Window Option.
    QAction* winOption = dxBarSubItemWinOption->menuAction();
    dxBarSubItemFile->insertAction(winOption, dxBarSubItemStayOnTop);
    dxBarSubItemTransparent = new QMenu(dxBarSubItemFile);
    dxBarSubItemTransparent->setObjectName("dxBarSubItemTransparent");
    for (QAction* a : dxBarButtonTransparent)
        dxBarSubItemTransparent->addAction(a);
    dxBarSubItemFile->insertMenu(winOption, dxBarSubItemTransparent);
    // File, Setting: the headset after the audio items, at the end.
    dxBarSubItemSetting->addAction(dxBarAudioHookSwitch);
    // View: Flex Button before View Toolbar.
    dxBarSubItemView->insertAction(dxBarViewToolbar, Action_flexbtn);
    // Tools: the two call-assistance items after Hotkey.
    QAction* after = nullptr;
    const QList<QAction*> tools = dxBarSubItemMenuTools->actions();
    for (int i = 0; i < tools.size(); ++i)
        if (tools[i] == dxBarSubItemShortCutManager && i + 1 < tools.size())
            after = tools[i + 1];
    dxBarSubItemMenuTools->insertAction(after, dxBarSubItemCallAssistance);
    dxBarSubItemMenuTools->insertAction(after, dxBarSubItemCallAssistance2);
    connect(dxBarSubItemMenuTools, &QMenu::aboutToShow, this, [this] {
        dxBarSubItemCallAssistance->setChecked(FormCallAssistance && FormCallAssistance->isVisible());
        dxBarSubItemCallAssistance2->setChecked(FormDesktopShortCut && FormDesktopShortCut->isVisible());
    });
    // Help: the guide before About.
    dxBarSubItemMenuHelp->insertAction(dxBarAbout, Action_Help);
}

void TFormDialbeamMain::ApplyDesktopCaptions()
{
    dxBarButtonPopupCancel->setText(GetText("tray_popup_cancel"));
    dxBarSubItemMenuCallAssist->setText(GetText("menu_tools_call_assistance"));
    dxBarSubItemMenuCallAssist2->setText(GetText("menu_tools_call_assistance2"));
    dxBarSubItemMenuRecent->setTitle(GetText("tray_recent_call"));
    dxBarSubItemMenuSPK->setText(GetText("tray_speaker_button"));
    dxBarSubItemMenuShowMain->setText(GetText("tray_show_mainwindow"));
    dxBarSubItemMenuExit->setText(GetText("menu_file_exit"));
    dxBarSubItemStayOnTop->setText(GetText("menu_file_stay_on_top"));
    const char* const transparentKeys[4] = {"menu_file_transparent_high", "menu_file_transparent_middle",
                                            "menu_file_transparent_low", "menu_file_transparent_restore"};
    for (int i = 0; i < 4; ++i)
        dxBarButtonTransparent[i]->setText(GetText(QLatin1String(transparentKeys[i])));
    if (dxBarSubItemTransparent)
        dxBarSubItemTransparent->setTitle(GetText("menu_file_transparent_win"));
    dxBarSubItemCallAssistance->setText(GetText("menu_tools_call_assistance"));
    dxBarSubItemCallAssistance2->setText(GetText("menu_tools_call_assistance2"));
    dxBarAudioHookSwitch->setText(GetText("hook_switch_setting"));
    Action_Help->setText(GetText("menu_help"));
}

// ---------------------------------------------------------------------------
// The tray icon

void TFormDialbeamMain::AddTrayIcon(bool first)
{
    // Once the close has begun the icon never comes back, and the closing
    // flag stays set: timers must not wake into a window being torn down.
    if (m_closeStarted)
        return;
    UseXPIcons = true;
    gClosing = false;
    TrayBlinkPhase = 1;
    TrayBlinkIcon = 0;
    if (!m_trayIcon) {
        m_trayIcon = new QSystemTrayIcon(this);
        m_trayIcon->setObjectName("TrayIcon");
        m_trayIcon->setContextMenu(dxBarPopupMenuTray);
        connect(m_trayIcon, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason r) {
            if (r == QSystemTrayIcon::Trigger)
                WMTrayIcon(kTrayLeftDown);
            else if (r == QSystemTrayIcon::DoubleClick)
                WMTrayIcon(kTrayDoubleClick);
            else if (r == QSystemTrayIcon::Context)
                WMTrayIcon(kTrayRightUp);
        });
    }
    m_trayIcon->setIcon(QIcon(skin::TrayPicture(0, 22)));
    m_trayIcon->setToolTip(GetText("tray_disonnect").left(kTrayTipMax));
    // On X the icon docks whenever a tray is there or comes; elsewhere only
    // a tray the platform reports is used.
    if (QGuiApplication::platformName() == QLatin1String("xcb") || QSystemTrayIcon::isSystemTrayAvailable())
        m_trayIcon->show();
    if (first)
        SetTrayState(false, 0, GetText("tray_disonnect"));
    else
        SetTrayState(gTrayAnimating, gTrayIconIndex, gTrayTip);
}

void TFormDialbeamMain::SetTrayState(bool blink, int icon, const QString& tip)
{
    if (gClosing.load())
        return;
    if (icon < 0 || icon > 4)
        icon = 0;
    TimerTrayAni->stop();
    if (blink) {
        TimerTrayAni->start();
        TrayBlinkIcon = icon;
        TrayBlinkPhase = 1;
    }
    const QString cut = tip.left(kTrayTipMax);
    m_trayPicture = icon;
    if (m_trayIcon) {
        m_trayIcon->setIcon(QIcon(skin::TrayPicture(icon, 22)));
        m_trayIcon->setToolTip(cut);
    }
    const QPixmap title = skin::TrayPicture(icon, 16);
    for (QLabel* l : {ImageIcon_orbex, ImageIcon_orbex1})
        if (l)
            l->setPixmap(title);
    gTrayAnimating = blink;
    gTrayIconIndex = icon;
    gTrayTip = cut;
}

void TFormDialbeamMain::TimerTrayAniTimer()
{
    if (gClosing.load())
        return;
    const int icon = TrayBlinkPhase == 1 ? TrayBlinkIcon : 1;
    m_trayPicture = icon;
    if (m_trayIcon)
        m_trayIcon->setIcon(QIcon(skin::TrayPicture(icon, 22)));
    if (ImageIcon_orbex1)
        ImageIcon_orbex1->setPixmap(skin::TrayPicture(icon, 16));
    TrayBlinkPhase = TrayBlinkPhase == 1 ? 0 : 1;
}

void TFormDialbeamMain::WMTrayIcon(int mouseMessage)
{
    if (mouseMessage == kTrayDoubleClick)
        RestoreFromTray();
    // A right click's menu is the icon's context menu: it opens by itself.
    if (mouseMessage == kTrayLeftDown || mouseMessage == kTrayDoubleClick || mouseMessage == kTrayRightUp) {
        if (gRegistered)
            SetTrayState(false, 1, GetText("tray_connect"));
        else
            SetTrayState(false, 0, GetText("tray_disconnect"));
    }
}

void TFormDialbeamMain::DeleteTrayIcon()
{
    gClosing = true;
    if (m_trayIcon) {
        m_trayIcon->hide();
        delete m_trayIcon;
        m_trayIcon = nullptr;
    }
}

QAction* TFormDialbeamMain::AddTrayRecentCall(const QString& caption, const TCallLogInfo& info)
{
    QAction* item = dxBarSubItemMenuRecent->addAction(caption);
    item->setData(QVariant::fromValue(info));
    dxBarSubItemMenuRecent->menuAction()->setVisible(true);
    return item;
}

void TFormDialbeamMain::ClearTrayRecentCalls()
{
    dxBarSubItemMenuRecent->clear();
    dxBarSubItemMenuRecent->menuAction()->setVisible(false);
}

void TFormDialbeamMain::TrayRecentClick(QAction* item)
{
    if (!item || !item->data().canConvert<TCallLogInfo>())
        return;
    const TCallLogInfo info = item->data().value<TCallLogInfo>();
    if (!info.CoLine.isEmpty())
        SendKeyEvent(kBtnModeDialKeys, 0, info.Number, 1, kBtnKindPlain, 1, info.CoLine);
    else
        SendKeyEvent(kBtnModeDialKeys, 0, info.Number, 1, kBtnKindPlain);
}

void TFormDialbeamMain::GoToTray()
{
    // In the notification area the window has no task-bar entry: it is
    // hidden, and the icon brings it back. Without a tray it only minimises.
    if (m_trayIcon && m_trayIcon->isVisible())
        hide();
    else
        showMinimized();
}

void TFormDialbeamMain::RestoreFromTray()
{
    show();
    setWindowState(windowState() & ~Qt::WindowMinimized);
    raise();
    activateWindow();
}

// ---------------------------------------------------------------------------
// The clipboard dial

void TFormDialbeamMain::RegisterClipboardHotKey()
{
    ClipboardDialPending = false;
    // On X the desktop layer grabs on the toolkit's own connection.
    if (QGuiApplication::platformName() == QLatin1String("xcb"))
        if (auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>())
            vplat::UseX11Connection(x11->connection());
    vplat::DesktopBackend& desktop = vplat::CurrentDesktop();
    desktop.SetHotKeyHandler([](int id) {
        if (FormDialbeamMain)
            FormDialbeamMain->WMHotKey(id);
    });
    ClipboardDialAtom = kClipboardDialId;
    if (!desktop.GrabHotKey(ClipboardDialAtom, vplat::kDesktopControl | vplat::kDesktopShift,
                            vplat::kKeysymD))
        AddTrace(QStringLiteral("Clipboard dial: Ctrl+Shift+D not registered"));
}

void TFormDialbeamMain::UnregisterClipboardHotKey()
{
    if (ClipboardDialAtom == 0)
        return;
    vplat::DesktopBackend& desktop = vplat::CurrentDesktop();
    desktop.UngrabHotKey(ClipboardDialAtom);
    desktop.SetHotKeyHandler(nullptr);
    ClipboardDialAtom = 0;
    TimerCtrlShiftD->stop();
}

void TFormDialbeamMain::WMHotKey(int id)
{
    if (id != ClipboardDialAtom || ClipboardDialAtom == 0 || ClipboardDialPending)
        return;
    ClipboardDialPending = true;
    TimerCtrlShiftD->start();
}

void TFormDialbeamMain::TimerCtrlShiftDTimer()
{
    TimerCtrlShiftD->stop();
    const unsigned held = vplat::CurrentDesktop().HeldModifiers();
    if ((held & vplat::kDesktopControl) && (held & vplat::kDesktopShift)) {
        TimerCtrlShiftD->start();
        return;
    }
    // The dial path keeps only what can be dialled and composes a number in
    // the standard form ("+82 (31) 123-4567") by the dialling settings.
    const QString text = GetClipboardText();
    if (!text.isEmpty())
        SendKeyEvent(kBtnModeDialKeys, 0, text, 1, kBtnKindPlain);
    ClipboardDialPending = false;
}

// ---------------------------------------------------------------------------
// Window options and the windows of the menus

void TFormDialbeamMain::dxBarSubItemStayOnTopClick()
{
    SetWindowTopmost(this, dxBarSubItemStayOnTop->isChecked());
}

void TFormDialbeamMain::dxBarButtonTransparentClick(int tag)
{
    if (tag < 1 || tag > 4)
        return;
    // Not stored: every start is opaque.
    setWindowOpacity(kTransparentAlpha[tag - 1] / 255.0);
}

void TFormDialbeamMain::ShowCallAssistanceWindow(bool first, bool on)
{
    if (first) {
        if (on)
            ShowCallAssistance();
        else if (FormCallAssistance)
            FormCallAssistance->close();
        dxBarSubItemMenuCallAssist->setChecked(on);
        dxBarSubItemCallAssistance->setChecked(on);
        return;
    }
    if (on) {
        if (TFormDesktopShortCut* d = CreateFormDesktopShortCut())
            d->show();
    } else if (FormDesktopShortCut) {
        FormDesktopShortCut->close();
    }
    dxBarSubItemMenuCallAssist2->setChecked(on);
    dxBarSubItemCallAssistance2->setChecked(on);
}

void TFormDialbeamMain::dxBarSubItemMenuCallAssistClick()
{
    ShowCallAssistanceWindow(true, dxBarSubItemMenuCallAssist->isChecked());
}

void TFormDialbeamMain::dxBarSubItemMenuCallAssist2Click()
{
    ShowCallAssistanceWindow(false, dxBarSubItemMenuCallAssist2->isChecked());
}

void TFormDialbeamMain::dxBarSubItemCallAssistanceClick()
{
    ShowCallAssistanceWindow(true, dxBarSubItemCallAssistance->isChecked());
}

void TFormDialbeamMain::dxBarSubItemCallAssistance2Click()
{
    ShowCallAssistanceWindow(false, dxBarSubItemCallAssistance2->isChecked());
}

void TFormDialbeamMain::dxBarAudioHookSwitchClick()
{
    if (TFormHookSwitchSetting* h = CreateFormHookSwitchSetting()) {
        ui::CentreOnMainWindow(h);
        h->show();
        h->raise();
        h->activateWindow();
    }
}

void TFormDialbeamMain::dxBarHelpClick()
{
    // The guide lives in the program folder; a build or an installation
    // ships one, put there on first use when the start-up did not.
    const QString guide = AppFile(QStringLiteral("\\Vocantra_UG.PDF"));
    if (!QFileInfo::exists(guide)) {
        for (const QString& shipped : {vplat::ShippedResourceFolder() + QStringLiteral("/Vocantra_UG.PDF"),
                                       QString::fromUtf8(VOCANTRA_GUIDE_PATH)}) {
            if (!shipped.isEmpty() && QFileInfo::exists(shipped) && QFile::copy(shipped, guide))
                break;
        }
    }
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(guide)))
        AddTrace(QStringLiteral("User guide: no program opens ") + guide);
}
