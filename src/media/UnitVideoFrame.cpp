// The video window's creation, layout, captions, menus, showing and
// closing, and the rotation of far-end pictures.
#include "media/UnitVideoFrame.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <cstring>

#include "core/Udebug.h"
#include "core/UnitLanguage.h"
#include "core/UnitRequests.h"
#include "core/UnitSessionTimer.h"
#include "media/UnitVideoLarge.h"
#include "media/VideoCap.h"
#include "platform/Clock.h"
#include "ui/SkinPictures.h"
#include "ui/TitleBarDrag.h"
#include "ui/WidgetFactory.h"
#include "ui/zwImageBtn.h"

// Builds the video window, runs its camera while it is shown, turns menu choices into pacing and
// rotation settings, and rotates pictures. The constructor makes menus, panels, buffers and the
// receive timer; a programmatic show then refreshes the captions and starts the camera, and
// closing ends it. A send choice resets the pacing, stores the rate, asks the PBX for video and
// starts the pacing again, which the capture thread consults through atomics. A rotation choice
// only leaves a number in the picture area's Tag.
std::atomic<uint16_t> gVideoRxChannels{0};
std::atomic<uint16_t> gVideoTxChannels{0};
std::atomic<int> gVideoFrameRate{0};
std::array<uint8_t, 2> gVideoSendPayloadTypes = {0, 0};
TCaptureFormat gCaptureFormat;
TFormVideoFrame* FormVideoFrame = nullptr;

int VideoFrameRate()
{
    // Loaded once, so the range test and the result use the same value even if the menu changes
    // the rate in between. 15 stays 15; 0 and 16 both give 8.
    const int rate = gVideoFrameRate.load();
    return rate >= 1 && rate <= 15 ? rate : 8;
}

// ---- TVideoImage ----

TVideoImage::TVideoImage(QWidget* parent) : QWidget(parent)
{
    // Qt no longer clears the background before painting, so paintEvent has to cover every pixel
    // of the control itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void TVideoImage::SetPicture(const QImage& picture)
{
    // QImage shares its pixels until one holder writes, so this copies no picture data. update()
    // only queues a repaint: several pictures set before the event loop runs again cost one
    // painting, of the last.
    m_picture = picture;
    update();
}

void TVideoImage::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    // A stretched picture covers the whole control and needs no ground under it. One drawn at its
    // own size may leave a margin, which would keep stale pixels without the fill.
    if (m_picture.isNull() || !Stretch)
        p.fillRect(rect(), skin::kVideoBack);
    if (!m_picture.isNull())
        p.drawImage(Stretch ? rect() : m_picture.rect(), m_picture);
}

void TVideoImage::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (OnDblClick)
        OnDblClick();
    QWidget::mouseDoubleClickEvent(event);
}

void TVideoImage::contextMenuEvent(QContextMenuEvent* event)
{
    // The base class ignores the event, which lets it travel on to the parent widget.
    if (!PopupMenu) {
        QWidget::contextMenuEvent(event);
        return;
    }
    // popup() returns at once, unlike exec(), so no nested event loop runs while the menu is open.
    PopupMenu->popup(event->globalPos());
    event->accept();
}

// ---- TVideoSendPacing ----

void TVideoSendPacing::Start(int intervalMs)
{
    // The interval is stored before the due time: a Restart that already sees the new due time
    // also reads the new interval.
    m_intervalMs.store(intervalMs);
    m_dueUs.store(vplat::DefaultClock().DueInMs(intervalMs));
}

void TVideoSendPacing::Stop()
{
    m_dueUs.store(kOff);
}

void TVideoSendPacing::Restart()
{
    // A Stop from the UI thread between the send path's test and its
    // restart wins: the timer stays off.
    int64_t due = m_dueUs.load();
    // A failed exchange loads the current value into due. If that is kOff, the loop ends and
    // writes nothing; after a spurious failure it tries again with the same fresh time.
    const int64_t fresh = vplat::DefaultClock().DueInMs(m_intervalMs.load());
    while (due != kOff && !m_dueUs.compare_exchange_weak(due, fresh)) {
    }
}

bool TVideoSendPacing::Enabled() const
{
    return m_dueUs.load() != kOff;
}

bool TVideoSendPacing::SendAllowed() const
{
    // One load serves both tests, so a Stop between them cannot mix two states. Nothing is
    // consumed here: once the due time has passed the answer stays true until Restart, Start or
    // Stop, so a late frame still finds its turn.
    const int64_t due = m_dueUs.load();
    return due != kOff && vplat::DefaultClock().Reached(due);
}

// ---- the window ----

namespace {

// The second panel ends at 168 + 124 = 292, inside the height of 306 for one far end; the third
// ends at 425 and needs the height of 433.
constexpr QRect kPanelRects[3] = {{17, 36, 136, 124}, {17, 168, 136, 124}, {17, 301, 136, 124}};
constexpr QRect kPictureRect{8, 6, 120, 98};
constexpr QRect kNameRect{8, 106, 120, 15};

// The small arrow of the own picture's menu button, in the button's ink.
skin::GlyphPainter ArrowDownGlyph()
{
    // The painter captures nothing, so it may outlive this call. w is half the arrow's width and
    // also its full height: a 17 pixel wide area gives 3.74, and the minimum of 3 takes over below
    // about 13.6 pixels.
    return [](QPainter& p, const QRectF& r, const QColor& ink) {
        const QPointF c = r.center();
        const qreal w = qMax<qreal>(3, r.width() * 0.22);
        QPainterPath arrow;
        arrow.moveTo(c.x() - w, c.y() - w / 2);
        arrow.lineTo(c.x() + w, c.y() - w / 2);
        arrow.lineTo(c.x(), c.y() + w / 2);
        arrow.closeSubpath();
        p.setRenderHint(QPainter::Antialiasing);
        p.fillPath(arrow, ink);
    };
}

QWidget* MakePanel(QWidget* parent, const char* name, const QRect& r)
{
    auto* panel = ui::Make<QWidget>(parent, name, r);
    ui::StyleClient(panel, skin::kWindowBack);
    // The panel's edge: four frame lines.
    const QPixmap line = skin::Line(QSize(1, 1), skin::kFrameLine);
    // The far edges sit at w - 1 and h - 1 to stay inside the panel: x 135 and y 123 for 136 x
    // 124.
    const int w = r.width(), h = r.height();
    ui::MakeImage(panel, "PanelEdgeTop", line, QRect(0, 0, w, 1));
    ui::MakeImage(panel, "PanelEdgeBottom", line, QRect(0, h - 1, w, 1));
    ui::MakeImage(panel, "PanelEdgeLeft", line, QRect(0, 0, 1, h));
    ui::MakeImage(panel, "PanelEdgeRight", line, QRect(w - 1, 0, 1, h));
    return panel;
}

QLabel* MakeNameLabel(QWidget* panel, const char* name)
{
    QLabel* label = ui::MakeLabel(panel, name, QString(), kNameRect, skin::kInkMuted);
    label->setAlignment(Qt::AlignCenter);
    // By default QLabel guesses whether a text is rich text; a name with markup characters must
    // appear as written.
    label->setTextFormat(Qt::PlainText);
    return label;
}

QAction* AddItem(QMenu* menu, const char* name, int tag = 0)
{
    // The text stays empty until ApplyLanguage fills it. The tag travels in the action's data,
    // where the click handlers read the rate or the rotation.
    auto* a = menu->addAction(QString());
    a->setObjectName(QLatin1String(name));
    a->setData(tag);
    return a;
}

// "Send 4 frame(s) per second" in the words of the language.
QString RateCaption(int rate)
{
    return GetText(QStringLiteral("com_send")) + QStringLiteral(" %1 ").arg(rate)
        + GetText(QStringLiteral("video_frame_per_second"));
}

} // namespace

TFormVideoFrame::TFormVideoFrame(QWidget* parent) : QWidget(parent, Qt::Window | Qt::FramelessWindowHint)
{
    setObjectName(QStringLiteral("FormVideoFrame"));
    FormVideoFrame = this;
    // FormCreate: client 170 x 306 in the small dialogs' colour.
    resize(kClientWidth, kHeightOneFarEnd);
    setFixedSize(size());
    ui::StyleClient(this, skin::kPanelBack);

    m_frame = std::make_unique<ui::TSkinFrame>(ui::MakeSkinFrame(this));
    ImageMain_top_left = m_frame->ImageMain_top_left;
    ImageMain_top_center = m_frame->ImageMain_top_center;
    ImageMain_top_right = m_frame->ImageMain_top_right;
    LabelTitle = m_frame->LabelTitle;
    zwImageBtnClose = m_frame->zwImageBtnClose;
    zwImageBtnClose->OnClick = [this] { close(); };

    // Menus come before panels: CreatePanels copies the far-end menu pointers into the picture
    // areas, which would otherwise keep null and show no menu.
    CreateMenus();
    CreatePanels();
    // Qt stacks later children above earlier ones, so the frame, made before the panels, is lifted
    // again.
    m_frame->Raise();

    // Sized before any camera can run. The capture thread uses m_sendBuf, and a later resize could
    // move its storage under that thread.
    m_received.resize(sigtrel::kMaxVideoPayload);
    m_decoded.resize(80001);
    m_sendBuf.resize(sigtrel::kMaxVideoPayload);

    TimerRtp = new TSessionTimer(QStringLiteral("TimerRtp"), 10, [this] { TimerRtpTimer(); });
    TimerRtp->setParent(this);

    RegisterCaptionRoutine(QStringLiteral("TFormVideoFrame"), [this] { ApplyLanguage(); });
    InstallVideoHandlers();
    // The window lives to the end of the run: its camera stops before the
    // program's statics go.
    connect(qApp, &QCoreApplication::aboutToQuit, this, [] { DestroyCaptureWindow(); });
}

TFormVideoFrame::~TFormVideoFrame()
{
    // The camera's thread calls into this window: it ends first.
    DestroyCaptureWindow();
    // The name must match the one registered in the constructor; the registered routine holds this
    // window's pointer and must not be called after it is gone.
    UnregisterCaptionRoutine(QStringLiteral("TFormVideoFrame"));
    // A window created later has taken the pointer over; only the window it still names may clear
    // it.
    if (FormVideoFrame == this)
        FormVideoFrame = nullptr;
}

void TFormVideoFrame::CreatePanels()
{
    PanelVideo1 = MakePanel(this, "PanelVideo1", kPanelRects[0]);
    ImagePanelVideo1 = ui::Make<TVideoImage>(PanelVideo1, "ImagePanelVideo1", kPictureRect);
    LabelMyName = MakeNameLabel(PanelVideo1, "LabelMyName");
    btnMyVideoArrowDown
        = ui::MakeImageButton(PanelVideo1, "btnMyVideoArrowDown", QRect(112, 105, 17, 17), ArrowDownGlyph());
    btnMyVideoArrowDown->OnClick = [this] { PopupMenuVideo->popup(QCursor::pos()); };

    PanelVideo2 = MakePanel(this, "PanelVideo2", kPanelRects[1]);
    ImageVideo2 = ui::Make<TVideoImage>(PanelVideo2, "ImageVideo2", kPictureRect);
    ImageVideo2->PopupMenu = PopupMenuVideoImage1;
    // The large window is looked up at each double click, so it may be created after this one;
    // while there is none, the click does nothing.
    ImageVideo2->OnDblClick = [] {
        if (FormVideoLarge)
            FormVideoLarge->ShowChannel(1);
    };
    Label_ImageVideo2 = MakeNameLabel(PanelVideo2, "Label_ImageVideo2");
    // The small corner mark whose double click opens the trace window.
    Image6 = ui::MakeImage(PanelVideo2, "Image6", skin::Line(QSize(1, 1), skin::kFrameLine),
                           QRect(1, 116, 7, 7));
    Image6->installEventFilter(this);

    PanelVideo3 = MakePanel(this, "PanelVideo3", kPanelRects[2]);
    ImageVideo3 = ui::Make<TVideoImage>(PanelVideo3, "ImageVideo3", kPictureRect);
    ImageVideo3->PopupMenu = PopupMenuVideoImage2;
    ImageVideo3->OnDblClick = [] {
        if (FormVideoLarge)
            FormVideoLarge->ShowChannel(2);
    };
    Label_ImageVideo3 = MakeNameLabel(PanelVideo3, "Label_ImageVideo3");
    // An explicitly hidden child stays hidden when its parent is shown, so the window opens with
    // one far end.
    PanelVideo3->hide();
}

void TFormVideoFrame::CreateMenus()
{
    PopupMenuVideo = new QMenu(this);
    PopupMenuVideo->setObjectName(QStringLiteral("PopupMenuVideo"));
    SendVideo1 = AddItem(PopupMenuVideo, "SendVideo1", 8);
    Stop1 = AddItem(PopupMenuVideo, "Stop1");
    PopupMenuVideo->addSeparator();
    SendVideoFrame1 = AddItem(PopupMenuVideo, "SendVideoFrame1", 1);
    SendVideoFrame2 = AddItem(PopupMenuVideo, "SendVideoFrame2", 2);
    SendVideoFrame4 = AddItem(PopupMenuVideo, "SendVideoFrame4", 4);
    SendVideoFrame15 = AddItem(PopupMenuVideo, "SendVideoFrame15", 15);
    // The action is captured by value, since the handler outlives the loop; it tells the shared
    // click routine which rate was chosen.
    for (QAction* a : {SendVideo1, SendVideoFrame1, SendVideoFrame2, SendVideoFrame4, SendVideoFrame15})
        connect(a, &QAction::triggered, this, [this, a] { SendVideo1Click(a); });
    connect(Stop1, &QAction::triggered, this, [this] { Stop1Click(); });

    // Makes one far-end menu and hands its actions back through the reference parameters. The
    // handlers outlive this call, so they capture the channel and the action by value and none of
    // those references.
    auto farEndMenu = [this](const char* menuName, const char* enlarge, const char* normal, const char* r90,
                             const char* r270, int channel, QAction*& aEnlarge, QAction*& aNormal,
                             QAction*& a90, QAction*& a270) {
        auto* menu = new QMenu(this);
        menu->setObjectName(QLatin1String(menuName));
        aEnlarge = AddItem(menu, enlarge);
        menu->addSeparator();
        aNormal = AddItem(menu, normal, 0);
        a90 = AddItem(menu, r90, 1);
        a270 = AddItem(menu, r270, 2);
        connect(aEnlarge, &QAction::triggered, this, [channel] {
            if (FormVideoLarge)
                FormVideoLarge->ShowChannel(channel);
        });
        for (QAction* a : {aNormal, a90, a270})
            connect(a, &QAction::triggered, this, [this, a, channel] {
                // The picture areas are read when the item is chosen; while the menus are being
                // built they are still null.
                SetRotation(channel == 1 ? ImageVideo2 : ImageVideo3, a->data().toInt());
            });
        return menu;
    };
    PopupMenuVideoImage1
        = farEndMenu("PopupMenuVideoImage1", "VideoEnlarge1", "Normal1", "Rotate90Degree1",
                     "Rotate270Degree1", 1, VideoEnlarge1, Normal1, Rotate90Degree1, Rotate270Degree1);
    PopupMenuVideoImage2
        = farEndMenu("PopupMenuVideoImage2", "VideoEnlarge2", "Normal2", "Rotate90Degree2",
                     "Rotate270Degree2", 2, VideoEnlarge2, Normal2, Rotate90Degree2, Rotate270Degree2);
}

bool TFormVideoFrame::eventFilter(QObject* watched, QEvent* event)
{
    // Returning true ends the double click here; other events go on to the base class unchanged.
    if (watched == Image6 && event->type() == QEvent::MouseButtonDblClick) {
        EnsureTraceWindow()->show();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

// The tag is absolute, not added to the former one: choosing 90 degrees twice still means 90.
void TFormVideoFrame::SetRotation(TVideoImage* image, int tag)
{
    // Shows with the next decoded frame.
    image->Tag = tag;
}

void TFormVideoFrame::SetClientHeight(int height)
{
    // setFixedSize resizes at once, so size() on the next line already gives the frame the new
    // height.
    setFixedSize(kClientWidth, height);
    m_frame->Layout(size());
}

void TFormVideoFrame::ApplyLanguage()
{
    LabelTitle->setText(GetText(QStringLiteral("menu_tools_video_display")));
    setWindowTitle(LabelTitle->text());
    SendVideo1->setText(GetText(QStringLiteral("com_send")));
    SendVideoFrame1->setText(RateCaption(1));
    SendVideoFrame2->setText(RateCaption(2));
    SendVideoFrame4->setText(RateCaption(4));
    SendVideoFrame15->setText(RateCaption(15));
    Stop1->setText(GetText(QStringLiteral("com_stop")));
    for (QAction* a : {VideoEnlarge1, VideoEnlarge2})
        a->setText(GetText(QStringLiteral("video_large_display")));
    for (QAction* a : {Normal1, Normal2})
        a->setText(GetText(QStringLiteral("video_normal")));
    for (QAction* a : {Rotate90Degree1, Rotate90Degree2})
        a->setText(GetText(QStringLiteral("video_rotate_90_degree")));
    for (QAction* a : {Rotate270Degree1, Rotate270Degree2})
        a->setText(GetText(QStringLiteral("video_rotate_270_degree")));
    LabelMyName->setText(GetText(QStringLiteral("com_myself")));
}

void TFormVideoFrame::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Spontaneous show events come from the window system, for instance when a minimised window is
    // restored; without this return each would restart the camera.
    if (event->spontaneous())
        return;
    // Captions go first because InitCapture passes the window title on to the capture window.
    ApplyLanguage();
    InitCapture();
}

void TFormVideoFrame::InitCapture()
{
    // A window hidden without closing still has its capture window: one
    // camera at a time.
    DestroyCaptureWindow();
    SetCaptureParent(ImagePanelVideo1);
    if (CreateCaptureWindow(ImagePanelVideo1->width(), ImagePanelVideo1->height(), windowTitle())) {
        SetCapturePreview(true);
        StartVideoCapture();
        // Only a camera that really does not deliver is reported; the
        // capture layer always agrees QCIF, so no format dialog is needed.
        if (!CaptureDelivers())
            ShowMsg(GetText(QStringLiteral("error_no_video_device")), QString(), 2);
    }
    // Independent of the camera's outcome: far ends can be received without an own picture.
    if (gVideoRxChannels.load() != 0)
        TimerRtp->SetEnabled(true);
}

void TFormVideoFrame::closeEvent(QCloseEvent* event)
{
    // The PBX gets a stop only for a start it was asked for; closing after Stop1 sends no second
    // one.
    if (m_videoRequested)
        SendVideoStop();
    m_videoRequested = false;
    DestroyCaptureWindow();
    QWidget::closeEvent(event);
}

void TFormVideoFrame::SendVideo1Click(QAction* sender)
{
    // From here to the Start at the end SendAllowed answers false, and a Restart from the capture
    // thread cannot switch the pacing on, so the counter and rate change while no new frame is let
    // through.
    TimerVideoSendFlag.Stop();
    m_frameCount.store(0);
    const int tag = sender ? sender->data().toInt() : 0;
    gVideoFrameRate.store(tag >= 1 && tag <= 15 ? tag : 8);
    SendVideoStart();
    m_videoRequested = true;
    // The rate is within 1..15 here, so the division is never by zero. Rate 4 gives 250 ms, rate
    // 15 gives 66 ms after rounding down.
    TimerVideoSendFlag.Start(1000 / gVideoFrameRate.load());
}

void TFormVideoFrame::Stop1Click()
{
    // The pacing stops first and in any case, so sending ends here without waiting for the PBX.
    TimerVideoSendFlag.Stop();
    if (m_videoRequested)
        SendVideoStop();
    m_videoRequested = false;
}

// ---- rotation ----

namespace {

// Bytes a pixel takes, 0 for formats whose pixels are not whole bytes.
int BytesPerPixel(const QImage& picture)
{
    // The depth counts storage bits, padding included. A null picture has depth 0 and also ends in
    // the default case.
    switch (picture.depth()) {
    case 8:
        return 1;
    case 16:
        return 2;
    case 24:
        return 3;
    case 32:
        return 4;
    default:
        return 0;
    }
}

// Source pixel (x, y) of a W x H picture goes to row x of the H-wide
// result: at column H-1-y clockwise, or (mirrored in x) at column y.
void Rotate(QImage& picture, bool clockwise)
{
    const int bpp = BytesPerPixel(picture);
    if (bpp == 0 || picture.isNull())
        return;
    const int w = picture.width(), h = picture.height();
    // The turned pixels are packed here without gaps, while QImage pads its rows to four bytes;
    // that is why the result is later copied row by row.
    std::vector<uint8_t> block(size_t(w) * size_t(h) * size_t(bpp));
    std::vector<uint8_t> row(size_t(w) * size_t(bpp));
    for (int y = 0; y < h; ++y) {
        // constScanLine does not detach, so a picture shared with another holder is not copied
        // just for reading.
        memcpy(row.data(), picture.constScanLine(y), row.size());
        for (int x = 0; x < w; ++x) {
            // For a 3 x 2 picture, clockwise, the top right pixel (2, 0) has from 2 and column 1
            // and lands at index 2 * 2 + 1 = 5, the bottom right. Counter-clockwise it is reached
            // at x = 0 with column 0 and lands at index 0, the top left.
            const int from = clockwise ? x : w - 1 - x;
            const int column = clockwise ? h - 1 - y : y;
            memcpy(&block[(size_t(x) * size_t(h) + size_t(column)) * size_t(bpp)],
                   &row[size_t(from) * size_t(bpp)], size_t(bpp));
        }
    }
    // Width and height change places: 176 x 144 becomes 144 x 176. The new image starts
    // uninitialised, and the loop fills each of its w rows.
    QImage turned(h, w, picture.format());
    for (int y = 0; y < w; ++y)
        memcpy(turned.scanLine(y), &block[size_t(y) * size_t(h) * size_t(bpp)], size_t(h) * size_t(bpp));
    // Only this reference gets the turned picture; other holders of the old pixels keep them
    // unturned.
    picture = turned;
}

} // namespace

void TFormVideoFrame::Rotate90(QImage& picture)
{
    Rotate(picture, true);
}

void TFormVideoFrame::Rotate270(QImage& picture)
{
    // 270 degrees clockwise equals one quarter turn the other way, so a single pass is enough.
    Rotate(picture, false);
}
