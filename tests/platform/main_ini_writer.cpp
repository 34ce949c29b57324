// Helper program of the ini tests: writes keys <prefix>0 .. <prefix>99 into
// section "S" of the file given, each through its own locked atomic write,
// so that two of these beside the test process race for the same file.
//
//   ini_writer FILE PREFIX
#include "platform/IniFile.h"

#include <QString>
#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: ini_writer FILE PREFIX\n");
        return 2;
    }
    const QString file = QString::fromLocal8Bit(argv[1]);
    const QString prefix = QString::fromLocal8Bit(argv[2]);
    for (int i = 0; i < 100; ++i)
        if (!vplat::IniWriteString(file, "S", prefix + QString::number(i), "v")) {
            std::fprintf(stderr, "write %d failed\n", i);
            return 1;
        }
    return 0;
}
