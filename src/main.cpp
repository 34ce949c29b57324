// Program entry; the start-up sequence lives in the phone window layer.
#include <QApplication>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName("Vocantra");
    return 0;
}
