// A one-line ticker: the text runs across the control endlessly and fades
// into the background over a few pixels at both edges. The main window's
// LCD panel runs the day's calendar entries through it while the phone is
// idle (scrollSchedule).
//
// How it is drawn: three off-screen strips. TextStrip is W + T + W wide
// (W the control's width, T the text's) and holds the background with the
// text cut out of it; FadeStrip is W wide and holds the font colour, shaded
// into the background in its first and last EdgeFadeWidth columns. Each
// paint lays TextStrip at Offset over FadeStrip, so the font colour (faded
// at the edges) shows only through the text. Each tick moves Offset by
// PixelJump; once the text has left the control it starts again just beyond
// the other edge.
//
// Threads: UI thread only.
#pragma once
#include <QColor>
#include <QImage>
#include <QString>
#include <QWidget>

class QTimer;

enum TTextLayout { tlTop, tlCenter, tlBottom };
enum TTextDirection { tdLeftToRight, tdRightToLeft };

// The shade of column k (1 .. n) between c1 (k = 1) and c2 (k = n), each
// channel rounded to the nearest value. k outside 1 .. n throws
// std::out_of_range ("ColorIndex can't be less than 1 or greater than n").
// n = 1 gives c1 (a fade one column wide has only its outer colour).
QColor Fade(const QColor& c1, const QColor& c2, int k, int n);

class TALScrollingText : public QWidget {
    Q_OBJECT
public:
    explicit TALScrollingText(QWidget* parent = nullptr);
    ~TALScrollingText() override;

    QString Text() const { return fText; }
    void SetText(const QString& text);
    // Milliseconds between two steps.
    int Speed() const { return fSpeed; }
    void SetSpeed(int ms);
    QColor BackgroundColor() const { return fBackgroundColor; }
    void SetBackgroundColor(const QColor& colour);
    int EdgeFadeWidth() const { return fEdgeFadeWidth; }
    void SetEdgeFadeWidth(int width);
    TTextLayout Layout() const { return fLayout; }
    void SetLayout(TTextLayout layout);
    TTextDirection TextDirection() const { return fTextDirection; }
    // A change puts the text back at its start and rebuilds.
    void SetTextDirection(TTextDirection direction);
    int PixelJump() const { return fPixelJump; }
    void SetPixelJump(int pixels) { fPixelJump = pixels; }
    // Shows and enables the control together (hides and disables it).
    bool Visible() const { return fVisible; }
    void SetVisible(bool value);

    // The end of the owner's set-up: Offset goes to the start and the strips
    // are built.
    void Loaded();

    // One step of the timer.
    void Tick();
    int Offset() const { return fOffset; }
    // The text's width in pixels (T).
    int TextWidth() const { return fTextWidth; }
    int StripWidth() const { return fTextStrip.width(); }
    const QImage& TextStrip() const { return fTextStrip; }
    const QImage& FadeStrip() const { return fFadeStrip; }
    QTimer* Timer() const { return fTimer; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void BuildStrips();
    void ResetOffset();
    void FollowEnabled();

    QString fText = QStringLiteral("Text");
    int fSpeed = 50;
    QColor fBackgroundColor;
    int fEdgeFadeWidth = 15;
    TTextLayout fLayout = tlCenter;
    TTextDirection fTextDirection = tdLeftToRight;
    int fPixelJump = 1;
    bool fVisible = true;
    int fOffset = 0;
    int fTextWidth = 0;
    QImage fTextStrip;
    QImage fFadeStrip;
    QImage fWorkStrip;
    QTimer* fTimer = nullptr;
};
