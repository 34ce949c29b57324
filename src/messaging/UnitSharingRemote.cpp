/*
 * Shows the window another station shares and, while control is granted, sends this user's mouse
 * and keys back to it. Frames come over one accepted direct connection or over the outgoing relay
 * socket. Read feeds them to that socket's own receiver, HandleMessage acts on the finished
 * messages, and pictures end in ShowPicture, which keeps m_picture as the base for the next
 * difference. The mode message sets gSharingDirect, which decides the socket SendViewerMessage
 * writes to. Listener and relay socket work from the constructor on, but the controls exist only
 * after Build, so code that touches them calls EnsureBuilt or tests for them first.
 */
#include "messaging/UnitSharingRemote.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHideEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QMovie>
#include <QPainter>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include "core/Udebug.h"
#include "core/UnitCommonProc.h"
#include "core/UnitEventSharing.h"
#include "core/UnitGlobals.h"
#include "core/UnitLanguage.h"
#include "messaging/UnitSharingMaster.h"
#include "messaging/UnitSharingServices.h"
#include "platform/Clock.h"
#include "platform/IniFile.h"
#include "platform/NetSocket.h"
#include "platform/VirtualKeys.h"
#include "ui/PhoneGlyphs.h"
#include "ui/SkinPictures.h"
#include "ui/zwImageBtn.h"

// Set by the constructor and cleared by the destructor, so CreateFormSharingRemote can drop the
// result of its new.
TFormSharingRemote* FormSharingRemote = nullptr;

namespace {

// Also the longest wait before a changed local address or a failed listen is tried again.
constexpr int kListenCheckMs = 3000;
constexpr int kScrollBarWidth = 12;

// Takes the address with its first part in the highest byte: 0x0A000005 gives 10.0.0.5. MayConnect
// compares this text with the peer's, so the byte order matters.
QString Dotted(uint32_t ip)
{
    return QStringLiteral("%1.%2.%3.%4")
        .arg(ip >> 24)
        .arg((ip >> 16) & 255)
        .arg((ip >> 8) & 255)
        .arg(ip & 255);
}

// A circular arrow: ask for the whole picture again.
skin::GlyphPainter RefreshGlyph()
{
    return [](QPainter& p, const QRectF& r, const QColor& ink) {
        const QRectF c
            = r.adjusted(r.width() * 0.25, r.height() * 0.25, -r.width() * 0.25, -r.height() * 0.25);
        p.setPen(QPen(ink, 1.6));
        p.setBrush(Qt::NoBrush);
        // Qt counts arcs in sixteenths of a degree, counter-clockwise from three o'clock. The arc
        // starts at 60 degrees and runs 280, which leaves an 80 degree gap on the right.
        p.drawArc(c, 60 * 16, 280 * 16);
        // The arc's start point: at 60 degrees on a circle of width w, x is 0.25 w right of the
        // centre and y about 0.07 w below the top. If the arc's angle changes, this point has to
        // move with it.
        const QPointF tip(c.center().x() + c.width() * 0.25, c.top() + c.height() * 0.07);
        p.setBrush(ink);
        p.setPen(Qt::NoPen);
        p.drawPolygon(QPolygonF({tip + QPointF(3, -3), tip + QPointF(3, 3), tip + QPointF(-2, 0)}));
    };
}

// A camera: save the picture.
skin::GlyphPainter CaptureGlyph()
{
    return [](QPainter& p, const QRectF& r, const QColor& ink) {
        const QRectF body(r.left() + r.width() * 0.2, r.top() + r.height() * 0.35, r.width() * 0.6,
                          r.height() * 0.4);
        p.setPen(QPen(ink, 1.4));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(body, 1.5, 1.5);
        p.drawEllipse(body.center(), body.height() * 0.28, body.height() * 0.28);
        p.fillRect(QRectF(body.left() + body.width() * 0.15, body.top() - 2.5, body.width() * 0.3, 2.5), ink);
    };
}

} // namespace

// ---------------------------------------------------------------------------
// The picture

TSharingPicture::TSharingPicture(QWidget* parent) : QWidget(parent)
{
    // Without tracking Qt reports moves only while a button is down, and a viewer in control must
    // be able to move the pointer without pressing.
    setMouseTracking(true);
}

// Expects at least width * height pixels, rows from the top without padding. In a picture 300
// wide, row 2 starts at index 600.
void TSharingPicture::SetPicture(const sharing::Bitmap& picture)
{
    QImage image(picture.width, picture.height, QImage::Format_RGB32);
    for (int y = 0; y < picture.height; ++y) {
        auto* line = reinterpret_cast<uint32_t*>(image.scanLine(y));
        const uint32_t* src = picture.pixels.data() + size_t(y) * size_t(picture.width);
        // Format_RGB32 wants its top byte at 0xFF, so 0x00123456 is stored as 0xFF123456.
        for (int x = 0; x < picture.width; ++x)
            line[x] = 0xFF000000u | src[x];
    }
    m_image = std::move(image);
    // The widget is exactly as large as the picture and is never scaled, so a mouse position in it
    // is the picture's own pixel, even when the scroll box is scrolled.
    setFixedSize(m_image.size());
    update();
}

void TSharingPicture::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    if (!m_image.isNull())
        p.drawImage(0, 0, m_image);
}

// The second argument of OnMouse is the kind PictureMouse switches on: 0 press, 1 release, 2 move.
void TSharingPicture::mousePressEvent(QMouseEvent* e)
{
    if (OnMouse)
        OnMouse(e, 0);
}

void TSharingPicture::mouseReleaseEvent(QMouseEvent* e)
{
    if (OnMouse)
        OnMouse(e, 1);
}

void TSharingPicture::mouseMoveEvent(QMouseEvent* e)
{
    if (OnMouse)
        OnMouse(e, 2);
}

// ---------------------------------------------------------------------------
// The window

TFormSharingRemote::TFormSharingRemote(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint)
{
    setObjectName("FormSharingRemote");
    setWindowTitle(QStringLiteral("Vocantra"));
    // Closing this window must not end the program when it happens to be the last one open.
    setAttribute(Qt::WA_QuitOnClose, false);
    resize(kClientWidth, kClientHeight);
    // The key handlers sit on the window itself, so it must be able to take the focus.
    setFocusPolicy(Qt::StrongFocus);

    ServerSocket1 = new QTcpServer(this);
    ServerSocket1->setObjectName("ServerSocket1");
    connect(ServerSocket1, &QTcpServer::newConnection, this, &TFormSharingRemote::NewConnection);
    ClientSocketRemote = new QTcpSocket(this);
    ClientSocketRemote->setObjectName("ClientSocketRemote");
    // This entry stays for the window's whole life, as only direct sockets are erased from the
    // map. The at() calls for the relay socket rely on that.
    m_receivers.emplace(ClientSocketRemote, sharing::FrameReceiver(true));
    connect(ClientSocketRemote, &QTcpSocket::connected, this, [this] {
        AddTrace(QStringLiteral("### fmTypeWindow.ClientSocketRemoteConnect : ###"));
        AddTrace(QStringLiteral("Connected : ") + ClientSocketRemote->peerAddress().toString());
    });
    connect(ClientSocketRemote, &QTcpSocket::readyRead, this, [this] { Read(ClientSocketRemote); });
    connect(ClientSocketRemote, &QTcpSocket::disconnected, this,
            [this] { Disconnected(ClientSocketRemote); });

    // The station's address comes with the log-in; the listener follows it.
    TimerListen = new QTimer(this);
    TimerListen->setObjectName("TimerListen");
    TimerListen->setInterval(kListenCheckMs);
    connect(TimerListen, &QTimer::timeout, this, &TFormSharingRemote::EnsureListening);
    TimerListen->start();

    FormSharingRemote = this;
    InstallSharingServices();
    // A change of language before the build reaches the build's captions.
    RegisterCaptionRoutine(QStringLiteral("TFormSharingRemote"), [this] {
        // ApplyLanguage builds the controls if they are missing, so without this test a change of
        // language would force the build. Build sets the captions itself at its end.
        if (fBuild.Built())
            ApplyLanguage();
    });
    EnsureListening();
    // The listener runs from the start; the controls may come later
    // (ui/LaterBuild.h).
    fBuild.Set(this, [this] { Build(); });
}

void TFormSharingRemote::Build()
{
    ui::StyleClient(this, skin::kPanelBack);
    m_frame = ui::MakeSkinFrame(this);
    LabelTitle = m_frame.LabelTitle;
    zwImageBtnClose = m_frame.zwImageBtnClose;
    // Kept before any grant restyles the title, because SetControl puts this palette back when
    // control ends.
    m_titlePalette = LabelTitle->palette();
    connect(zwImageBtnClose, &TzwImageBtn::clicked, this, &QWidget::hide);

    ScrollBox1 = ui::Make<QScrollArea>(this, "ScrollBox1", QRect());
    ScrollBox1->setFrameShape(QFrame::NoFrame);
    ScrollBox1->setWidgetResizable(false);
    // The scroll box must not take the focus, or keys such as the arrows would scroll here instead
    // of reaching keyPressEvent.
    ScrollBox1->setFocusPolicy(Qt::NoFocus);
    for (QScrollBar* bar : {ScrollBox1->horizontalScrollBar(), ScrollBox1->verticalScrollBar()})
        bar->setStyleSheet(QStringLiteral("QScrollBar { background: lime; width: %1px; height: %1px; }")
                               .arg(kScrollBarWidth));
    ImageReceivedSharing = new TSharingPicture(ScrollBox1);
    ImageReceivedSharing->setObjectName("ImageReceivedSharing");
    ImageReceivedSharing->OnMouse = [this](QMouseEvent* e, int kind) { PictureMouse(e, kind); };
    ScrollBox1->setWidget(ImageReceivedSharing);

    // Title-bar buttons: their size is fixed, resizeEvent only moves them.
    const QRect button = ui::TitleMinimizeButtonRect(kClientWidth);
    btnRefresh = ui::MakeImageButton(this, "btnRefresh", button, RefreshGlyph(), skin::Ground::TitleBar);
    btnCapture = ui::MakeImageButton(this, "btnCapture", button, CaptureGlyph(), skin::Ground::TitleBar);
    connect(btnRefresh, &TzwImageBtn::clicked, this, &TFormSharingRemote::btnRefreshClick);
    connect(btnCapture, &TzwImageBtn::clicked, this, [this] { btnCaptureClick(); });
    AnimateSharing = ui::MakeLabel(this, "AnimateSharing", QString(), QRect());

    // Called by hand because resizes before the build laid out nothing. The null event skips the
    // base class handler.
    resizeEvent(nullptr);
    m_frame.Raise();
    ApplyLanguage();
}

TFormSharingRemote::~TFormSharingRemote()
{
    // The registered routine holds this pointer, so it has to go before the window does.
    UnregisterCaptionRoutine(QStringLiteral("TFormSharingRemote"));
    // The sockets close with their parent: no handler may run on a half
    // destroyed window.
    for (QTcpSocket* s : {ClientSocketRemote, m_direct})
        if (s) {
            // The order matters: abort can emit disconnected at once, which would call
            // Disconnected here.
            s->disconnect(this);
            s->abort();
        }
    ServerSocket1->disconnect(this);
    if (FormSharingRemote == this)
        FormSharingRemote = nullptr;
}

TFormSharingRemote* CreateFormSharingRemote()
{
    if (!FormSharingRemote)
        new TFormSharingRemote();
    return FormSharingRemote;
}

void TFormSharingRemote::ApplyLanguage()
{
    EnsureBuilt();
    LabelTitle->setText(GetText("menu_tools_app_sharing"));
    zwImageBtnClose->setToolTip(GetText("com_btn_close"));
}

void TFormSharingRemote::resizeEvent(QResizeEvent* event)
{
    if (event)
        QWidget::resizeEvent(event);
    if (!ScrollBox1)
        return; // not built: the build lays the controls out
    m_frame.Layout(size());
    const int line = skin::kFrameLineWidth;
    ScrollBox1->setGeometry(line, skin::kTitleBarHeight, width() - 2 * line,
                            height() - skin::kTitleBarHeight - line);
    const QRect min = ui::TitleMinimizeButtonRect(width());
    const int step = min.width() + skin::kTitleButtonGap;
    btnCapture->setGeometry(min);
    btnRefresh->setGeometry(min.translated(-step, 0));
    // The animation is 48 wide and starts 52 left of the refresh button, which leaves 4 pixels
    // between them. The title keeps the same gap on its other side.
    AnimateSharing->setGeometry(min.left() - step - 52, 2, 48, 24);
    // The title stops short of the animation and the buttons.
    QRect title = LabelTitle->geometry();
    title.setRight(AnimateSharing->x() - 4);
    LabelTitle->setGeometry(title);
}

void TFormSharingRemote::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    PlaySharingAnimation(AnimateSharing, true);
}

void TFormSharingRemote::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    if (AnimateSharing)
        PlaySharingAnimation(AnimateSharing, false);
}

// ---------------------------------------------------------------------------
// Connections

bool TFormSharingRemote::Listening() const
{
    return ServerSocket1->isListening();
}

// Runs from the constructor and on each timer tick. Nothing happens while the address is unchanged
// and the listener is up, or while there is no address. A failed listen leaves isListening false,
// so the next tick tries again; an address that becomes 0 just closes the listener.
void TFormSharingRemote::EnsureListening()
{
    if (gLocalIp == m_listenIp && (gLocalIp == 0 || ServerSocket1->isListening()))
        return;
    ServerSocket1->close();
    m_listenIp = gLocalIp;
    if (m_listenIp == 0)
        return;
    if (!ServerSocket1->listen(QHostAddress(m_listenIp), kPort))
        AddTrace(QStringLiteral("Sharing viewer: cannot listen at %1:%2: %3")
                     .arg(Dotted(m_listenIp))
                     .arg(kPort)
                     .arg(ServerSocket1->errorString()));
}

// Decides on an incoming direct connection: a call must be up and no other direct sharer
// connected. The peer must then be one of the addresses in gSharingAddresses, or, only when both
// are empty, the voice peer. On refusal why holds the text for the trace.
bool TFormSharingRemote::MayConnect(const QTcpSocket* socket, QString* why) const
{
    if (!SharingCallUp()) {
        *why = QStringLiteral("no call is up");
        return false;
    }
    if (m_direct) {
        *why = QStringLiteral("a sharer is connected already");
        return false;
    }
    const QString from = QHostAddress(socket->peerAddress().toIPv4Address()).toString();
    const bool named = !gSharingAddresses[0].isEmpty() || !gSharingAddresses[1].isEmpty();
    if (named ? (from == gSharingAddresses[0] || from == gSharingAddresses[1])
              : (gSharingVoicePeer != 0 && from == Dotted(gSharingVoicePeer)))
        return true;
    *why = QStringLiteral("not the sharer the PBX named");
    return false;
}

void TFormSharingRemote::NewConnection()
{
    // One signal can stand for several waiting connections. The first accepted one sets m_direct,
    // so MayConnect refuses the others in the same loop.
    while (QTcpSocket* s = ServerSocket1->nextPendingConnection()) {
        QString why;
        if (!MayConnect(s, &why)) {
            AddTrace(QStringLiteral("Sharing viewer: connection from %1 refused: %2")
                         .arg(s->peerAddress().toString(), why));
            s->abort();
            s->deleteLater();
            continue;
        }
        AddTrace(QStringLiteral("### fmTypeWindow.ServerSocket1ClientConnect : ###"));
        AddTrace(QStringLiteral("Connected : ") + s->peerAddress().toString());
        m_direct = s;
        m_receivers.emplace(s, sharing::FrameReceiver(true));
        connect(s, &QTcpSocket::readyRead, this, [this, s] { Read(s); });
        connect(s, &QTcpSocket::disconnected, this, [this, s] { Disconnected(s); });
        // Bytes that came before readyRead was connected raise no signal of their own, so without
        // this the first message could wait until more data arrives.
        if (s->bytesAvailable() > 0)
            Read(s);
    }
}

void TFormSharingRemote::ConnectRemote(const QString& address, int port)
{
    // The range is checked before the cast to quint16, where 65537 would wrap to port 1.
    if (address.isEmpty() || port <= 0 || port > 65535) {
        AddTrace(QStringLiteral("Sharing viewer: relay connect data without address or port, ignored"));
        return;
    }
    ClientSocketRemote->abort();
    // Half a frame left from the previous connection would otherwise be joined to the first bytes
    // of the new one.
    m_receivers.at(ClientSocketRemote).Clear();
    ClientSocketRemote->connectToHost(address, quint16(port));
}

void TFormSharingRemote::DisconnectRemote()
{
    // Read before the abort, which changes it. Aborting a socket that is still connecting emits no
    // disconnected signal, hence the direct call below; after a real connection Disconnected may
    // run twice, which does no harm for the relay socket.
    const bool was = ClientSocketRemote->state() != QAbstractSocket::UnconnectedState;
    ClientSocketRemote->abort();
    if (was)
        Disconnected(ClientSocketRemote);
}

// Losing either connection ends control and hides the window. The relay socket is kept for the
// next ConnectRemote, while a direct one is released.
void TFormSharingRemote::Disconnected(QTcpSocket* socket)
{
    SetControl(false);
    // SendInputEvent and the refresh button write to this pointer later, so it must not outlive
    // the socket.
    if (m_lastConnection == socket)
        m_lastConnection = nullptr;
    if (socket == m_direct) {
        m_direct = nullptr;
        m_receivers.erase(socket);
        // Deleted later because this can run inside the socket's own signal or under Read, which
        // still uses the pointer.
        socket->deleteLater();
    } else if (socket == ClientSocketRemote) {
        m_receivers.at(ClientSocketRemote).Clear();
    }
    hide();
}

void TFormSharingRemote::Read(QTcpSocket* socket)
{
    auto it = m_receivers.find(socket);
    if (it == m_receivers.end())
        return;
    const QByteArray bytes = socket->readAll();
    const auto r = it->second.Feed(bytes.toStdString());
    // Messages completed before a bad length are still handled; the connection is dropped only
    // afterwards.
    for (const sharing::Message& m : r.messages)
        HandleMessage(socket, m);
    if (r.brokenFrame && socket == ClientSocketRemote)
        SendViewerMessage(sharing::kMsgFullPicture, {}, ClientSocketRemote);
    if (r.fatal) {
        AddTrace(QStringLiteral("Sharing viewer: frame length out of bounds, connection dropped"));
        socket->abort();
        // The abort may already have run Disconnected through the signal. For a direct socket
        // m_direct is then null, so this test keeps it from being released a second time.
        if (socket == m_direct || socket == ClientSocketRemote)
            Disconnected(socket);
    }
}

void TFormSharingRemote::HandleMessage(QTcpSocket* socket, const sharing::Message& m)
{
    m_lastConnection = socket;
    switch (m.type) {
    case sharing::kMsgMode:
        if (m.payload == sharing::kModeDirect) {
            gSharingDirect = 1;
            // A direct sharer makes the relay unneeded; a direct mode on the
            // relayed connection itself does not cut it.
            if (socket != ClientSocketRemote)
                ClientSocketRemote->abort();
            SendViewerMessage(sharing::kMsgMode, sharing::kModeDirect, socket);
        } else if (m.payload == sharing::kModeRelayed) {
            gSharingDirect = 0;
            SendViewerMessage(sharing::kMsgMode, sharing::kModeRelayed, socket);
        }
        // Tested after the relay's abort above, because that can run Disconnected and hide the
        // window.
        if (!isVisible())
            show();
        break;
    case sharing::kMsgFullPicture: {
        // Decoded into a copy, so a picture that fails to decode leaves the shown one and the base
        // for differences untouched.
        sharing::Bitmap b = m_picture;
        if (sharing::DecompressBitmap(m.payload, &b))
            ShowPicture(b, true);
        else
            AddTrace(QStringLiteral("Sharing viewer: a picture that does not decode, ignored"));
        break;
    }
    case sharing::kMsgDifference: {
        sharing::Bitmap diff;
        if (!sharing::DecompressBitmap(m.payload, &diff)) {
            AddTrace(QStringLiteral("Sharing viewer: a difference that does not decode, ignored"));
            break;
        }
        sharing::Bitmap b = m_picture;
        // A pixel 0x00112233 with difference 0x00000033 becomes 0x00112200, and a zero difference
        // leaves it as it was. Each step builds on the last, so a missed difference shows as wrong
        // pixels until the next full picture, which Read requests after a broken relayed frame.
        sharing::XorInto(&b, diff);
        ShowPicture(b, false);
        break;
    }
    case sharing::kMsgGrantControl:
        // With no peer known, any grant counts. Otherwise the payload must name this peer: if it
        // is "204", a grant for "205" sets control to false, even if it was held before.
        SetControl(gSharingPeers[0].isEmpty() || gSharingPeers[0] == QString::fromStdString(m.payload));
        break;
    case sharing::kMsgRevokeControl:
        SetControl(false);
        break;
    default:
        break;
    }
}

void TFormSharingRemote::ShowPicture(const sharing::Bitmap& picture, bool resizeWindow)
{
    EnsureBuilt();
    m_picture = picture;
    ImageReceivedSharing->SetPicture(picture);
    // A difference leaves the window's size alone, so a size the window was given since the last
    // full picture stays.
    if (!resizeWindow)
        return;
    // The window fits the picture, but never past the screen.
    const QScreen* screen = QGuiApplication::primaryScreen();
    const QSize desk = screen ? screen->availableGeometry().size() : QSize(1280, 1024);
    const int sideW = 2 * skin::kFrameLineWidth;
    const int sideH = skin::kTitleBarHeight + skin::kFrameLineWidth;
    // With a desk 1280 wide and, say, 2 for the frame, a picture of 1000 gives a window of 1002,
    // and one of 1278 or more gives 1280. The scroll box then reaches the rest.
    const int w = desk.width() - sideW > picture.width ? picture.width + sideW : desk.width();
    const int h = desk.height() - sideH > picture.height ? picture.height + sideH : desk.height();
    // A small picture still leaves the title and its buttons their room.
    resize(std::max(w, kMinWidth), std::max(h, kMinHeight));
}

void TFormSharingRemote::SetControl(bool held)
{
    EnsureBuilt();
    m_controlHeld = held;
    if (held)
        skin::StyleTextLabel(LabelTitle, skin::kInkAlert, LabelTitle->font());
    else
        LabelTitle->setPalette(m_titlePalette);
}

// ---------------------------------------------------------------------------
// Sending

void TFormSharingRemote::SendViewerMessage(int32_t type, const std::string& payload, QTcpSocket* connection)
{
    if (!m_controlHeld && type != sharing::kMsgFullPicture)
        return;
    QTcpSocket* s = gSharingDirect != 1 ? ClientSocketRemote : connection;
    if (!s || s->state() != QAbstractSocket::ConnectedState)
        return;
    const std::string frame = sharing::BuildFrame(type, payload);
    s->write(frame.data(), qint64(frame.size()));
}

void TFormSharingRemote::SendInputEvent(int event, int x, int y)
{
    if (m_controlHeld)
        SendViewerMessage(sharing::kMsgInput, sharing::FormatInputEvent(event, x, y), m_lastConnection);
}

void TFormSharingRemote::btnRefreshClick()
{
    SendViewerMessage(sharing::kMsgFullPicture, {}, m_lastConnection);
}

// Returns the saved file's path, or an empty string when there is no picture yet or the write
// fails. The name goes down to the second, so two captures within one second get the same path.
QString TFormSharingRemote::btnCaptureClick()
{
    if (m_picture.Empty())
        return {};
    const QString folder = AppFile(QStringLiteral("\\Capture\\"));
    QDir().mkpath(folder);
    // The time text contains colons, which Windows does not accept in file names.
    const QString name
        = SanitizeFileName(QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")))
        + ".bmp";
    const QString path = QDir(folder).filePath(name);
    const std::string bmp = sharing::WriteBmp(m_picture);
    if (!vplat::WriteFileAtomically(path, QByteArray(bmp.data(), qsizetype(bmp.size())), 0644)) {
        AddTrace(QStringLiteral("Sharing viewer: cannot save ") + path);
        return {};
    }
    return path;
}

void TFormSharingRemote::PictureMouse(QMouseEvent* e, int kind)
{
    if (!m_controlHeld)
        return;
    const QPoint at = e->position().toPoint();
    // On a press or release, whatever is not the left button is sent as the right one.
    const bool left = e->button() == Qt::LeftButton;
    switch (kind) {
    case 0:
        SendInputEvent(left ? sharing::kEventLeftDown : sharing::kEventRightDown, at.x(), at.y());
        break;
    case 1:
        SendInputEvent(left ? sharing::kEventLeftUp : sharing::kEventRightUp, at.x(), at.y());
        break;
    default: {
        const int64_t now = vplat::DefaultClock().NowMs();
        // Moves that come too close together are dropped, not queued, which keeps a fast mouse
        // from flooding the connection. Presses and releases carry their own position, so a
        // dropped move does not shift a click.
        if (now - m_lastMoveMs <= kMoveGapMs)
            return;
        m_lastMoveMs = now;
        SendInputEvent(sharing::kEventMove, at.x(), at.y());
        break;
    }
    }
}

void TFormSharingRemote::Key(QKeyEvent* e, bool down)
{
    // Keys with Alt are the desktop's, not the shared window's.
    if (!m_controlHeld || (e->modifiers() & Qt::AltModifier))
        return;
    // The keypad flag is passed along because Qt gives a keypad digit the same key value as the
    // one in the top row. A key without a virtual key code comes back as 0 and is not sent.
    const uint8_t vk = vplat::VirtualKeyOfQtKey(e->key(), e->modifiers() & Qt::KeypadModifier);
    if (vk == 0)
        return;
    // Key events use the x field for the virtual key code and leave y at 0.
    SendInputEvent(down ? sharing::kEventKeyDown : sharing::kEventKeyUp, vk, 0);
    gSharingInputSeen = true;
}

void TFormSharingRemote::keyPressEvent(QKeyEvent* e)
{
    Key(e, true);
}

void TFormSharingRemote::keyReleaseEvent(QKeyEvent* e)
{
    Key(e, false);
}
