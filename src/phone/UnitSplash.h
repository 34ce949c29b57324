// The splash window shown while the program creates its windows: an
// animated picture and one progress line.
#pragma once
#include <QLabel>
#include <QPixmap>
#include <QWidget>

class QPainter;
class QTimer;

// The animated picture of the splash (drawn in code, so nothing has to be
// decoded before the first frame). Its frames advance on a timer and are
// painted whenever the start-up lets events run.
class TSplashAnimation : public QWidget {
    Q_OBJECT
public:
    explicit TSplashAnimation(QWidget* parent = nullptr);
    bool Animating() const;
    int Frame() const { return m_frame; }

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    static QPixmap DrawBackground(const QSize& size, qreal dpr);
    static void DrawMoving(QPainter& p, const QRect& r, double phase);

    QTimer* m_timer = nullptr;
    int m_frame = 0;
    int m_cachedFrame = -1;
    QPixmap m_background; // everything that does not move
    QPixmap m_frameCache; // the background with the present frame on it
};

class TFormSplash : public QWidget {
    Q_OBJECT
public:
    explicit TFormSplash(QWidget* parent = nullptr);
    ~TFormSplash() override;

    TSplashAnimation* RxGIFAnimator1 = nullptr;
    QLabel* cxLabel_Message = nullptr;

    // Shows text + " ..." and lets pending events run once so the new text
    // and the next animation frames are painted at once.
    void SetMessage(const QString& text);

protected:
    void closeEvent(QCloseEvent* e) override;
};

extern TFormSplash* FormSplash;

// SetMessage of the splash window in FormSplash (nothing when there is none).
void SplashMessage(const QString& text);
