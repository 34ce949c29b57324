// The settings store on real files in a temporary program folder: the
// PBX-interface settings with the tone keys, the "NULL" rule and the FLEX
// rule, the user options and profiles, and the log-in store's byte layout.
#include "core/UnitCommonProc.h"

#include "core/Services.h"
#include "core/Udebug.h"
#include "core/UnitLanguage.h"

#include "common/TestEnv.h"
#include "core/TestLoginValues.h"
#include "platform/AppPaths.h"
#include "platform/IniFile.h"
#include "platform/SecretStore.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPlainTextEdit>
#include <QProcess>

#include <gtest/gtest.h>
#include <optional>

#include <chrono>
#include <csignal>
#include <random>
#include <sys/stat.h>
#include <thread>

namespace {

mode_t ModeOf(const QString& path)
{
    struct stat st;
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return 0;
    return st.st_mode & 0777;
}

class SettingsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_folders.emplace("settings");
        gAppFolder = m_folders->Home();
        qputenv("VOCANTRA_SECRET_BACKEND", "file");
        vplat::ForgetSecretKeys();
    }
    void TearDown() override
    {
        gAppFolder.clear();
        m_folders.reset();
        qunsetenv("VOCANTRA_SECRET_BACKEND");
        vplat::ForgetSecretKeys();
    }

    QString Zaro() const { return gAppFolder + "/zaro.ini"; }
    QString Flex() const { return gAppFolder + "/flex.ini"; }
    QString LoginStore() const { return vplat::ConfigFolder() + "/SysVer.cfg"; }

    // A log-in store of size bytes, every byte 0xAA, so untouched bytes show.
    void MakeLoginStore(int size = 8000)
    {
        QDir().mkpath(vplat::ConfigFolder());
        vtest::WriteFileBytes(LoginStore(), QByteArray(size, char(0xAA)));
    }

    // The characters of a field as they lie in the raw file.
    static QByteArray RawField(const QByteArray& file, int offset)
    {
        QByteArray v;
        const int len = static_cast<unsigned char>(file[offset]);
        for (int i = 1; i <= len && offset + 10 * i < file.size(); ++i)
            v += file[offset + 10 * i];
        return v;
    }

    std::optional<vtest::FreshProgramFolders> m_folders;
};

} // namespace

TEST_F(SettingsTest, ToneKeysGiveFixedFilesWhateverTheIniHolds)
{
    const std::pair<const char*, const char*> tones[] = {
        {"ALARMTONE", "alarmtone.wav"},
        {"CONFIRMTONE", "confirmtone.wav"},
        {"CONFTONE", "conftone.wav"},
        {"DNDTONE", "dndtone.wav"},
        {"BUSYTONE", "busytone.wav"},
        {"DIALTONE", "dialtone.wav"},
        {"DIALWARNINGTONE", "dialwarningtone.wav"},
        {"RINGBACKTONE", "ringbacktone.wav"},
        {"ERRORTONE", "errortone.wav"},
        {"WARNINGTONE", "warningtone.wav"},
        {"QUEUETONE", "queuetone.wav"},
        {"HOLDTONE", "holdtone.wav"},
        {"MUTEDRING1", "mutedring1.wav"},
        {"MUTEDRING2", "mutedring2.wav"},
        {"NUM_1", "one.wav"},
        {"NUM_2", "two.wav"},
        {"NUM_3", "three.wav"},
        {"NUM_4", "four.wav"},
        {"NUM_5", "five.wav"},
        {"NUM_6", "six.wav"},
        {"NUM_7", "seven.wav"},
        {"NUM_8", "eight.wav"},
        {"NUM_9", "nine.wav"},
        {"NUM_0", "zero.wav"},
        {"NUM_S", "star.wav"},
        {"NUM_P", "pound.wav"},
    };
    ASSERT_EQ(std::size(tones), 26u);
    // No zaro.ini at all.
    for (const auto& [key, file] : tones)
        EXPECT_EQ(ReadSetting(key), gAppFolder + "/Sound/" + file) << key;
    // zaro.ini naming other files.
    QByteArray ini = "[IPKTS]\n";
    for (const auto& [key, file] : tones)
        ini += QByteArray(key) + "=/elsewhere/" + file + "\n";
    ini += "busytone=/lower/case.wav\n";
    vtest::WriteFileBytes(Zaro(), ini);
    for (const auto& [key, file] : tones)
        EXPECT_EQ(ReadSetting(key), gAppFolder + "/Sound/" + file) << key;
    // Lower case is no tone key: the ini look-up, which ignores case, finds
    // the first BUSYTONE line.
    EXPECT_EQ(ReadSetting("busytone"), QString("/elsewhere/busytone.wav"));
    // Writing a tone key goes to the ini file, and reading still ignores it.
    WriteSetting("HOLDTONE", "/mine.wav");
    EXPECT_EQ(vplat::IniReadString(Zaro(), "IPKTS", "HOLDTONE", ""), QString("/mine.wav"));
    EXPECT_EQ(ReadSetting("HOLDTONE"), gAppFolder + "/Sound/holdtone.wav");
}

TEST_F(SettingsTest, NullRuleAndTrimming)
{
    struct Case {
        const char* name;
        QByteArray line; // "" = key missing
        QString ordinary;
        QString coAccess;
    };
    const Case cases[] = {
        {"missing", "", "", "NULL"},
        {"NULL stored", "=NULL", "", "NULL"},
        {"NULL with blanks", "=  NULL  ", "", "NULL"},
        {"null lower case is a value", "=null", "null", "null"},
        {"value", "=9", "9", "9"},
        {"blanks around", "=  123  ", "123", "123"},
        {"controls around", "=\x01\x02 123\x1f", "123", "123"},
        {"inner blanks kept", "=1 2", "1 2", "1 2"},
        {"empty", "=", "", ""},
    };
    for (const Case& c : cases) {
        QByteArray ini = "[IPKTS]\n";
        if (!c.line.isEmpty())
            ini += "PBXACCESSCODE" + c.line + "\nCOACCESSCODE" + c.line + "\n";
        vtest::WriteFileBytes(Zaro(), ini);
        EXPECT_EQ(ReadSetting("PBXACCESSCODE"), c.ordinary) << c.name;
        EXPECT_EQ(ReadSetting("COACCESSCODE"), c.coAccess) << c.name;
    }
    // No zaro.ini: empty values, "COACCESSCODE" unset reads "NULL".
    QFile::remove(Zaro());
    EXPECT_EQ(ReadSetting("PAUSETIME"), QString());
    EXPECT_EQ(ReadSetting("COACCESSCODE"), QString("NULL"));
    EXPECT_EQ(ReadSetting(QString()), QString());
    EXPECT_FALSE(QFileInfo::exists(Zaro())); // reads create nothing
}

TEST_F(SettingsTest, FlexRuleChoosesTheFile)
{
    struct Case {
        const char* key;
        bool flex;
    };
    const Case cases[] = {
        {"FLEX_TAG01", true},  {"FLEXNUM_TAG12", true}, {"FLEX", true},
        {"FLEXIBLE", true},    {"FLE", false},          {"flex_tag01", false},
        {"Flex_TAG01", false}, {"XFLEX", false},        {"PAUSETIME", false},
    };
    for (const Case& c : cases) {
        QFile::remove(Zaro());
        QFile::remove(Flex());
        WriteSetting(c.key, "value");
        const QString written = c.flex ? Flex() : Zaro();
        const QString other = c.flex ? Zaro() : Flex();
        EXPECT_EQ(vplat::IniReadString(written, "IPKTS", c.key, "MISSING"), QString("value")) << c.key;
        EXPECT_FALSE(QFileInfo::exists(other)) << c.key;
        EXPECT_EQ(ReadSetting(c.key), QString("value")) << c.key;
    }
    // The flex file is read for flex keys only.
    vtest::WriteFileBytes(Zaro(), "[IPKTS]\nFLEX_TAG01=in zaro\n");
    vtest::WriteFileBytes(Flex(), "[IPKTS]\nFLEX_TAG01=in flex\nPAUSETIME=in flex\n");
    EXPECT_EQ(ReadSetting("FLEX_TAG01"), QString("in flex"));
    EXPECT_EQ(ReadSetting("PAUSETIME"), QString());
}

TEST_F(SettingsTest, WriteSettingRoundTripAndCurrentFolderUntouched)
{
    const QString cwd = QDir::currentPath();
    EXPECT_TRUE(FileExistsInFolder(Zaro()).isEmpty());
    WriteSetting("PAUSETIME", "3000");
    WriteSetting("ZAROIPADDRESS", "192.168.0.10");
    WriteSetting("pausetime", "2500"); // the same key, found without regard to case
    WriteSetting(QString(), "ignored");
    EXPECT_EQ(FileExistsInFolder(Zaro()), QString("zaro.ini"));
    EXPECT_EQ(ReadSetting("PAUSETIME"), QString("2500"));
    EXPECT_EQ(ReadSetting("ZAROIPADDRESS"), QString("192.168.0.10"));
    EXPECT_EQ(vtest::ReadFileBytes(Zaro()),
              QByteArray("[IPKTS]\nPAUSETIME=2500\nZAROIPADDRESS=192.168.0.10\n"));
    EXPECT_EQ(QDir::currentPath(), cwd);
    // A folder is no settings file.
    EXPECT_TRUE(FileExistsInFolder(gAppFolder).isEmpty());
    EXPECT_TRUE(FileExistsInFolder(QString()).isEmpty());

    // Long values are read cut as the profile functions cut them.
    WriteSetting("DEFAULT_MFID", QString(2100, QChar('7')));
    EXPECT_EQ(ReadSetting("DEFAULT_MFID"), QString(2047, QChar('7')));
}

TEST_F(SettingsTest, UncreatableSettingsFilesNeverCrash)
{
    // Tests run as root, so a path below a regular file is what cannot be made.
    const QString blocker = vtest::MakeTempFolder("blk") + "/plainfile";
    vtest::WriteFileBytes(blocker, "x");
    gAppFolder = blocker;
    EnsureTraceWindow();
    fmdebug->show(); // showing starts tracing
    WriteSetting("PAUSETIME", "3000");
    WriteSetting("FLEX_TAG01", "x");
    const QString trace = fmdebug->Memo1->toPlainText();
    fmdebug->hide();
    EXPECT_TRUE(trace.contains("cannot write PAUSETIME to " + blocker + "/zaro.ini")) << trace.toStdString();
    EXPECT_TRUE(trace.contains("cannot write FLEX_TAG01 to " + blocker + "/flex.ini"));
    EXPECT_EQ(ReadSetting("PAUSETIME"), QString());
    EXPECT_EQ(AccessIniValue(false, "Language", "ENG", "OPTION_DATA"), QString());
    EXPECT_EQ(AccessIniValue(true, "Language", QString(), "OPTION_DATA"), QString());
    EXPECT_EQ(vtest::ReadFileBytes(blocker), QByteArray("x"));

    // No "Database" folder: the write fails quietly, the read is empty.
    gAppFolder = vtest::MakeTempFolder("app");
    EXPECT_EQ(AccessIniValue(false, "Language", "ENG", "OPTION_DATA"), QString());
    EXPECT_EQ(AccessIniValue(true, "Language", QString(), "OPTION_DATA"), QString());
    EXPECT_FALSE(QFileInfo::exists(gAppFolder + "/Database"));
}

TEST_F(SettingsTest, OptionsAndProfilesFiles)
{
    QDir().mkpath(gAppFolder + "/Database");
    EXPECT_EQ(AccessIniValue(true, "Language", QString(), "OPTION_DATA"), QString());
    EXPECT_EQ(AccessIniValue(false, "Language", "ENG", "OPTION_DATA"), QString());
    EXPECT_EQ(AccessIniValue(false, "CurrentProfileName", "Office", "PROFILE"), QString());
    EXPECT_EQ(vtest::ReadFileBytes(gAppFolder + "/Database/Option_data.ini"),
              QByteArray("[OPTION_DATA]\nLanguage=ENG\n"));
    EXPECT_EQ(vtest::ReadFileBytes(gAppFolder + "/Database/Profile.ini"),
              QByteArray("[PROFILE]\nCurrentProfileName=Office\n"));
    EXPECT_EQ(AccessIniValue(true, "language", QString(), "OPTION_DATA"), QString("ENG"));
    EXPECT_EQ(AccessIniValue(true, "CurrentProfileName", QString(), "PROFILE"), QString("Office"));

    vtest::WriteFileBytes(gAppFolder + "/Database/Option_data.ini", "[OPTION_DATA]\nMAIN_X= \t 120\x01\n");
    EXPECT_EQ(AccessIniValue(true, "MAIN_X", QString(), "OPTION_DATA"), QString("120"));
    EXPECT_EQ(AccessIniValue(true, "MAIN_Y", QString(), "OPTION_DATA"), QString());
    // Only the three sections exist.
    EXPECT_EQ(AccessIniValue(false, "X", "1", "IPKTS"), QString());
    EXPECT_EQ(AccessIniValue(true, "X", QString(), "IPKTS"), QString());
}

TEST_F(SettingsTest, ProfilePasswordIsStoredProtected)
{
    QDir().mkpath(gAppFolder + "/Database");
    const QString file = gAppFolder + "/Database/Profile.ini";
    AccessIniValue(false, "Profile1", "Office#LOCAL#10.0.0.1#2001#s3cret#pw", "PROFILE");
    const QByteArray raw = vtest::ReadFileBytes(file);
    EXPECT_FALSE(raw.contains("s3cret")) << raw.constData();
    EXPECT_TRUE(raw.contains("Profile1=Office#LOCAL#10.0.0.1#2001#VPW1:")) << raw.constData();
    EXPECT_EQ(AccessIniValue(true, "Profile1", QString(), "PROFILE"),
              QString("Office#LOCAL#10.0.0.1#2001#s3cret#pw"));

    // A value already protected by its writer is not protected twice.
    const QString pre = vplat::ProtectSecret("pre");
    AccessIniValue(false, "Profile2", "Home#REMOTE#1.2.3.4#7#" + pre, "PROFILE");
    EXPECT_EQ(AccessIniValue(true, "Profile2", QString(), "PROFILE"), QString("Home#REMOTE#1.2.3.4#7#pre"));

    // A password stored in plain characters earlier is read as it is and
    // written protected at the next write.
    vplat::IniWriteString(file, "PROFILE", "Profile3", "Old#LOCAL#10.0.0.9#55#plainpw");
    const QString earlier = AccessIniValue(true, "Profile3", QString(), "PROFILE");
    EXPECT_EQ(earlier, QString("Old#LOCAL#10.0.0.9#55#plainpw"));
    AccessIniValue(false, "Profile3", earlier, "PROFILE");
    EXPECT_FALSE(vtest::ReadFileBytes(file).contains("plainpw"));
    EXPECT_EQ(AccessIniValue(true, "Profile3", QString(), "PROFILE"), earlier);

    // Three fields and an empty password stay as they are; other keys too.
    AccessIniValue(false, "Profile4", "Lab#LOCAL#10.1.1.1", "PROFILE");
    AccessIniValue(false, "Profile5", "Lab#LOCAL#10.1.1.1#9#", "PROFILE");
    AccessIniValue(false, "Profile11", "a#b#c#d#notaslot", "PROFILE");
    EXPECT_EQ(vplat::IniReadString(file, "PROFILE", "Profile4", ""), QString("Lab#LOCAL#10.1.1.1"));
    EXPECT_EQ(vplat::IniReadString(file, "PROFILE", "Profile5", ""), QString("Lab#LOCAL#10.1.1.1#9#"));
    EXPECT_EQ(vplat::IniReadString(file, "PROFILE", "Profile11", ""), QString("a#b#c#d#notaslot"));

    // A protected password whose key is gone reads as empty, the rest kept;
    // the trace says why without showing anything of the password.
    QFile::remove(vplat::SecretKeyFile());
    vplat::ForgetSecretKeys();
    EnsureTraceWindow();
    fmdebug->show();
    EXPECT_EQ(AccessIniValue(true, "Profile1", QString(), "PROFILE"), QString("Office#LOCAL#10.0.0.1#2001#"));
    const QString trace = fmdebug->Memo1->toPlainText();
    fmdebug->hide();
    EXPECT_TRUE(trace.contains("cannot be unprotected")) << trace.toStdString();
    EXPECT_FALSE(trace.contains("s3cret"));
    EXPECT_FALSE(trace.contains("VPW1:"));
}

TEST_F(SettingsTest, ProfileValueFields)
{
    struct Case {
        QString value;
        bool ok;
        TProfileValue p;
    };
    const Case cases[] = {
        {"Office#LOCAL#10.0.0.1#2001#pw", true, {"Office", "LOCAL", "10.0.0.1", "2001", "pw"}},
        {"Office#REMOTE#10.0.0.1", true, {"Office", "REMOTE", "10.0.0.1", "", ""}},
        {"Office#LOCAL#10.0.0.1#2001", true, {"Office", "LOCAL", "10.0.0.1", "2001", ""}},
        {"A#LOCAL#1.1.1.1#u#p#w", true, {"A", "LOCAL", "1.1.1.1", "u", "p#w"}},
        {"", false, {}},
        {"Office", false, {}},
        {"Office#LOCAL", false, {}},
    };
    for (const Case& c : cases) {
        TProfileValue p;
        ASSERT_EQ(SplitProfileValue(c.value, p), c.ok) << c.value.toStdString();
        EXPECT_EQ(p.Name, c.p.Name);
        EXPECT_EQ(p.Mode, c.p.Mode);
        EXPECT_EQ(p.SystemIP, c.p.SystemIP);
        EXPECT_EQ(p.UserID, c.p.UserID);
        EXPECT_EQ(p.Password, c.p.Password);
    }
    EXPECT_EQ(JoinProfileValue({"N", "LOCAL", "1.2.3.4", "u", "p"}), QString("N#LOCAL#1.2.3.4#u#p"));
    EXPECT_EQ(ProfileKey(10), QString("Profile10"));
}

TEST_F(SettingsTest, LoginStoreLayout)
{
    MakeLoginStore();
    struct Case {
        const char* key;
        int offset;
        QByteArray value;
    };
    const Case cases[] = {
        {"bUserID", 3000, "TRUE"},     {"bUserPW", 3200, "FALSE"},      {"bAutoLogin", 3400, "TRUE"},
        {"bTrayStart", 3600, "FALSE"}, {"UserID", 4000, "station2001"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AccessIniValue(false, c.key, c.value, "LOGIN"), QString());
    const QByteArray raw = vtest::ReadFileBytes(LoginStore());
    ASSERT_EQ(raw.size(), 8000);
    QByteArray expected(8000, char(0xAA));
    for (const Case& c : cases) {
        expected[c.offset] = char(c.value.size());
        for (int i = 1; i <= c.value.size(); ++i)
            expected[c.offset + 10 * i] = c.value[i - 1];
    }
    // The cleared rest of each slot: every 10th byte behind the value.
    const std::pair<int, int> rooms[] = {{3000, 19}, {3200, 19}, {3400, 19}, {3600, 39}, {4000, 99}};
    for (size_t f = 0; f < std::size(rooms); ++f)
        for (int i = cases[f].value.size() + 1; i <= rooms[f].second; ++i)
            expected[rooms[f].first + 10 * i] = '\0';
    EXPECT_EQ(raw.toHex(), expected.toHex());
    for (const Case& c : cases)
        EXPECT_EQ(AccessIniValue(true, c.key, QString(), "LOGIN"), QString(c.value)) << c.key;
    // Unknown keys neither read nor write.
    EXPECT_EQ(AccessLoginStore(false, "userid", "x"), QString());
    EXPECT_EQ(AccessLoginStore(true, "Other", QString()), QString());
    EXPECT_EQ(vtest::ReadFileBytes(LoginStore()), raw);
}

TEST_F(SettingsTest, LoginStoreShorterValueClearsItsSlotAndLongValueIsCut)
{
    MakeLoginStore();
    AccessLoginStore(false, "UserID", "ABCDEFGHIJ");
    AccessLoginStore(false, "UserID", "XY");
    QByteArray raw = vtest::ReadFileBytes(LoginStore());
    EXPECT_EQ(raw[4000], char(2));
    EXPECT_EQ(raw[4010], 'X');
    EXPECT_EQ(raw[4020], 'Y');
    for (int i = 3; i <= 10; ++i)
        EXPECT_EQ(raw[4000 + 10 * i], '\0') << i;
    for (int b = 4001; b < 4010; ++b)
        EXPECT_EQ(raw[b], char(0xAA)) << b; // the bytes between characters are kept
    EXPECT_EQ(AccessLoginStore(true, "UserID", QString()), QString("XY"));

    // Too long for the room before the next field: cut, the next field untouched.
    const QByteArray before = raw;
    AccessLoginStore(false, "bUserID", QString(30, QChar('z')));
    raw = vtest::ReadFileBytes(LoginStore());
    EXPECT_EQ(raw[3000], char(19));
    EXPECT_EQ(raw[3190], 'z');
    EXPECT_EQ(raw.mid(3191), before.mid(3191));
    EXPECT_EQ(AccessLoginStore(true, "bUserID", QString()), QString(19, QChar('z')));

    // A damaged length byte never reads into the next field.
    raw[3200] = char(255);
    vtest::WriteFileBytes(LoginStore(), raw);
    EXPECT_EQ(AccessLoginStore(true, "bUserPW", QString()).size(), 19);
}

TEST_F(SettingsTest, LoginStoreShortOrMissingFile)
{
    // Missing: reads are empty; the first write makes it, empty and private.
    EXPECT_EQ(AccessLoginStore(true, "bUserID", QString()), QString());
    EXPECT_FALSE(QFileInfo::exists(LoginStore()));
    AccessLoginStore(false, "bTrayStart", "TRUE");
    ASSERT_TRUE(QFileInfo::exists(LoginStore()));
    EXPECT_EQ(ModeOf(LoginStore()), 0600u);
    EXPECT_EQ(ModeOf(vplat::ConfigFolder()), 0700u);
    const QByteArray raw = vtest::ReadFileBytes(LoginStore());
    EXPECT_EQ(raw.size(), 3641); // extended just to the last character
    EXPECT_EQ(RawField(raw, 3600), QByteArray("TRUE"));
    EXPECT_EQ(AccessLoginStore(true, "bTrayStart", QString()), QString("TRUE"));
    EXPECT_EQ(AccessLoginStore(true, "UserID", QString()), QString()); // beyond the end

    // A value running past the end of the file ends there.
    QByteArray cut = raw.left(3621);
    vtest::WriteFileBytes(LoginStore(), cut);
    EXPECT_EQ(AccessLoginStore(true, "bTrayStart", QString()), QString("TR"));

    // A store opened up by someone is private again after a write.
    ASSERT_EQ(::chmod(QFile::encodeName(LoginStore()).constData(), 0644), 0);
    AccessLoginStore(false, "bAutoLogin", "FALSE");
    EXPECT_EQ(ModeOf(LoginStore()), 0600u);
}

// The writer program is killed with SIGKILL at random moments while it
// writes the log-in values: afterwards every field holds one set's value or
// the other's (the password opens), the bytes outside the fields are as
// they were, and the store is still private.
TEST_F(SettingsTest, KilledWhileWritingLeavesEveryFieldOldOrNew)
{
    MakeLoginStore();
    for (const LoginValue& v : kLoginValueSets[0].values)
        AccessLoginStore(false, v.key, v.value);
    // Which bytes belong to a field: its length byte and its characters.
    const std::pair<int, int> fields[]
        = {{3000, 19}, {3200, 19}, {3400, 19}, {3600, 39}, {4000, 99}, {5000, 255}};
    QByteArray inField(8000, 0);
    for (const auto& [offset, room] : fields)
        for (int i = 0; i <= room && offset + 10 * i < inField.size(); ++i)
            inField[offset + 10 * i] = 1;

    std::mt19937 rng(20240611);
    const QString writer = QCoreApplication::applicationDirPath() + "/login_writer";
    for (int kill = 0; kill < 300; ++kill) {
        QProcess child;
        child.start(writer, {});
        ASSERT_TRUE(child.waitForStarted(10000));
        ASSERT_TRUE(child.waitForReadyRead(10000)) << "the writer did not begin";
        // Somewhere within its first few rounds of six writes.
        std::this_thread::sleep_for(std::chrono::microseconds(rng() % 3000));
        ASSERT_EQ(::kill(static_cast<pid_t>(child.processId()), SIGKILL), 0);
        ASSERT_TRUE(child.waitForFinished(10000));
        for (int f = 0; f < 6; ++f) {
            const LoginValue& a = kLoginValueSets[0].values[f];
            const LoginValue& b = kLoginValueSets[1].values[f];
            const QString got = AccessLoginStore(true, a.key, QString());
            ASSERT_TRUE(got == QLatin1String(a.value) || got == QLatin1String(b.value))
                << "kill " << kill << ": " << a.key << " reads \"" << got.toStdString() << "\"";
        }
        const QByteArray raw = vtest::ReadFileBytes(LoginStore());
        ASSERT_EQ(raw.size(), 8000) << kill;
        for (int i = 0; i < raw.size(); ++i) {
            if (!inField[i]) {
                ASSERT_EQ(char(0xAA), raw[i]) << "kill " << kill << " byte " << i;
            }
        }
        ASSERT_EQ(ModeOf(LoginStore()), 0600u) << kill;
    }
}

TEST_F(SettingsTest, RememberedPasswordIsStoredProtected)
{
    MakeLoginStore();
    AccessIniValue(false, "UserPW", "s3cret", "LOGIN");
    QByteArray raw = vtest::ReadFileBytes(LoginStore());
    const QByteArray field = RawField(raw, 5000);
    EXPECT_TRUE(field.startsWith("VPW1:")) << field.constData();
    EXPECT_NE(field, QByteArray("s3cret"));
    EXPECT_FALSE(raw.contains("s3cret"));
    EXPECT_EQ(AccessIniValue(true, "UserPW", QString(), "LOGIN"), QString("s3cret"));

    // A plain password of an earlier version: read as it is, protected at
    // the next write; the longer protected text is cleared by a shorter one.
    QByteArray earlier(8000, char(0xAA));
    const QByteArray pw = "oldpw";
    earlier[5000] = char(pw.size());
    for (int i = 1; i <= pw.size(); ++i)
        earlier[5000 + 10 * i] = pw[i - 1];
    vtest::WriteFileBytes(LoginStore(), earlier);
    EXPECT_EQ(AccessIniValue(true, "UserPW", QString(), "LOGIN"), QString("oldpw"));
    AccessIniValue(false, "UserPW", "oldpw", "LOGIN");
    raw = vtest::ReadFileBytes(LoginStore());
    EXPECT_TRUE(RawField(raw, 5000).startsWith("VPW1:"));
    EXPECT_EQ(AccessIniValue(true, "UserPW", QString(), "LOGIN"), QString("oldpw"));

    // An empty password clears the whole slot.
    AccessIniValue(false, "UserPW", QString(), "LOGIN");
    raw = vtest::ReadFileBytes(LoginStore());
    EXPECT_EQ(raw[5000], '\0');
    for (int i = 1; i <= 255 && 5000 + 10 * i < raw.size(); ++i)
        ASSERT_EQ(raw[5000 + 10 * i], '\0') << i;
    EXPECT_EQ(AccessIniValue(true, "UserPW", QString(), "LOGIN"), QString());

    // Too long to fit protected: nothing is remembered rather than a cut value.
    AccessIniValue(false, "UserPW", QString(200, QChar('p')), "LOGIN");
    EXPECT_EQ(AccessIniValue(true, "UserPW", QString(), "LOGIN"), QString());
}

// The message boxes the settings store shows.
class BoxRecorder : public PhoneWindowServices {
public:
    int ExecuteMessageDlg(const QString&, const QString& text, int, bool, int, int) override
    {
        texts << text;
        return 0;
    }
    QStringList texts;
};

// One run without a readable key (removed, or damaged: root reads any mode,
// so that is how a key becomes unreadable here) must not lose the
// remembered password: it reads as empty, the user is told once, the empty
// password that the close writes does not replace it, and with the key
// back it is there again. The same for a profile's password.
TEST_F(SettingsTest, APasswordSurvivesARunWithoutItsKey)
{
    BoxRecorder boxes;
    gPhoneWindowServices = &boxes;
    QDir().mkpath(gAppFolder + "/Database");
    MakeLoginStore();
    AccessIniValue(false, "UserPW", "s3cret", "LOGIN");
    AccessIniValue(false, "Profile1", "Office#LOCAL#10.0.0.1#alice#pw-of-office", "PROFILE");
    ASSERT_TRUE(QFileInfo::exists(vplat::SecretKeyFile()));
    const QByteArray key = vtest::ReadFileBytes(vplat::SecretKeyFile());
    const QByteArray storedPw = RawField(vtest::ReadFileBytes(LoginStore()), 5000);
    ASSERT_TRUE(storedPw.startsWith("VPW1:"));

    for (const char* how : {"removed", "damaged"}) {
        // The next run starts without the key.
        vplat::ForgetSecretKeys();
        if (QByteArray(how) == "removed")
            ASSERT_TRUE(QFile::remove(vplat::SecretKeyFile()));
        else
            vtest::WriteFileBytes(vplat::SecretKeyFile(), "not a key\n");
        boxes.texts.clear();
        EXPECT_EQ(AccessIniValue(true, "UserPW", QString(), "LOGIN"), QString()) << how;
        EXPECT_EQ(AccessIniValue(true, "UserPW", QString(), "LOGIN"), QString()) << how;
        ASSERT_EQ(boxes.texts.size(), 1) << how << ": told once";
        EXPECT_EQ(boxes.texts[0], GetText("login_saved_pw_unreadable"));
        EXPECT_FALSE(boxes.texts[0].isEmpty());
        // The close writes back what the log-in page holds.
        AccessIniValue(false, "UserPW", QString(), "LOGIN");
        EXPECT_EQ(RawField(vtest::ReadFileBytes(LoginStore()), 5000), storedPw) << how;
        const QString profile = AccessIniValue(true, "Profile1", QString(), "PROFILE");
        EXPECT_EQ(profile, "Office#LOCAL#10.0.0.1#alice#") << how;
        AccessIniValue(false, "Profile1", profile, "PROFILE");

        // The run after it has the key back.
        vplat::ForgetSecretKeys();
        vtest::WriteFileBytes(vplat::SecretKeyFile(), key);
        EXPECT_EQ(AccessIniValue(true, "UserPW", QString(), "LOGIN"), QString("s3cret")) << how;
        EXPECT_EQ(AccessIniValue(true, "Profile1", QString(), "PROFILE"),
                  QString("Office#LOCAL#10.0.0.1#alice#pw-of-office"))
            << how;
        EXPECT_EQ(boxes.texts.size(), 1) << how;
    }
    // With the key there, an empty password does replace the remembered one.
    AccessIniValue(false, "UserPW", QString(), "LOGIN");
    EXPECT_EQ(AccessIniValue(true, "UserPW", QString(), "LOGIN"), QString());
    gPhoneWindowServices = nullptr;
}

TEST_F(SettingsTest, TwoThreadsWritingSettingsLoseNothing)
{
    auto writer = [](const QString& prefix) {
        for (int i = 0; i < 100; ++i)
            WriteSetting(prefix + QString::number(i), QString::number(i));
    };
    std::thread a(writer, QString("A_"));
    std::thread b(writer, QString("FLEX_B_"));
    std::thread c(writer, QString("C_"));
    a.join();
    b.join();
    c.join();
    for (int i = 0; i < 100; ++i) {
        EXPECT_EQ(ReadSetting("A_" + QString::number(i)), QString::number(i));
        EXPECT_EQ(ReadSetting("FLEX_B_" + QString::number(i)), QString::number(i));
        EXPECT_EQ(ReadSetting("C_" + QString::number(i)), QString::number(i));
    }
}

TEST_F(SettingsTest, FirstStartMakesTheFolders)
{
    const QString home = vtest::MakeTempFolder("home") + "/vocantra";
    const QString shipped = vtest::MakeTempFolder("shipped");
    QDir().mkpath(shipped + "/Sound");
    vtest::WriteFileBytes(shipped + "/Language.txt", "shipped");
    vtest::WriteFileBytes(shipped + "/Sound/ring1.wav", "ring");
    const QByteArray oldHome = qgetenv("VOCANTRA_HOME");
    qputenv("VOCANTRA_HOME", home.toUtf8());
    qputenv("VOCANTRA_RESOURCES", shipped.toUtf8());
    QDir().mkpath(home);
    vtest::WriteFileBytes(home + "/Language.txt", "the user's own");
    QDir().rmdir(vplat::ConfigFolder());

    InitProgramFolders();
    EXPECT_EQ(gAppFolder, home);
    EXPECT_TRUE(QFileInfo(home + "/Database").isDir());
    EXPECT_TRUE(QFileInfo(home + "/Recording").isDir());
    EXPECT_EQ(vtest::ReadFileBytes(home + "/Sound/ring1.wav"), QByteArray("ring"));
    EXPECT_EQ(vtest::ReadFileBytes(home + "/Language.txt"), QByteArray("the user's own"));
    EXPECT_TRUE(QFileInfo(vplat::ConfigFolder()).isDir());
    EXPECT_EQ(ModeOf(vplat::ConfigFolder()), 0700u);
    EXPECT_FALSE(QFileInfo::exists(LoginStore())); // never made at start
    EXPECT_EQ(AppFile("\\Database\\Profile.ini"), home + "/Database/Profile.ini");
    EXPECT_EQ(SystemFile("\\SysVer.cfg"), vplat::ConfigFolder() + "/SysVer.cfg");

    qputenv("VOCANTRA_HOME", oldHome);
    qunsetenv("VOCANTRA_RESOURCES");
}
