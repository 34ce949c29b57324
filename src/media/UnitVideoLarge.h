// The large video window: a black borderless, sizeable window that mirrors
// one far-end channel of the video window enlarged. The video window's
// receive tick copies each painted picture of that channel into it while
// it is shown. Dragged by its title bar; sized by its right and bottom
// edges, its lower left corner and the grip at the lower right (the window
// manager sizes it where it can, else the window follows the mouse).
// UI thread only.
#pragma once
#include <QWidget>
#include <memory>

class QImage;
class QLabel;
class TVideoImage;
class TzwImageBtn;
namespace ui {
struct TSkinFrame;
}

class TFormVideoLarge : public QWidget {
public:
    static constexpr int kClientWidth = 376;
    static constexpr int kClientHeight = 319;

    explicit TFormVideoLarge(QWidget* parent = nullptr);
    ~TFormVideoLarge() override;

    // Components (named as designed; tests find them by name).
    QLabel* ImageMain_top_center = nullptr;
    QLabel* LabelTitle = nullptr;
    TzwImageBtn* zwImageBtnClose = nullptr;
    TVideoImage* ImageLarge = nullptr;
    // The sizing handles.
    QWidget* ImageMain_middle_right = nullptr;
    QWidget* ImageMain_bottom_center = nullptr;
    QWidget* ImageMain_bottom_left = nullptr;
    QLabel* ImageResize = nullptr;

    // The far-end channel (1 or 2) that the window mirrors.
    int LargeChannel = 1;

    // LargeChannel := channel, and the window is shown.
    void ShowChannel(int channel);
    // The window's caption from the language texts.
    void ApplyLanguage();
    // The picture of the mirrored channel, as the video window shows it.
    void ShowPicture(const QImage& picture);

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void LayoutParts();

    std::unique_ptr<ui::TSkinFrame> m_frame;
    // Sizing by the mouse where the window manager does not size.
    QWidget* m_sizingHandle = nullptr;
    QPoint m_sizingStart;
    QRect m_sizingGeometry;
};

extern TFormVideoLarge* FormVideoLarge;
