// The yardstick of the start-up benchmark: the least a Qt Widgets program
// does to put one window of the main window's size on the screen. With
// VOCANTRA_EXIT_AFTER_SHOW=1 it prints the same mark as the program after
// its first paint and ends.
#include <QApplication>
#include <QPainter>
#include <QTimer>
#include <QWidget>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {
class BareWindow : public QWidget {
public:
    BareWindow() : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint) { setFixedSize(423, 200); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.fillRect(rect(), QColor(0xf3, 0xf6, 0xfa));
        if (!m_painted) {
            m_painted = true;
            const char* v = std::getenv("VOCANTRA_EXIT_AFTER_SHOW");
            if (v && std::string(v) == "1") {
                std::fputs("VOCANTRA_SHOWN\n", stdout);
                std::fflush(stdout);
                QTimer::singleShot(0, this, [this] { close(); });
            }
        }
    }

private:
    bool m_painted = false;
};
} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    BareWindow w;
    w.show();
    return QApplication::exec();
}
