#include "phone/UnitSplash.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QPaintEvent>
#include <QPainter>
#include <QScreen>
#include <QTimer>

#include "platform/Clock.h"
#include "ui/SkinPictures.h"

TFormSplash* FormSplash = nullptr;

namespace {
constexpr int kSplashWidth = 402;
constexpr int kSplashHeight = 252;
constexpr int kFrameMs = 60;
constexpr int kFrames = 40;
} // namespace

TSplashAnimation::TSplashAnimation(QWidget* parent) : QWidget(parent)
{
    setObjectName("RxGIFAnimator1");
    setAttribute(Qt::WA_OpaquePaintEvent);
    m_timer = new QTimer(this);
    m_timer->setInterval(kFrameMs);
    connect(m_timer, &QTimer::timeout, this, [this] { NextFrame(); });
    m_timer->start();
    m_nextFrameDueUs = vplat::DefaultClock().DueInMs(kFrameMs);
}

bool TSplashAnimation::Animating() const
{
    return m_timer->isActive();
}

void TSplashAnimation::NextFrame()
{
    m_frame = (m_frame + 1) % kFrames;
    m_nextFrameDueUs = vplat::DefaultClock().DueInMs(kFrameMs);
    update();
}

bool TSplashAnimation::CatchUp()
{
    if (!m_timer->isActive() || !vplat::DefaultClock().Reached(m_nextFrameDueUs))
        return false;
    m_frame = (m_frame + 1) % kFrames;
    m_nextFrameDueUs = vplat::DefaultClock().DueInMs(kFrameMs);
    repaint();
    return true;
}

void TSplashAnimation::paintEvent(QPaintEvent* e)
{
    // Frames are drawn once into a picture; the progress line repaints the
    // part under it often, and that must stay a plain copy.
    const qreal dpr = devicePixelRatioF();
    if (m_cachedFrame != m_frame || m_frameCache.isNull() || m_frameCache.devicePixelRatio() != dpr) {
        if (m_background.isNull() || m_background.devicePixelRatio() != dpr)
            m_background = skin::SplashBackground(size(), dpr);
        m_frameCache = m_background;
        QPainter fp(&m_frameCache);
        skin::PaintSplashMotion(fp, rect(), double(m_frame) / kFrames);
        m_cachedFrame = m_frame;
    }
    QPainter p(this);
    p.drawPixmap(e->rect(), m_frameCache,
                 QRectF(QPointF(e->rect().topLeft()) * dpr, QSizeF(e->rect().size()) * dpr));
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
    cxLabel_Message->setFont(skin::Font(skin::kTextPixelSize));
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
    // A full turn of the event loop per text cost more than the start-up's
    // own work: only the label is painted now, and the picture when its
    // next frame is due (a slow start still shows it moving).
    if (!isVisible())
        return;
    if (!RxGIFAnimator1->CatchUp())
        cxLabel_Message->repaint();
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
