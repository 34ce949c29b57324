// Helper program of the inbox tests: the inbox in the program folder given,
// one SMS and one missed call filed through the messaging services, "filed"
// printed once both calls have returned; then it waits on its standard
// input, so that the test can kill it with SIGKILL.
//
//   inbox_filer FOLDER TEXT
#include "core/Services.h"
#include "core/UnitCommonProc.h"
#include "messaging/UnitMessageList.h"

#include <QApplication>
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: inbox_filer FOLDER TEXT\n");
        return 2;
    }
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    gAppFolder = QString::fromLocal8Bit(argv[1]);
    CreateFormMessageList();
    const QString text = QString::fromLocal8Bit(argv[2]);
    if (!gMessagingServices->AddReceivedSMS("12/31/2008 23:59", "Filer", "301", text)) {
        std::fprintf(stderr, "not filed\n");
        return 1;
    }
    gMessagingServices->AddMissedCall("Filer", "302", "3", QDateTime(QDate(2026, 12, 26), QTime(9, 0)));
    std::printf("filed\n");
    std::fflush(stdout);
    std::getchar();
    return 0;
}
