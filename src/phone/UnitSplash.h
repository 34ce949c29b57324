// The splash window shown while the program creates its windows: an
// animated picture and one progress line.
#pragma once
#include <cstdint>

#include <QLabel>
#include <QPixmap>
#include <QWidget>

class QTimer;

// The animated picture of the splash (drawn in code, so nothing has to be
// decoded before the first frame). Its frames advance on a timer, and the
// start-up, which runs no event loop, lets it catch up between its steps.
class TSplashAnimation : public QWidget {
    Q_OBJECT
public:
    explicit TSplashAnimation(QWidget* parent = nullptr);
    bool Animating() const;
    int Frame() const { return m_frame; }
    // Paints the next frame at once when it is due; false when it is not.
    bool CatchUp();

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    void NextFrame();

    QTimer* m_timer = nullptr;
    int64_t m_nextFrameDueUs = 0; // on the default clock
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

    // Shows text + " ..." and paints it at once (the picture too when its
    // next frame is due), without running the event loop.
    void SetMessage(const QString& text);

protected:
    void closeEvent(QCloseEvent* e) override;
};

extern TFormSplash* FormSplash;

// SetMessage of the splash window in FormSplash (nothing when there is none).
void SplashMessage(const QString& text);
