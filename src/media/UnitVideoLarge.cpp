/*
 * Builds a frameless window around one picture control, lays its parts out again on each resize
 * and turns drags on four border handles into resizing. The constructor publishes the window in
 * FormVideoLarge, through which the video window's receive tick finds it and hands over pictures
 * by ShowPicture. The handles start with empty rectangles and get their place in LayoutParts. They
 * hold no logic themselves: the window is their event filter, and a press that the window system
 * does not take over is tracked in the m_sizing fields until the left button is released.
 */
#include "media/UnitVideoLarge.h"

#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QWindow>

#include "core/UnitLanguage.h"
#include "media/UnitVideoFrame.h"
#include "ui/SkinPictures.h"
#include "ui/WidgetFactory.h"
#include "ui/zwImageBtn.h"

TFormVideoLarge* FormVideoLarge = nullptr;

namespace {

// ImageLarge's margins in the client (it grows with the window).
constexpr int kPictureLeft = 12;
// With the other margins this makes the default client hold twice QCIF: 12 + 352 + 12 = 376 wide
// and 27 + 288 + 4 = 319 high.
constexpr int kPictureTop = 27;
constexpr int kPictureRight = 12;
constexpr int kPictureBottom = 4;
constexpr int kGripSize = 10;
// Small enough to put aside, large enough for the title bar and a QCIF
// picture.
constexpr QSize kMinimumSize{176 + kPictureLeft + kPictureRight, 144 + kPictureTop + kPictureBottom};

// The sizing grip: three short diagonals in the frame's colour.
QPixmap GripPicture()
{
    QPixmap pm(kGripSize, kGripSize);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setPen(skin::kFrameLine);
    // In the 10-pixel square the lines run from (9,6) to (6,9), (9,3) to (3,9) and (9,0) to (0,9);
    // a k above 9 would leave the pixmap.
    for (int k = 3; k <= 9; k += 3)
        p.drawLine(kGripSize - 1, kGripSize - 1 - k, kGripSize - 1 - k, kGripSize - 1);
    return pm;
}

QWidget* MakeHandle(QWidget* parent, const char* name, Qt::CursorShape cursor)
{
    auto* h = ui::Make<QWidget>(parent, name, QRect());
    h->setCursor(cursor);
    return h;
}

} // namespace

TFormVideoLarge::TFormVideoLarge(QWidget* parent) : QWidget(parent, Qt::Window | Qt::FramelessWindowHint)
{
    setObjectName(QStringLiteral("FormVideoLarge"));
    FormVideoLarge = this;
    // The window is still hidden, so Qt holds the resize event back until it is shown. LayoutParts
    // uses m_frame and the handles, which do not exist yet at this point.
    resize(kClientWidth, kClientHeight);
    setMinimumSize(kMinimumSize);
    ui::StyleClient(this, skin::kVideoBack);

    m_frame = std::make_unique<ui::TSkinFrame>(ui::MakeSkinFrame(this));
    ImageMain_top_center = m_frame->ImageMain_top_center;
    LabelTitle = m_frame->LabelTitle;
    LabelTitle->setText(QStringLiteral("Large Video"));
    zwImageBtnClose = m_frame->zwImageBtnClose;
    zwImageBtnClose->OnClick = [this] { close(); };

    ImageLarge = ui::Make<TVideoImage>(this, "ImageLarge", QRect(kPictureLeft, kPictureTop, 352, 288));
    ImageMain_middle_right = MakeHandle(this, "ImageMain_middle_right", Qt::SizeHorCursor);
    ImageMain_bottom_center = MakeHandle(this, "ImageMain_bottom_center", Qt::SizeVerCursor);
    ImageMain_bottom_left = MakeHandle(this, "ImageMain_bottom_left", Qt::SizeBDiagCursor);
    ImageResize = ui::MakeImage(this, "ImageResize", GripPicture(), QRect());
    ImageResize->setCursor(Qt::SizeFDiagCursor);
    for (QWidget* h : {ImageMain_middle_right, ImageMain_bottom_center, ImageMain_bottom_left,
                       static_cast<QWidget*>(ImageResize)})
        h->installEventFilter(this);
    // Called directly because the held-back resize event has not placed anything yet.
    LayoutParts();
    m_frame->Raise();
}

TFormVideoLarge::~TFormVideoLarge()
{
    // The pointer is cleared only while it still names this window, so a window constructed later
    // stays reachable.
    if (FormVideoLarge == this)
        FormVideoLarge = nullptr;
}

void TFormVideoLarge::ShowChannel(int channel)
{
    // The receive tick compares this with the channel it has just painted, but only while both
    // channels receive; with a single one its pictures come here whatever the value.
    LargeChannel = channel;
    show();
    raise();
}

void TFormVideoLarge::ApplyLanguage()
{
    setWindowTitle(GetText(QStringLiteral("video_large_display")));
}

void TFormVideoLarge::ShowPicture(const QImage& picture)
{
    ImageLarge->SetPicture(picture);
}

void TFormVideoLarge::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Spontaneous show events come from the window system, such as a restore after minimizing.
    // Only a show by the program reads the caption again.
    if (!event->spontaneous())
        ApplyLanguage();
}

void TFormVideoLarge::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    LayoutParts();
}

// Places every part from the current client size. At 376 x 319 the right handle is 12 x 282 at
// (364,27), the bottom one 354 x 4 at (12,315) and the grip 10 x 10 at (366,309), so the handles
// meet without overlapping.
void TFormVideoLarge::LayoutParts()
{
    const int w = width(), h = height();
    m_frame->Layout(size());
    ImageLarge->setGeometry(kPictureLeft, kPictureTop, w - kPictureLeft - kPictureRight,
                            h - kPictureTop - kPictureBottom);
    ImageMain_middle_right->setGeometry(w - kPictureRight, kPictureTop, kPictureRight,
                                        h - kPictureTop - kGripSize);
    ImageMain_bottom_center->setGeometry(kPictureLeft, h - kPictureBottom, w - kPictureLeft - kGripSize,
                                         kPictureBottom);
    // The left margin serves as the height too, since the 4-pixel bottom margin would be hard to
    // hit.
    ImageMain_bottom_left->setGeometry(0, h - kPictureLeft, kPictureLeft, kPictureLeft);
    ImageResize->setGeometry(w - kGripSize, h - kGripSize, kGripSize, kGripSize);
    for (QWidget* handle : {ImageMain_middle_right, ImageMain_bottom_center, ImageMain_bottom_left,
                            static_cast<QWidget*>(ImageResize)})
        handle->raise();
}

bool TFormVideoLarge::eventFilter(QObject* watched, QEvent* event)
{
    auto* handle = qobject_cast<QWidget*>(watched);
    const auto type = event->type();
    if (!handle
        || (type != QEvent::MouseButtonPress && type != QEvent::MouseMove
            && type != QEvent::MouseButtonRelease))
        return QWidget::eventFilter(watched, event);
    auto* m = static_cast<QMouseEvent*>(event);
    if (type == QEvent::MouseButtonPress) {
        if (m->button() != Qt::LeftButton)
            return false;
        const Qt::Edges edges = handle == ImageMain_middle_right ? Qt::Edges(Qt::RightEdge)
            : handle == ImageMain_bottom_center                  ? Qt::Edges(Qt::BottomEdge)
            : handle == ImageMain_bottom_left                    ? (Qt::BottomEdge | Qt::LeftEdge)
                                                                 : (Qt::BottomEdge | Qt::RightEdge);
        // The window manager sizes the window where it can.
        if (windowHandle() && windowHandle()->startSystemResize(edges))
            return true;
        // Fallback drag: each move is worked out from the position and geometry at the press, not
        // from the previous move, so clamping at the minimum size adds up no error. Global
        // coordinates are needed because the handle moves with the window.
        m_sizingHandle = handle;
        m_sizingStart = m->globalPosition().toPoint();
        m_sizingGeometry = geometry();
        return true;
    }
    if (type == QEvent::MouseButtonRelease) {
        if (m->button() == Qt::LeftButton)
            m_sizingHandle = nullptr;
        return true;
    }
    if (m_sizingHandle != handle)
        return false;
    const QPoint d = m->globalPosition().toPoint() - m_sizingStart;
    QRect g = m_sizingGeometry;
    if (handle == ImageMain_middle_right || handle == ImageResize)
        g.setWidth(qMax(minimumWidth(), g.width() + d.x()));
    if (handle != ImageMain_middle_right)
        g.setHeight(qMax(minimumHeight(), g.height() + d.y()));
    // The lower left corner must keep the right edge still, so the left edge is derived from the
    // clamped width. QRect::right() is left + width - 1, hence the + 1: with left 100 and width
    // 376, a drag by -30 gives width 406 and left 475 + 1 - 406 = 70.
    if (handle == ImageMain_bottom_left) {
        const int width = qMax(minimumWidth(), g.width() - d.x());
        g.setLeft(m_sizingGeometry.right() + 1 - width);
    }
    setGeometry(g);
    return true;
}
