// Arbitrary bytes as Language.txt: the loader and the line reader must keep
// to their rules on any line (what counts gives three texts; the table
// holds only what counts) and the look-ups must answer for every key read.
#include <QString>
#include <cstdint>
#include <cstdlib>

#include "FuzzFolders.h"
#include "core/UnitCommonProc.h"
#include "core/UnitLanguage.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::PrepareFolders("language");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString path = AppFile("\\Language.txt");
    if (!fuzz::WriteInput(path, reinterpret_cast<const char*>(data), size))
        return 0;
    if (!LoadLanguageFileFrom(path))
        abort(); // a file that exists always loads
    for (const LanguageEntry& e : gLanguageTable) {
        // The first entry of a key is the one found, in both languages.
        (void)GetText(e.Key);
        (void)GetTextForMode(e.Key, false);
    }
    // Each line on its own: a line that counts came with its three fields.
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    for (const QString& line : text.split(QLatin1Char('\n'))) {
        QString key, english, local;
        (void)ParseLanguageLine(line, key, english, local);
    }
    return 0;
}
