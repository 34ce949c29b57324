// The start-up benchmark's yardstick: a minimal Qt Widgets program showing
// a log-in dialog comparable to the program's first page: a title bar drawn
// in code, a label, two line edits, four check boxes and two buttons. With
// VOCANTRA_EXIT_AFTER_SHOW=1 it prints the program's mark after its first
// paint and ends.
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QTimer>
#include <QWidget>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

class LoginDialog : public QWidget {
public:
    LoginDialog() : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint)
    {
        setFixedSize(423, 200);
        auto place = [this](QWidget* w, int x, int y, int width, int height) {
            w->setParent(this);
            w->setGeometry(x, y, width, height);
        };
        place(new QLabel(QStringLiteral("User ID")), 20, 40, 80, 20);
        auto* password = new QLabel(QStringLiteral("Password"));
        place(password, 20, 66, 80, 20);
        place(new QLineEdit(), 110, 40, 180, 22);
        auto* pw = new QLineEdit();
        pw->setEchoMode(QLineEdit::Password);
        place(pw, 110, 66, 180, 22);
        const char* const checks[4] = {"Save user ID", "Save password", "Auto login", "Tray start"};
        for (int i = 0; i < 4; ++i)
            place(new QCheckBox(QString::fromLatin1(checks[i])), 20 + (i % 2) * 140, 100 + (i / 2) * 24, 130,
                  20);
        place(new QPushButton(QStringLiteral("Login")), 310, 40, 90, 26);
        place(new QPushButton(QStringLiteral("Network")), 310, 72, 90, 26);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.fillRect(rect(), QColor(0xf3, 0xf6, 0xfa));
        // The title bar.
        QLinearGradient g(0, 0, 0, 28);
        g.setColorAt(0, QColor(0x4a, 0x86, 0xd8));
        g.setColorAt(1, QColor(0x2c, 0x5c, 0xa8));
        p.fillRect(QRect(0, 0, width(), 28), g);
        p.setPen(Qt::white);
        p.drawText(QRect(10, 0, width() - 60, 28), Qt::AlignVCenter, QStringLiteral("Vocantra"));
        p.drawText(QRect(width() - 28, 0, 28, 28), Qt::AlignCenter, QStringLiteral("x"));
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
    LoginDialog w;
    w.show();
    return QApplication::exec();
}
