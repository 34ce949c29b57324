// Helper program of the contacts tests: the contacts window in the program
// folder given, a contact added the way the editor's OK adds one, "added"
// printed once the insert has returned; then it waits on its standard
// input, so that the test can kill it with SIGKILL.
//
//   contact_writer FOLDER NAME NUMBER
#include "contacts/UnitToolbarWin.h"
#include "core/UnitCommonProc.h"

#include <QApplication>
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: contact_writer FOLDER NAME NUMBER\n");
        return 2;
    }
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    gAppFolder = QString::fromLocal8Bit(argv[1]);
    CreateFormToolbarWin();
    DETAIL_INFO d;
    d.NAME = QString::fromLocal8Bit(argv[2]);
    d.MAIN_NUM = QString::fromLocal8Bit(argv[3]);
    if (!FormToolbarWin->SaveContactFromDetail(true, d)) {
        std::fprintf(stderr, "not added\n");
        return 1;
    }
    std::printf("added\n");
    std::fflush(stdout);
    std::getchar();
    return 0;
}
