#include "phone/UnitSplash.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QLinearGradient>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QScreen>
#include <QTimer>
#include <cmath>

TFormSplash* FormSplash = nullptr;

namespace {
constexpr int kSplashWidth = 402;
constexpr int kSplashHeight = 252;
constexpr int kFrameMs = 60;
constexpr int kFrames = 40;

// The colours of the program's skin.
const QColor kDeep(0x13, 0x2a, 0x4a);
const QColor kMid(0x1f, 0x4e, 0x86);
const QColor kAccent(0x3d, 0xa5, 0xe0);
const QPointF kWaveCentre(96, 104);
} // namespace

TSplashAnimation::TSplashAnimation(QWidget* parent) : QWidget(parent)
{
    setObjectName("RxGIFAnimator1");
    setAttribute(Qt::WA_OpaquePaintEvent);
    m_timer = new QTimer(this);
    m_timer->setInterval(kFrameMs);
    connect(m_timer, &QTimer::timeout, this, [this] {
        m_frame = (m_frame + 1) % kFrames;
        update();
    });
    m_timer->start();
}

bool TSplashAnimation::Animating() const
{
    return m_timer->isActive();
}

void TSplashAnimation::paintEvent(QPaintEvent* e)
{
    // Frames are drawn once into a picture; the progress line repaints the
    // part under it often, and that must stay a plain copy.
    const qreal dpr = devicePixelRatioF();
    if (m_cachedFrame != m_frame || m_frameCache.isNull() || m_frameCache.devicePixelRatio() != dpr) {
        if (m_background.isNull() || m_background.devicePixelRatio() != dpr)
            m_background = DrawBackground(size(), dpr);
        m_frameCache = m_background;
        QPainter fp(&m_frameCache);
        DrawMoving(fp, rect(), double(m_frame) / kFrames);
        m_cachedFrame = m_frame;
    }
    QPainter p(this);
    p.drawPixmap(e->rect(), m_frameCache,
                 QRectF(QPointF(e->rect().topLeft()) * dpr, QSizeF(e->rect().size()) * dpr));
}

QPixmap TSplashAnimation::DrawBackground(const QSize& size, qreal dpr)
{
    QPixmap pm(size * dpr);
    pm.setDevicePixelRatio(dpr);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r(QPointF(0, 0), QSizeF(size));

    QLinearGradient bg(r.topLeft(), r.bottomRight());
    bg.setColorAt(0, kMid);
    bg.setColorAt(1, kDeep);
    p.fillRect(r, bg);

    const QPointF centre = kWaveCentre;
    QRadialGradient disc(centre, 36);
    disc.setColorAt(0, QColor(0x5c, 0xc0, 0xf0));
    disc.setColorAt(1, kAccent.darker(130));
    p.setPen(Qt::NoPen);
    p.setBrush(disc);
    p.drawEllipse(centre, 34, 34);

    // A handset drawn as one stroked curve.
    QPainterPath handset;
    handset.moveTo(centre + QPointF(-15, -16));
    handset.cubicTo(centre + QPointF(-26, 2), centre + QPointF(-6, 22), centre + QPointF(14, 16));
    p.setPen(QPen(Qt::white, 9, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    p.drawPath(handset);

    QFont title(QStringLiteral("DejaVu Sans"));
    title.setPixelSize(34);
    title.setBold(true);
    p.setFont(title);
    p.setPen(Qt::white);
    p.drawText(QRectF(178, 70, 220, 44), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Vocantra"));
    QFont sub(QStringLiteral("DejaVu Sans"));
    sub.setPixelSize(13);
    p.setFont(sub);
    p.setPen(QColor(0xc8, 0xdc, 0xf0));
    p.drawText(QRectF(180, 112, 220, 20), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("IP softphone"));

    const QRectF track(13, 212, r.width() - 26, 4);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 255, 255, 40));
    p.drawRoundedRect(track, 2, 2);

    p.setPen(QPen(QColor(255, 255, 255, 50), 1));
    p.setBrush(Qt::NoBrush);
    p.drawRect(r.adjusted(0.5, 0.5, -0.5, -0.5));
    return pm;
}

void TSplashAnimation::DrawMoving(QPainter& p, const QRect& r, double phase)
{
    p.setRenderHint(QPainter::Antialiasing);
    // Sound waves leaving the handset, one ring moving outwards per cycle.
    const QPointF centre = kWaveCentre;
    for (int i = 0; i < 3; ++i) {
        const double t = std::fmod(phase + i / 3.0, 1.0);
        const double radius = 40 + t * 30;
        QColor c = kAccent;
        c.setAlphaF(0.6 * (1.0 - t));
        p.setPen(QPen(c, 3, Qt::SolidLine, Qt::RoundCap));
        p.setBrush(Qt::NoBrush);
        p.drawArc(QRectF(centre.x() - radius, centre.y() - radius, 2 * radius, 2 * radius), -45 * 16,
                  90 * 16);
    }
    // A light running along the progress track.
    const QRectF track(13, 212, r.width() - 26, 4);
    const double w = track.width() * 0.25;
    const double x = track.left() + (track.width() - w) * (0.5 + 0.5 * std::sin(phase * 2 * M_PI));
    QLinearGradient glow(x, 0, x + w, 0);
    glow.setColorAt(0, QColor(61, 165, 224, 0));
    glow.setColorAt(0.5, kAccent);
    glow.setColorAt(1, QColor(61, 165, 224, 0));
    p.setPen(Qt::NoPen);
    p.setBrush(glow);
    p.drawRoundedRect(QRectF(x, track.top(), w, track.height()), 2, 2);
}

TFormSplash::TFormSplash(QWidget* parent)
    : QWidget(parent, Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
{
    setObjectName("FormSplash");
    setFixedSize(kSplashWidth, kSplashHeight);

    RxGIFAnimator1 = new TSplashAnimation(this);
    RxGIFAnimator1->setGeometry(0, 0, kSplashWidth, kSplashHeight);

    cxLabel_Message = new QLabel(QStringLiteral("Initialization"), this);
    cxLabel_Message->setObjectName("cxLabel_Message");
    cxLabel_Message->setGeometry(13, 226, 381, 17);
    cxLabel_Message->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    cxLabel_Message->setAttribute(Qt::WA_TranslucentBackground);
    cxLabel_Message->setAutoFillBackground(false);
    QFont f(QStringLiteral("Tahoma"));
    f.setPixelSize(11);
    cxLabel_Message->setFont(f);
    QPalette pal = cxLabel_Message->palette();
    // The menu colour of the desktop, light on the dark picture.
    pal.setColor(QPalette::WindowText, QApplication::palette().color(QPalette::Window));
    cxLabel_Message->setPalette(pal);

    if (QScreen* s = QGuiApplication::primaryScreen()) {
        const QRect avail = s->availableGeometry();
        move(avail.center() - QPoint(kSplashWidth / 2, kSplashHeight / 2));
    }
}

TFormSplash::~TFormSplash()
{
    if (FormSplash == this)
        FormSplash = nullptr;
}

void TFormSplash::SetMessage(const QString& text)
{
    cxLabel_Message->setText(text + QStringLiteral(" ..."));
    QCoreApplication::processEvents();
}

void TFormSplash::closeEvent(QCloseEvent* e)
{
    // Closing frees the window.
    setAttribute(Qt::WA_DeleteOnClose);
    QWidget::closeEvent(e);
}

void SplashMessage(const QString& text)
{
    if (FormSplash)
        FormSplash->SetMessage(text);
}
