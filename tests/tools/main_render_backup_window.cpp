// Renders the backup helper's window, as it looks during a backup, into the
// PNG file named on the command line (run on the offscreen platform).
#include "BackupWindow.h"

#include <QApplication>
#include <QPixmap>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc < 2)
        return 2;
    vmbackup::BackupWindow w("/home/anna/.local/share/vocantra/JOVBackup", "0.0.0.0 port 6779", "10.0.0.1",
                             5);
    w.ShowStored(2, "V0002.PCM");
    w.show();
    QApplication::processEvents();
    return w.grab().save(QString::fromLocal8Bit(argv[1]), "PNG") ? 0 : 1;
}
