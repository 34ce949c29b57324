/*
 * Runs the sharer's side: a small bar to pick a window, up to two viewer connections and the
 * timers that send pictures. Pressing Start only announces the wish; StartSharing connects a
 * destination, and ClientConnected (direct) or StartRelayedSending (relayed) lets TimerShareTick
 * capture. Local input sets gSharingInputSeen, TimerEventDetactTick turns it into gSharingUpdated,
 * and the next tick that may capture uses that up. Pictures go out whole or as differences from
 * PreviousBitmap, the last one sent to both viewers. EndSession brings everything back to idle.
 */
#include "messaging/UnitSharingMaster.h"

#include "messaging/FindWin.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCursor>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHideEvent>
#include <QLabel>
#include <QMovie>
#include <QRadioButton>
#include <QScreen>
#include <QTcpSocket>
#include <QTimer>
#include <QTreeWidget>

#include "core/Udebug.h"
#include "core/UnitCallTable.h"
#include "core/UnitCommonProc.h"
#include "core/UnitEventSharing.h"
#include "core/UnitGlobals.h"
#include "core/UnitLanguage.h"
#include "core/UnitRequests.h"
#include "messaging/UnitSharingServices.h"
#include "phone/UnitDialbeamMain.h"
#include "ui/WidgetFactory.h"
#include "ui/zwImageBtn.h"
#include "ui/zwToolbarBtn.h"

uint64_t gSharingWindow = 0;
// The area last captured, in desktop coordinates. Code here sets right to 0 to say that the next
// picture must be a full one.
vplat::DesktopRect gSharingRect;
// Set by the input watcher and cleared when TimerEventDetactTick passes it on.
bool gSharingInputSeen = false;
TFormSharingMaster* FormSharingMaster = nullptr;

namespace {

constexpr int kShareTickMs = 1000;
constexpr int kMouseCheckMs = 500;
constexpr int kMoveTopMs = 10;
constexpr int kMoveStep = 10;
constexpr int kWinListMs = 1000;
const char* const kIntervals[] = {"1000", "2000", "3000", "5000", "10000"};
// An index into kIntervals, not a time: entry 3 is 5000 ms.
constexpr int kDefaultInterval = 3;

vplat::DesktopBackend& Desk()
{
    return vplat::CurrentDesktop();
}

const char* EventName(int event)
{
    switch (event) {
    case sharing::kEventMove:
        return "mouse move";
    case sharing::kEventLeftDown:
        return "left button down";
    case sharing::kEventLeftUp:
        return "left button up";
    case sharing::kEventRightDown:
        return "right button down";
    case sharing::kEventRightUp:
        return "right button up";
    case sharing::kEventKeyDown:
        return "key down";
    case sharing::kEventKeyUp:
        return "key up";
    default:
        return "unknown event";
    }
}

} // namespace

std::vector<vplat::DesktopWindow> SharingWindowChoices(TWinList& list)
{
    list.Refresh();
    std::vector<vplat::DesktopWindow> out;
    for (int i = 0; i < list.WindowList().size(); ++i) {
        const TWinInfo* info = list.Objects(i);
        // Names and window records share one index; a name without a record is left out.
        if (!info)
            continue;
        vplat::DesktopWindow w;
        w.id = info->WinHandle;
        w.owner = info->OwnerHandle;
        w.title = list.WindowList()[i].toStdString();
        w.className = info->ClassName.toStdString();
        w.pid = info->ProcessID;
        w.frame = info->WindowRect;
        w.client = info->ClientRect;
        w.viewable = info->Visible;
        w.taskbarStyle = info->TaskBarStyle;
        out.push_back(w);
    }
    return out;
}

// Either source is enough: an entry in the main window's call list, or a connected call in
// gCallInfos. Without one, pressing Start does nothing.
bool SharingCallUp()
{
    if (FormDialbeamMain && FormDialbeamMain->ListViewCallList
        && FormDialbeamMain->ListViewCallList->topLevelItemCount() > 0)
        return true;
    for (const CallInfo& c : gCallInfos)
        if (c.dwCallID != 0 && c.Status == kCallStatusConnected)
            return true;
    return false;
}

TFormSharingMaster::TFormSharingMaster(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
{
    setObjectName("FormSharingMaster");
    setWindowTitle(QStringLiteral("Vocantra"));
    // Closing the bar must not end the application, even if it is the last window open.
    setAttribute(Qt::WA_QuitOnClose, false);
    setFixedWidth(kBarWidth);
    resize(kBarWidth, kExpandedHeight);

    ClientSocket1 = new QTcpSocket(this);
    ClientSocket1->setObjectName("ClientSocket1");
    ClientSocket2 = new QTcpSocket(this);
    ClientSocket2->setObjectName("ClientSocket2");
    // The sockets go into their slots before the loop below, which fetches them through Dest.
    m_dest[0].socket = ClientSocket1;
    m_dest[1].socket = ClientSocket2;
    for (int d = 1; d <= 2; ++d) {
        QTcpSocket* s = Dest(d).socket;
        connect(s, &QTcpSocket::connected, this, [this, d] { ClientConnected(d); });
        connect(s, &QTcpSocket::disconnected, this, [this, d] { ClientDisconnected(d); });
        connect(s, &QTcpSocket::readyRead, this, [this, d] { ClientRead(d); });
        connect(s, &QTcpSocket::errorOccurred, this, [this, d, s](QAbstractSocket::SocketError) {
            AddTrace(QStringLiteral("Sharing destination %1: %2").arg(d).arg(s->errorString()));
        });
    }

    // Creates the timers without starting them; showEvent and the session methods decide when each
    // one runs.
    auto timer = [this](const char* name, int ms, void (TFormSharingMaster::*tick)()) {
        auto* t = new QTimer(this);
        t->setObjectName(QLatin1String(name));
        t->setInterval(ms);
        connect(t, &QTimer::timeout, this, tick);
        return t;
    };
    TimerShare = timer("TimerShare", kShareTickMs, &TFormSharingMaster::TimerShareTick);
    TimerEventDetact = timer("TimerEventDetact", QString::fromLatin1(kIntervals[kDefaultInterval]).toInt(),
                             &TFormSharingMaster::TimerEventDetactTick);
    TimerMouseCheck = timer("TimerMouseCheck", kMouseCheckMs, &TFormSharingMaster::TimerMouseCheckTick);
    TimerMoveTop = timer("TimerMoveTop", kMoveTopMs, &TFormSharingMaster::TimerMoveTopTick);
    TimerWinList = timer("TimerWinList", kWinListMs, &TFormSharingMaster::RefillWindowList);
    WinList1 = new TWinList(this);

    // CreateFormSharingMaster returns this pointer and ignores the result of new, so it has to be
    // set here.
    FormSharingMaster = this;
    InstallSharingServices();
    // A change of language before the build reaches the build's captions.
    RegisterCaptionRoutine(QStringLiteral("TFormSharingMaster"), [this] {
        if (fBuild.Built())
            ApplyLanguage();
    });
    // The connections and timers exist from the start; the controls may
    // come later (ui/LaterBuild.h).
    fBuild.Set(this, [this] { Build(); });
}

void TFormSharingMaster::Build()
{
    ui::StyleClient(this, skin::kPanelBack);
    m_frame = ui::MakeSkinFrame(this);
    LabelTitle = m_frame.LabelTitle;
    zwImageBtnClose = m_frame.zwImageBtnClose;
    connect(zwImageBtnClose, &TzwImageBtn::clicked, this, &QWidget::close);

    LabelApplication = ui::MakeLabel(this, "LabelApplication", QString(), QRect(12, 38, 78, 16));
    cxComboBoxWinList = ui::Make<QComboBox>(this, "cxComboBoxWinList", QRect(92, 35, 196, 21));
    btnStartStop = ui::MakeToolbarButton(this, "btnStartStop", QRect(12, 63, 86, 24));
    btnHandOver = ui::MakeToolbarButton(this, "btnHandOver", QRect(106, 63, 182, 24));
    LabelFrameInterval = ui::MakeLabel(this, "LabelFrameInterval", QString(), QRect(12, 97, 110, 16));
    cxComboBoxInterval = ui::Make<QComboBox>(this, "cxComboBoxInterval", QRect(124, 94, 70, 21));
    for (const char* i : kIntervals)
        cxComboBoxInterval->addItem(QLatin1String(i));
    cxComboBoxInterval->setCurrentIndex(kDefaultInterval);
    LabelMs = ui::MakeLabel(this, "LabelMs", QStringLiteral("ms"), QRect(198, 97, 24, 16));
    AnimateSharing = ui::MakeLabel(this, "AnimateSharing", QString(), QRect(238, 92, 48, 24));
    AnimateSharing->hide();
    CheckBoxSendAllScreen = ui::MakeCheck(this, "CheckBoxSendAllScreen", QString(), QRect(12, 121, 276, 18));
    RadiobtnDest1 = ui::MakeRadio(this, "RadiobtnDest1", QStringLiteral("---"), QRect(12, 144, 134, 18));
    RadiobtnDest2 = ui::MakeRadio(this, "RadiobtnDest2", QStringLiteral("---"), QRect(154, 144, 134, 18));
    for (QRadioButton* r : {RadiobtnDest1, RadiobtnDest2}) {
        // Managed by hand: a destination that goes must be left unselected.
        r->setAutoExclusive(false);
        r->setEnabled(false);
        r->hide();
    }
    // With automatic exclusion off, these two handlers keep at most one radio checked. They act
    // only on switching on, so unchecking the other one does not bounce back, and both may be off.
    connect(RadiobtnDest1, &QRadioButton::toggled, this, [this](bool on) {
        if (on)
            RadiobtnDest2->setChecked(false);
    });
    connect(RadiobtnDest2, &QRadioButton::toggled, this, [this](bool on) {
        if (on)
            RadiobtnDest1->setChecked(false);
    });
    btnStartStop->OnClick = [this] { btnStartStopClick(); };
    btnHandOver->OnClick = [this] { btnHandOverClick(); };
    btnStartStop->Loaded();
    btnHandOver->Loaded();
    // Takes effect on a running timer too. It is connected after the default was selected; the
    // constructor already gave the timer that same interval.
    connect(cxComboBoxInterval, &QComboBox::currentIndexChanged, this,
            [this](int) { TimerEventDetact->setInterval(cxComboBoxInterval->currentText().toInt()); });

    // The radios join their destinations only here, so handlers that touch them call EnsureBuilt
    // first.
    m_dest[0].radio = RadiobtnDest1;
    m_dest[1].radio = RadiobtnDest2;
    m_frame.Layout(size());
    m_frame.Raise();
    ApplyLanguage();
}

TFormSharingMaster::~TFormSharingMaster()
{
    // The routine captured this and must not be called once the bar is gone.
    UnregisterCaptionRoutine(QStringLiteral("TFormSharingMaster"));
    WatchInput(false);
    // The sockets close with their parent: no handler may run on a half
    // destroyed bar.
    for (QTcpSocket* s : {ClientSocket1, ClientSocket2}) {
        s->disconnect(this);
        s->abort();
    }
    // A bar that is no longer the current one must not clear the pointer to its successor.
    if (FormSharingMaster == this)
        FormSharingMaster = nullptr;
}

TFormSharingMaster* CreateFormSharingMaster()
{
    if (!FormSharingMaster)
        new TFormSharingMaster();
    return FormSharingMaster;
}

void TFormSharingMaster::ApplyLanguage()
{
    EnsureBuilt();
    LabelTitle->setText(GetText("menu_tools_app_sharing"));
    LabelApplication->setText(GetText("app_share_application"));
    LabelFrameInterval->setText(GetText("app_share_frame_interval"));
    CheckBoxSendAllScreen->setText(GetText("app_share_capture_all_window"));
    zwImageBtnClose->setToolTip(GetText("com_btn_close"));
    // Reads "stop" from the press on, before any connection exists, since a second click already
    // cancels.
    btnStartStop->SetCaption(GetText(m_startPressed || m_running ? "com_stop" : "com_start"));
    SetHandOverCaption();
}

void TFormSharingMaster::SetHandOverCaption()
{
    // The caption names what the next click will do, not the present state.
    btnHandOver->SetCaption(GetText(m_controlGiven ? "app_share_get" : "app_share_hand_over"));
}

// ---------------------------------------------------------------------------
// Showing and closing

void TFormSharingMaster::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    resize(kBarWidth, kExpandedHeight);
    // Input noted before the bar was shown must not ask for a picture.
    gSharingInputSeen = false;
    cxComboBoxWinList->setEnabled(!m_startPressed);
    ApplyLanguage();
    RefillWindowList();
    // During a session the window is fixed, so the list need not follow the desktop.
    if (!m_running)
        TimerWinList->start();
    WatchInput(true);
    TimerEventDetact->start();
    TimerMouseCheck->start();
}

void TFormSharingMaster::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // A minimise by the window manager is not the user closing the bar.
    if (event->spontaneous())
        return;
    if (m_startPressed || m_running) {
        // The stop goes out while the session's state is still in place; EndSession then clears
        // it.
        SendSharingStop();
        EndSession();
    }
    gSharingInputSeen = false;
    TimerEventDetact->stop();
    TimerMouseCheck->stop();
    // Comes after EndSession, which can start this timer.
    TimerWinList->stop();
    WatchInput(false);
}

void TFormSharingMaster::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (LabelTitle) // not built: the build lays the frame out
        m_frame.Layout(size());
}

void TFormSharingMaster::WatchInput(bool on)
{
    if (!on) {
        Desk().WatchLocalInput({});
        return;
    }
    // Only that the user worked the shared window counts, never which key.
    Desk().WatchLocalInput([](vplat::DesktopInput) {
        // Input counts only while the shared window is the active one. Once the flag is set,
        // further input changes nothing until a tick clears it, so the trace gets one line rather
        // than one per key.
        if (gSharingWindow != 0 && Desk().ActiveWindow() == gSharingWindow && !gSharingInputSeen) {
            gSharingInputSeen = true;
            AddTrace(QStringLiteral("Sharing: local input seen"));
        }
    });
}

void TFormSharingMaster::RefillWindowList()
{
    EnsureBuilt();
    // The selected window is remembered by id before m_windows is replaced, because its index may
    // differ in the new list.
    const uint64_t selected
        = cxComboBoxWinList->currentIndex() >= 0 && cxComboBoxWinList->currentIndex() < int(m_windows.size())
        ? m_windows[size_t(cxComboBoxWinList->currentIndex())].id
        : 0;
    std::vector<vplat::DesktopWindow> now = SharingWindowChoices(*WinList1);
    // With the same ids and titles in the same order the box is left alone, so a list the user has
    // open is not rebuilt every second.
    const bool same = now.size() == m_windows.size()
        && std::equal(now.begin(), now.end(), m_windows.begin(),
                      [](const auto& a, const auto& b) { return a.id == b.id && a.title == b.title; });
    if (same)
        return;
    m_windows = std::move(now);
    cxComboBoxWinList->clear();
    // The former choice is kept if it is still listed. Otherwise the first window is taken, or -1
    // (nothing selected) when there are none.
    int keep = m_windows.empty() ? -1 : 0;
    for (size_t i = 0; i < m_windows.size(); ++i) {
        cxComboBoxWinList->addItem(QString::fromStdString(m_windows[i].title));
        if (m_windows[i].id == selected)
            keep = int(i);
    }
    cxComboBoxWinList->setCurrentIndex(keep);
}

// ---------------------------------------------------------------------------
// Start, stop, hand-over

void TFormSharingMaster::btnStartStopClick()
{
    EnsureBuilt();
    if (!m_startPressed && !m_running) {
        const int i = cxComboBoxWinList->currentIndex();
        if (!SharingCallUp() || i < 0 || i >= int(m_windows.size()))
            return;
        // Keeps the id, not the index: the list timer runs on until StartSharing and may reorder
        // m_windows meanwhile.
        m_chosenWindow = m_windows[size_t(i)].id;
        m_startPressed = true;
        SendSharingStart();
        btnStartStop->SetCaption(GetText("com_stop"));
        cxComboBoxWinList->setEnabled(false);
        return;
    }
    SendSharingStop();
    EndSession();
}

// Aborting a connected socket emits disconnected at once, so ClientDisconnected may run inside the
// loop and, with the last socket gone, enter this method again. Whatever is added here must
// therefore bear running twice.
void TFormSharingMaster::EndSession()
{
    for (int d = 1; d <= 2; ++d) {
        Destination& dest = Dest(d);
        dest.socket->abort();
        dest.receiver.Clear();
        ResetRadio(d);
    }
    TimerShare->stop();
    TimerMoveTop->stop();
    m_running = false;
    m_startPressed = false;
    m_relayedGo = false;
    EndControl();
    SetAnimation(false);
    gSharingWindow = 0;
    gSharingRect = {};
    btnStartStop->SetCaption(GetText("com_start"));
    cxComboBoxWinList->setEnabled(true);
    btnHandOver->setEnabled(true);
    // A hidden bar needs no list; showEvent starts the timer again.
    if (isVisible())
        TimerWinList->start();
}

void TFormSharingMaster::EndControl()
{
    m_controlGiven = false;
    m_controlDestination = 0;
    SetHandOverCaption();
}

void TFormSharingMaster::btnHandOverClick()
{
    EnsureBuilt();
    // Without a session there is nobody to tell, so only the local state and the caption are
    // reset.
    if (!m_running) {
        EndControl();
        return;
    }
    if (m_controlGiven) {
        // Taking control back goes to every connected destination, not just the one that holds it.
        for (int d = 1; d <= 2; ++d)
            if (Connected(d))
                SendSharerMessage(sharing::kMsgRevokeControl, {}, Dest(d).socket);
        EndControl();
        return;
    }
    // With neither radio checked, destination 1 is assumed.
    const int selected = RadiobtnDest2->isChecked() ? 2 : 1;
    if (gSharingDirect == 1) {
        int to = selected;
        // Only a selected destination 1 falls back to 2. If 2 is selected and not connected,
        // nothing is granted.
        if (selected == 1 && !Connected(1))
            to = 2;
        if (!Connected(to))
            return;
        SendSharerMessage(sharing::kMsgGrantControl, {}, Dest(to).socket);
        // Over direct connections just one viewer may hold control, so the other is told that it
        // has none.
        const int other = to == 1 ? 2 : 1;
        if (Connected(other))
            SendSharerMessage(sharing::kMsgRevokeControl, {}, Dest(other).socket);
        m_controlDestination = to;
    } else {
        // Through the relay the viewer is named by the payload, not by the socket. With radio 2
        // checked and only socket 1 connected, "2" goes out on socket 1.
        const int on = Connected(1) ? 1 : (Connected(2) ? 2 : 0);
        if (on == 0)
            return;
        SendSharerMessage(sharing::kMsgGrantControl, std::to_string(selected), Dest(on).socket);
        m_controlDestination = selected;
    }
    m_controlGiven = true;
    SetHandOverCaption();
}

// ---------------------------------------------------------------------------
// The terminal's calls

void TFormSharingMaster::StartSharing(int destination, const QString& address, const QString& peer, int port)
{
    EnsureBuilt();
    // Connect data counts only after the user pressed Start, so a call from outside cannot begin
    // sharing by itself.
    if (!m_startPressed) {
        AddTrace(QStringLiteral("Sharing connect data without Start pressed, ignored"));
        return;
    }
    if (destination != 1 && destination != 2)
        return;
    // Direct viewers listen on a fixed port, so the given port matters only for the relay.
    const int usePort = gSharingDirect == 1 ? kViewerPort : port;
    if (usePort <= 0 || usePort > 65535 || address.isEmpty()) {
        AddTrace(QStringLiteral("Sharing connect data without address or port, ignored"));
        return;
    }
    TimerMoveTop->start();
    m_running = true;
    Destination& d = Dest(destination);
    d.socket->abort();
    d.receiver.Clear();
    // From the station's own address, the one the PBX named to the viewer.
    if (gLocalIp != 0)
        d.socket->bind(QHostAddress(gLocalIp));
    // QTcpSocket takes a dotted address as an address and anything else as
    // a host name to look up.
    d.socket->connectToHost(address, quint16(usePort));
    d.radio->setText(peer.isEmpty() ? QStringLiteral("---") : peer);
    d.radio->show();
    TimerShare->start(kShareTickMs);
    TimerWinList->stop();
    // The window becomes the shared one here, not at the press of Start; until then the checks
    // against gSharingWindow keep failing.
    gSharingWindow = m_chosenWindow;
    vplat::DesktopRect frame, client;
    if (Desk().WindowRects(gSharingWindow, &frame, &client))
        gSharingRect = frame;
    SetAnimation(true);
}

void TFormSharingMaster::StopSharing(int destination)
{
    EnsureBuilt();
    if (destination != 1 && destination != 2)
        return;
    resize(kBarWidth, kExpandedHeight);
    LabelTitle->show();
    Destination& d = Dest(destination);
    d.socket->abort();
    d.receiver.Clear();
    ResetRadio(destination);
    // Directly, control belongs to one connection and goes with it. Through the relay
    // m_controlDestination is a viewer's number, not a socket's, so losing a socket does not
    // settle it.
    if (m_controlDestination == destination && gSharingDirect == 1)
        EndControl();
    // A destination still connecting counts: sharing goes on for it.
    if (!Present(1) && !Present(2))
        EndSession();
}

// The relay's counterpart of the direct branch in ClientConnected: announce the mode, ask for a
// full picture, start the timer and bring the window forward.
void TFormSharingMaster::StartRelayedSending()
{
    EnsureBuilt();
    if (!m_running)
        return;
    for (int d = 1; d <= 2; ++d)
        if (Connected(d))
            SendMode(Dest(d).socket);
    // Opens the gate in TimerShareTick, which sends nothing through the relay until this is set.
    m_relayedGo = true;
    // Must come before ShowSharedWindow, which updates the rectangle only if it is not marked and
    // so keeps the mark.
    gSharingRect.right = 0;
    TimerShare->start(kShareTickMs);
    ShowSharedWindow();
}

// ---------------------------------------------------------------------------
// Connections

bool TFormSharingMaster::Connected(int destination) const
{
    const QTcpSocket* s = Client(destination);
    return s && s->state() == QAbstractSocket::ConnectedState;
}

// Wider than Connected: a socket still looking up its host, connecting or closing is present too.
// Sending asks Connected; ending the session asks Present.
bool TFormSharingMaster::Present(int destination) const
{
    const QTcpSocket* s = Client(destination);
    return s && s->state() != QAbstractSocket::UnconnectedState;
}

void TFormSharingMaster::SendSharerMessage(int32_t type, const std::string& payload, QTcpSocket* socket)
{
    // Messages for a socket that is not connected are dropped without a word, which lets the
    // picture methods send to both sockets unasked.
    if (!socket || socket->state() != QAbstractSocket::ConnectedState)
        return;
    const std::string frame = sharing::BuildFrame(type, payload);
    socket->write(frame.data(), qint64(frame.size()));
}

void TFormSharingMaster::SendMode(QTcpSocket* socket)
{
    SendSharerMessage(sharing::kMsgMode, gSharingDirect == 1 ? sharing::kModeDirect : sharing::kModeRelayed,
                      socket);
}

void TFormSharingMaster::ClientConnected(int destination)
{
    EnsureBuilt();
    Destination& d = Dest(destination);
    AddTrace(QStringLiteral("Sharing destination %1 connected: %2")
                 .arg(destination)
                 .arg(d.socket->peerAddress().toString()));
    d.radio->setEnabled(true);
    // Checking this radio unchecks the other through its toggled handler, so the destination that
    // connected last is the selected one.
    d.radio->setChecked(true);
    d.radio->setText(gSharingPeers[destination].isEmpty() ? QStringLiteral("---")
                                                          : gSharingPeers[destination]);
    d.radio->show();
    TimerWinList->stop();
    TimerShare->stop();
    // Through the relay the timer stopped above stays off until StartRelayedSending.
    if (gSharingDirect != 1)
        return;
    btnHandOver->setEnabled(true);
    SendMode(d.socket);
    // A new viewer has no picture to apply a difference to, so the next one must be full. The
    // other viewer gets it as well.
    gSharingRect.right = 0;
    TimerShare->start(kShareTickMs);
    ShowSharedWindow();
}

void TFormSharingMaster::ClientDisconnected(int destination)
{
    EnsureBuilt();
    // Half a frame from the old connection would otherwise be joined to the first bytes of the
    // next.
    Dest(destination).receiver.Clear();
    ResetRadio(destination);
    if (m_controlDestination == destination && gSharingDirect == 1)
        EndControl();
    // m_running is false once EndSession has finished, so a late or repeated call does not end the
    // session again.
    if (m_running && !Present(1) && !Present(2)) {
        AddTrace(QStringLiteral("Sharing: no destination left"));
        EndSession();
    }
}

void TFormSharingMaster::ResetRadio(int destination)
{
    QRadioButton* r = Dest(destination).radio;
    r->setText(QStringLiteral("---"));
    r->setEnabled(false);
    r->setChecked(false);
    r->hide();
}

void TFormSharingMaster::ClientRead(int destination)
{
    EnsureBuilt();
    Destination& d = Dest(destination);
    const QByteArray bytes = d.socket->readAll();
    const auto r = d.receiver.Feed(bytes.toStdString());
    // Messages ahead of a bad length were whole frames, so they are handled before the connection
    // is dropped.
    for (const sharing::Message& m : r.messages)
        HandleMessage(destination, m);
    if (r.fatal) {
        AddTrace(QStringLiteral("Sharing destination %1: frame length out of bounds, connection dropped")
                     .arg(destination));
        d.socket->abort();
        ClientDisconnected(destination);
    }
}

void TFormSharingMaster::HandleMessage(int destination, const sharing::Message& m)
{
    switch (m.type) {
    case sharing::kMsgFullPicture:
        AddTrace(QStringLiteral("Sharing: destination %1 asks for a full picture").arg(destination));
        if (CheckBoxSendAllScreen->isChecked() || SharedWindowInFront()) {
            vplat::DesktopRect rect;
            if (ReadSharedRect(&rect)) {
                // Capture works from gSharingRect, so it takes the window's present place before
                // the picture is made.
                gSharingRect = rect;
                SendFullPicture();
            }
        } else {
            // The next tick with the window in front sends it.
            gSharingRect.right = 0;
        }
        break;
    case sharing::kMsgInput:
        ReplayInput(destination, m.payload);
        break;
    default:
        break;
    }
}

void TFormSharingMaster::ReplayInput(int destination, const std::string& text)
{
    // On direct connections only the destination that was granted control may act. Through the
    // relay the grant named a viewer, not a socket, so the socket is not compared.
    if (!m_controlGiven || (gSharingDirect == 1 && destination != m_controlDestination)) {
        AddTrace(
            QStringLiteral("Sharing: input from destination %1 without control, dropped").arg(destination));
        return;
    }
    int event = 0, x = 0, y = 0;
    if (!sharing::ParseInputEvent(text, &event, &x, &y)) {
        AddTrace(QStringLiteral("Sharing: unreadable input event, dropped"));
        return;
    }
    AddTrace(QStringLiteral("Sharing: replay %1").arg(QLatin1String(EventName(event))));
    vplat::DesktopRect rect;
    // Read afresh because the window may have moved since the picture was sent; the viewer's
    // coordinates count from its top left corner.
    if (!ReadSharedRect(&rect))
        return;
    switch (event) {
    case sharing::kEventMove:
    case sharing::kEventLeftDown:
    case sharing::kEventLeftUp:
    case sharing::kEventRightDown:
    case sharing::kEventRightUp: {
        // Inside the picture the viewer saw, at the point it names.
        if (x < 0 || y < 0 || x >= PreviousBitmap.width || y >= PreviousBitmap.height) {
            AddTrace(QStringLiteral("Sharing: mouse event outside the picture, dropped"));
            return;
        }
        // The order must follow the enum from kEventMove = 2 on: event 4, left up, picks entry 2.
        // A point (40, 10) in a window at (300, 200) lands at (340, 210).
        static const vplat::DesktopMouse kinds[]
            = {vplat::DesktopMouse::Move, vplat::DesktopMouse::LeftDown, vplat::DesktopMouse::LeftUp,
               vplat::DesktopMouse::RightDown, vplat::DesktopMouse::RightUp};
        Desk().InjectMouse(kinds[event - sharing::kEventMove], rect.left + x, rect.top + y);
        break;
    }
    case sharing::kEventKeyDown:
    case sharing::kEventKeyUp:
        // For key events x carries the key code, and y is not used. InjectKey names no window, so
        // the key would reach whichever one is active; hence the test that it is the shared one.
        if (x <= 0 || x > 255 || !SharedWindowInFront()) {
            AddTrace(QStringLiteral("Sharing: key event while the shared window is not in front, dropped"));
            return;
        }
        Desk().InjectKey(x, event == sharing::kEventKeyDown);
        break;
    default:
        break;
    }
}

// ---------------------------------------------------------------------------
// Pictures and timers

bool TFormSharingMaster::SharedWindowInFront() const
{
    return gSharingWindow != 0 && Desk().ActiveWindow() == gSharingWindow;
}

// rect is to be used only when this returns true. No window set and a window that has vanished are
// reported alike.
bool TFormSharingMaster::ReadSharedRect(vplat::DesktopRect* rect) const
{
    vplat::DesktopRect client;
    if (gSharingWindow != 0 && Desk().WindowRects(gSharingWindow, rect, &client))
        return true;
    AddTrace(QStringLiteral("Sharing: the shared window is gone"));
    return false;
}

void TFormSharingMaster::ShowSharedWindow()
{
    // Shown normally and in front, so the next tick captures it (not what
    // covers it); its rectangle is read again since restoring may move it.
    if (gSharingWindow != 0 && !Desk().RaiseWindow(gSharingWindow))
        AddTrace(QStringLiteral("Sharing: the shared window cannot be raised"));
    vplat::DesktopRect rect;
    // A right edge of 0 is left standing, or the full picture asked for by the caller would turn
    // into a difference.
    if (ReadSharedRect(&rect) && gSharingRect.right != 0)
        gSharingRect = rect;
}

bool TFormSharingMaster::Capture(sharing::Bitmap* out) const
{
    // A larger window is cut to its left and top part: at 12000 pixels wide, the first 9999
    // columns are sent. ReadBmp refuses wider pictures.
    const int w = std::min(gSharingRect.Width(), sharing::kMaxPictureSide);
    const int h = std::min(gSharingRect.Height(), sharing::kMaxPictureSide);
    if (w <= 0 || h <= 0)
        return false;
    const vplat::DesktopRect area{gSharingRect.left, gSharingRect.top, gSharingRect.left + w,
                                  gSharingRect.top + h};
    // Filled locally first, so a failed capture leaves the caller's picture as it was.
    sharing::Bitmap b;
    if (!Desk().CaptureArea(area, &b.pixels)) {
        AddTrace(QStringLiteral("Sharing: capture failed"));
        return false;
    }
    b.width = w;
    b.height = h;
    *out = std::move(b);
    return true;
}

void TFormSharingMaster::SendFullPicture()
{
    sharing::Bitmap shot;
    if (!Capture(&shot))
        return;
    // Compressed once for both sockets. PreviousBitmap then holds what the viewers were sent, the
    // base for the next difference and the bounds for mouse events in ReplayInput.
    const std::string data = sharing::CompressBitmap(shot);
    SendSharerMessage(sharing::kMsgFullPicture, data, ClientSocket1);
    PreviousBitmap = shot;
    SendSharerMessage(sharing::kMsgFullPicture, data, ClientSocket2);
}

void TFormSharingMaster::SendDifference()
{
    if (!Capture(&CurrentBitmap))
        return;
    if (CurrentBitmap.width != PreviousBitmap.width || CurrentBitmap.height != PreviousBitmap.height) {
        // No picture of this size went out yet: the viewer needs a whole one.
        SendFullPicture();
        return;
    }
    // Unchanged pixels become 0, which compresses to very little. From 0x112233 to 0x112200 the
    // difference is 0x000033, and XORing it onto the old pixel gives the new one.
    DiffBitmap = sharing::XorBitmaps(CurrentBitmap, PreviousBitmap);
    const std::string data = sharing::CompressBitmap(DiffBitmap);
    SendSharerMessage(sharing::kMsgDifference, data, ClientSocket1);
    // Differences build on each other, so the base has to move on with each one sent; a base left
    // behind would garble the viewer's picture from the next difference on.
    PreviousBitmap = CurrentBitmap;
    SendSharerMessage(sharing::kMsgDifference, data, ClientSocket2);
}

void TFormSharingMaster::TimerShareTick()
{
    EnsureBuilt();
    // Through the relay nothing goes before the PBX's go.
    if (!m_running || (gSharingDirect != 1 && !m_relayedGo))
        return;
    // Stopped during capture and compression, so the pause between ticks counts from the end of
    // the work. Each way out below this line has to start it again.
    TimerShare->stop();
    if (TraceActive())
        AddTrace(QStringLiteral("Sharing: capture tick"));
    // The capture takes an area of the desktop, so whatever covers the window would be sent with
    // it. Unless the user allowed that, the tick waits; gSharingUpdated stays set and the picture
    // follows later.
    if (!CheckBoxSendAllScreen->isChecked() && !SharedWindowInFront()) {
        TimerShare->start(kShareTickMs);
        return;
    }
    if (gSharingUpdated == 1 || gSharingRect.right == 0) {
        vplat::DesktopRect rect;
        if (ReadSharedRect(&rect)) {
            // Only the size counts, not the place: a window moved from (0, 0, 800, 600) to (100,
            // 50, 900, 650) is still 800 by 600 and gets a difference. A rectangle marked with
            // right = 0 leads to a full picture.
            const bool sameSize = rect.Width() == gSharingRect.Width()
                && rect.Height() == gSharingRect.Height() && gSharingRect.right != 0;
            gSharingRect = rect;
            if (sameSize)
                SendDifference();
            else
                SendFullPicture();
        }
        gSharingUpdated = 0;
    }
    // The mode goes out on each tick that gets this far, with or without a picture.
    for (int d = 1; d <= 2; ++d)
        if (Connected(d))
            SendMode(Dest(d).socket);
    TimerShare->start(kShareTickMs);
}

// Gathers the input of a whole interval into one request: at the default 5000 ms, steady typing
// asks for a picture about every five seconds, not one per key.
void TFormSharingMaster::TimerEventDetactTick()
{
    EnsureBuilt();
    if (!gSharingInputSeen)
        return;
    gSharingUpdated = 1;
    gSharingInputSeen = false;
    AddTrace(QStringLiteral("Sharing: a new picture is needed"));
}

void TFormSharingMaster::TimerMouseCheckTick()
{
    EnsureBuilt();
    // Tests against the bar's full height even while it is collapsed, by adding the missing part
    // at the bottom. The area that opens the bar is thus the one that keeps it open, and it does
    // not flicker at its lower edge.
    const bool under = frameGeometry().adjusted(0, 0, 0, kExpandedHeight - height()).contains(QCursor::pos());
    resize(kBarWidth, under ? kExpandedHeight : kCollapsedHeight);
}

void TFormSharingMaster::TimerMoveTopTick()
{
    EnsureBuilt();
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) {
        TimerMoveTop->stop();
        return;
    }
    const QRect desk = screen->availableGeometry();
    // QRect::right() is the last column inside, hence the + 1.
    const int limitX = desk.right() + 1 - width();
    const int limitY = 1;
    // Clamping makes the last step land exactly on the limit, as the test below for equality
    // needs. From x = 1000 with a limit of 1025 the bar goes to 1010, 1020 and 1025, then rests
    // there until y arrives too.
    const int nx = std::min(x() + kMoveStep, limitX);
    const int ny = std::max(y() - kMoveStep, limitY);
    move(nx, ny);
    if (nx == limitX && ny == limitY)
        TimerMoveTop->stop();
}

void TFormSharingMaster::SetAnimation(bool on)
{
    AnimateSharing->setVisible(on);
    PlaySharingAnimation(AnimateSharing, on);
}

void PlaySharingAnimation(QLabel* place, bool on)
{
    auto* movie = place->movie();
    if (on && !movie) {
        // A missing clip leaves the place empty.
        const QString clip = AppFile(QStringLiteral("\\Resource\\Softphone_sharing_ani.gif"));
        if (!QFileInfo::exists(clip))
            return;
        // Made on the first start, then kept by the label, which owns it, and reused for later
        // sessions.
        movie = new QMovie(clip, QByteArray(), place);
        place->setMovie(movie);
    }
    // Switching off before any clip was loaded has nothing to stop.
    if (!movie)
        return;
    if (on)
        movie->start();
    else
        movie->stop();
}
