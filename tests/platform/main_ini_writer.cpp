// Helper program of the ini tests.
//
//   ini_writer FILE PREFIX
//     writes keys <prefix>0 .. <prefix>99 into section "S" of FILE, each
//     through its own locked atomic write, so that two of these beside the
//     test process race for the same file.
//   ini_writer FILE PREFIX --until-killed
//     rewrites FILE without end, each time in one write: keys "n0" .. "n9"
//     all set to "<prefix>-<round>" and 100 padding keys of 1000 characters
//     (so a write takes long enough to be killed in the middle). Prints
//     "go" once the first write is done.
#include "platform/IniFile.h"

#include <QList>
#include <QPair>
#include <QString>
#include <cstdio>
#include <cstring>

namespace {
int WriteKeys(const QString& file, const QString& prefix)
{
    for (int i = 0; i < 100; ++i)
        if (!vplat::IniWriteString(file, "S", prefix + QString::number(i), "v")) {
            std::fprintf(stderr, "write %d failed\n", i);
            return 1;
        }
    return 0;
}

int RewriteUntilKilled(const QString& file, const QString& prefix)
{
    for (long round = 0;; ++round) {
        QList<QPair<QString, QString>> values;
        const QString tag = prefix + "-" + QString::number(round);
        for (int i = 0; i < 10; ++i)
            values.append({"n" + QString::number(i), tag});
        for (int i = 0; i < 100; ++i)
            values.append({"pad" + QString::number(i),
                           QString(1000, QChar(static_cast<char16_t>('a' + (round + i) % 26)))});
        if (!vplat::IniWriteStrings(file, "S", values)) {
            std::fprintf(stderr, "round %ld failed\n", round);
            return 1;
        }
        if (round == 0) {
            std::fputs("go\n", stdout);
            std::fflush(stdout);
        }
    }
}
} // namespace

int main(int argc, char** argv)
{
    if (argc == 3)
        return WriteKeys(QString::fromLocal8Bit(argv[1]), QString::fromLocal8Bit(argv[2]));
    if (argc == 4 && std::strcmp(argv[3], "--until-killed") == 0)
        return RewriteUntilKilled(QString::fromLocal8Bit(argv[1]), QString::fromLocal8Bit(argv[2]));
    std::fprintf(stderr, "usage: ini_writer FILE PREFIX [--until-killed]\n");
    return 2;
}
