// The program folders after a start: private to the user (recordings and
// datasets are their calls and contacts), and clean of the temporary files
// that writes killed in an earlier run left behind.
#include "core/UnitCommonProc.h"

#include "common/TestEnv.h"
#include "core/UnitGlobals.h"
#include "platform/AppPaths.h"
#include "platform/IniFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

mode_t ModeOf(const QString& path)
{
    struct stat st { };
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return 0;
    return st.st_mode & 0777;
}

QStringList Entries(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
}

} // namespace

TEST(ProgramFolders, AreMadePrivateAtStart)
{
    vtest::FreshProgramFolders folders("start");
    const mode_t oldMask = ::umask(022); // a usual desktop umask
    struct {
        const char* what;
        bool existedOpen; // left 0755 by an earlier version
    } cases[] = {{"first start", false}, {"start after an older version", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString home = vtest::MakeTempFolder("home") + "/vocantra";
        const QString config = vtest::MakeTempFolder("cfg");
        qputenv("VOCANTRA_HOME", home.toUtf8());
        qputenv("XDG_CONFIG_HOME", config.toUtf8());
        if (c.existedOpen) {
            for (const QString& p : {home + "/Database", home + "/Recording", vplat::ConfigFolder()}) {
                ASSERT_TRUE(QDir().mkpath(p));
                ::chmod(QFile::encodeName(p).constData(), 0755);
            }
            ::chmod(QFile::encodeName(home).constData(), 0755);
        }
        InitProgramFolders();
        for (const QString& p : {home, home + "/Database", home + "/Recording", vplat::ConfigFolder()})
            EXPECT_EQ(ModeOf(p), 0700u) << p.toStdString();
        // Files the program makes there stay 0600.
        WriteSetting("PAUSETIME", "3000");
        AccessIniValue(false, "Language", "ENG", "OPTION_DATA");
        EXPECT_EQ(ModeOf(home + "/zaro.ini"), 0600u);
        EXPECT_EQ(ModeOf(home + "/Database/Option_data.ini"), 0600u);
        gAppFolder.clear();
    }
    ::umask(oldMask);
}

TEST(ProgramFolders, StartRemovesWhatKilledWritesLeft)
{
    vtest::FreshProgramFolders folders("left");
    const QString home = folders.Home();
    const QString config = vplat::ConfigFolder();
    InitProgramFolders();
    // Files the ini layer wrote, each with a temporary file of a write that
    // was killed between making it and renaming it.
    const QString files[] = {home + "/zaro.ini", home + "/Database/Profile.ini", config + "/secret.key"};
    for (const QString& f : files) {
        ASSERT_TRUE(vplat::WriteFileAtomically(f, "whole\n"));
        const QFileInfo fi(f);
        vtest::WriteFileBytes(fi.absolutePath() + "/." + fi.fileName() + ".Zq81Kx", "half");
    }
    // Somebody else's file of the same look, beside no file of ours: kept.
    vtest::WriteFileBytes(home + "/.notes.txt.Ab12Cd", "not ours");

    InitProgramFolders();
    EXPECT_EQ(Entries(home).filter(".zaro.ini."), QStringList{".zaro.ini.lock"});
    EXPECT_EQ(Entries(home + "/Database").filter(".Profile.ini."), QStringList{".Profile.ini.lock"});
    EXPECT_EQ(Entries(config).filter(".secret.key."), QStringList{".secret.key.lock"});
    EXPECT_TRUE(QFileInfo::exists(home + "/.notes.txt.Ab12Cd"));
    for (const QString& f : files)
        EXPECT_EQ(vtest::ReadFileBytes(f), QByteArray("whole\n"));
    gAppFolder.clear();
}
