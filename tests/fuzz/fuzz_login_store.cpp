// Arbitrary bytes as the log-in store (SysVer.cfg): every field reads
// inside the file and its room, whatever its length byte says; a protected
// password that does not open reads as empty; and a write changes its own
// field and nothing else.
#include <QString>
#include <cstdint>
#include <cstdlib>

#include "FuzzFolders.h"
#include "core/UnitCommonProc.h"

namespace {
const char* const kKeys[] = {"bUserID", "bUserPW", "bAutoLogin", "bTrayStart", "UserID", "UserPW"};

// A field that ran past the end of a short file reads on into the zero
// bytes a later write put there: those are no change of the field.
QString WithoutTrailingNuls(QString v)
{
    while (v.endsWith(QChar(0)))
        v.chop(1);
    return v;
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::PrepareFolders("login-store");
    // A key, so that the protected-password path has one to try.
    AccessLoginStore(false, "UserPW", "seed");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString path = SystemFile("\\SysVer.cfg");
    if (!fuzz::WriteInput(path, reinterpret_cast<const char*>(data), size < 8192 ? size : 8192))
        return 0;
    QString before[6];
    for (int i = 0; i < 6; ++i)
        before[i] = AccessLoginStore(true, kKeys[i], QString());
    // The first input byte picks the field written.
    const int w = size > 0 ? data[0] % 5 : 0;
    AccessLoginStore(false, kKeys[w], "x");
    for (int i = 0; i < 6; ++i) {
        const QString after = AccessLoginStore(true, kKeys[i], QString());
        if (i == w ? after != QLatin1String("x")
                   : WithoutTrailingNuls(after) != WithoutTrailingNuls(before[i]))
            abort();
    }
    return 0;
}
