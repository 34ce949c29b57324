// Helper program of the dataset tests: inserts the rows "r0" .. "r<n-1>" at
// the top of a phonebook file (made when missing), printing "posted <i>"
// after each insert has returned, then waits on its standard input, so that
// the test can kill it with SIGKILL at any point.
//
//   dataset_writer FILE COUNT
#include "platform/Dataset.h"
#include "platform/test_dataset_tables.h"

#include <QString>
#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: dataset_writer FILE COUNT\n");
        return 2;
    }
    vplat::Dataset ds;
    if (!ds.OpenOrCreate(QString::fromLocal8Bit(argv[1]), PhoneBookFields())) {
        std::fprintf(stderr, "open: %s\n", ds.LastError().toLocal8Bit().constData());
        return 1;
    }
    const int n = QString::fromLatin1(argv[2]).toInt();
    for (int i = 0; i < n; ++i) {
        vplat::Record r = ds.NewRecord();
        r.SetAsString("NAME", "r" + QString::number(i));
        r.SetAsString("MAIN_NUM", QString::number(1000 + i));
        r.SetAsInteger("RELATED_WND", 0);
        ds.First();
        if (ds.Insert(r) == vplat::kNoBookmark) {
            std::fprintf(stderr, "insert %d: %s\n", i, ds.LastError().toLocal8Bit().constData());
            return 1;
        }
        std::printf("posted %d\n", i);
        std::fflush(stdout);
    }
    std::getchar();
    return 0;
}
