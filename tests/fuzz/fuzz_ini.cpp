// Arbitrary bytes as an ini file: every read and a write over it must stay
// inside its buffers and keep the untouched lines.
#include "platform/IniFile.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <cstdint>
#include <cstdlib>
#include <unistd.h>

namespace {
QString FuzzFile()
{
    static const QString path = [] {
        QString dir = QDir::tempPath() + "/vocantra-fuzz-ini-" + QString::number(getpid());
        QDir().mkpath(dir);
        return dir + "/fuzz.ini";
    }();
    return path;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString file = FuzzFile();
    {
        QFile f(file);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 0;
        f.write(reinterpret_cast<const char*>(data), static_cast<qint64>(size));
    }
    const QStringList sections = vplat::IniReadSections(file);
    for (const QString& s : sections) {
        for (const QString& k : vplat::IniReadSectionKeys(file, s))
            (void)vplat::IniReadString(file, s, k, QString());
    }
    (void)vplat::IniReadString(file, "IPKTS", "ZAROIPADDRESS", "NULL");
    vplat::IniWriteString(file, "IPKTS", "RESETCOUNT", "7");
    if (vplat::IniReadString(file, "IPKTS", "RESETCOUNT", QString()) != "7")
        abort(); // a write that reported success must read back
    vplat::IniDeleteKey(file, "IPKTS", "RESETCOUNT");
    return 0;
}
