// The registry key file: key paths (machine-wide keys become the user's),
// string and binary values, the file's own form, deletes, lines it does not
// know, and the grid layouts stored in it.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

#include "common/TestEnv.h"
#include "platform/AppPaths.h"
#include "platform/Registry.h"

using namespace vplat;

namespace {

// Only the folder is made here, not the file, so a Registry on this path starts with no keys and
// its first successful write has to create the file.
QString NewFile()
{
    return vtest::MakeTempFolder("reg") + "/registry.keys";
}

// Keeps only the permission bits, without the file type. A path that cannot be read gives -1, so a
// missing file never passes for one with an expected mode such as 0600.
int Mode(const QString& path)
{
    struct stat st;
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 0777) : -1;
}

} // namespace

TEST(Registry, KeyPathsOfEitherHiveNameOneKey)
{
    Registry reg(NewFile());
    ASSERT_TRUE(reg.WriteString("\\SOFTWARE\\Vocantra", "BasePath", "/home/me/vocantra/"));
    // The spellings differ from the written key in leading, trailing and doubled backslashes, in a
    // long or short hive name, and in letter case. Each must lead to the one key written above.
    const char* spellings[] = {
        "SOFTWARE\\Vocantra",
        "\\SOFTWARE\\Vocantra\\",
        "HKEY_LOCAL_MACHINE\\SOFTWARE\\Vocantra",
        "HKEY_CURRENT_USER\\SOFTWARE\\Vocantra",
        "hklm\\software\\VOCANTRA",
        "SOFTWARE\\\\Vocantra",
    };
    for (const char* k : spellings) {
        QString v;
        // The value name is in another case than the "BasePath" that was written, so value names
        // have to match without regard to case too.
        EXPECT_TRUE(reg.ReadString(k, "basepath", v)) << k;
        EXPECT_EQ(v, "/home/me/vocantra/") << k;
        EXPECT_TRUE(reg.KeyExists(k)) << k;
    }
    EXPECT_TRUE(reg.KeyExists("\\SOFTWARE")); // a key with a subkey exists
    EXPECT_FALSE(reg.KeyExists("\\SOFTWARE\\IBM\\Sametime Connect"));
    // A path must match whole key names: "Voc" is only the beginning of "Vocantra" and names no
    // key.
    EXPECT_FALSE(reg.KeyExists("SOFTWARE\\Voc"));
    QString v;
    EXPECT_FALSE(reg.ReadString("\\SOFTWARE\\Clients\\Mail", "", v));
    // The file's own form.
    EXPECT_EQ(vtest::ReadFileBytes(reg.File()),
              QByteArray("[SOFTWARE\\Vocantra]\n\"BasePath\"=\"/home/me/vocantra/\"\n"));
    // Nothing to name: refused.
    EXPECT_FALSE(reg.WriteString("\\", "x", "y"));
    // With the hive name taken off, no key path is left to write under.
    EXPECT_FALSE(reg.WriteString("HKEY_LOCAL_MACHINE", "x", "y"));
    // Each key stands in brackets on a line of its own, which a line break in the name would
    // split.
    EXPECT_FALSE(reg.WriteString("A\nB", "x", "y"));
}

TEST(Registry, ValuesComeBackAsWritten)
{
    // Names and texts holding the characters the file's own form uses: quotes, backslashes, equals
    // signs, brackets and line ends. The first field only labels a failure.
    struct Case {
        const char* what;
        QString name;
        QString text;
    } cases[] = {
        {"plain", "BasePath", "/home/me/"},
        {"default value", "", "Microsoft Outlook"},
        {"empty text", "Empty", ""},
        {"quotes and backslashes", "Q\"\\", "C:\\Program Files\\\"x\"\\"},
        {"equals sign in the name", "a=b", "=c="},
        {"line breaks and tabs", "Lines", "one\ntwo\r\nthree\tfour"},
        {"control characters", "Ctl", QString("a") + QChar(1) + QChar(0x1f) + QChar(0x7f) + "b"},
        {"not ASCII", QString::fromUtf8("이름"), QString::fromUtf8("전화번호부 ü 😀")},
        {"brackets", "[x]", "[SOFTWARE\\Other]"},
        {"long", "Long", QString(100000, 'x')},
    };
    Registry reg(NewFile());
    for (const Case& c : cases)
        ASSERT_TRUE(reg.WriteString("Software\\Test", c.name, c.text)) << c.what;
    // The length is given because the data starts with a zero byte, where a plain C string would
    // end. Nine also counts the literal's closing zero, so the value ends with a zero byte as
    // well.
    const QByteArray bytes = QByteArray("\x00\x01\x7f\x80\xff\n\"\\", 9);
    ASSERT_TRUE(reg.WriteBinary("Software\\Test", "Blob", bytes));
    ASSERT_TRUE(reg.WriteBinary("Software\\Test", "NoBytes", QByteArray()));
    for (const Case& c : cases) {
        QString v;
        EXPECT_TRUE(reg.ReadString("Software\\Test", c.name, v)) << c.what;
        EXPECT_EQ(v, c.text) << c.what;
    }
    // One value a line, whatever it holds.
    EXPECT_EQ(vtest::ReadFileBytes(reg.File()).count('\n'), 1 + int(std::size(cases)) + 2);
    QByteArray b;
    EXPECT_TRUE(reg.ReadBinary("Software\\Test", "Blob", b));
    EXPECT_EQ(b, bytes);
    // The array still holds the bytes of "Blob" here, so finding it empty afterwards shows that a
    // read replaces what was there.
    EXPECT_TRUE(reg.ReadBinary("Software\\Test", "NoBytes", b));
    EXPECT_TRUE(b.isEmpty());
    // The other kind does not read.
    QString s;
    EXPECT_FALSE(reg.ReadString("Software\\Test", "Blob", s));
    EXPECT_FALSE(reg.ReadBinary("Software\\Test", "Plain", b));
    // Overwriting keeps one value of the name, in the first spelling's place.
    ASSERT_TRUE(reg.WriteString("Software\\Test", "BASEPATH", "/other/"));
    EXPECT_TRUE(reg.ReadString("Software\\Test", "basepath", s));
    EXPECT_EQ(s, "/other/");
    // Ten texts and two binary values make twelve; the overwrite under another spelling must not
    // add a thirteenth.
    EXPECT_EQ(reg.Values("Software\\Test").size(), std::size(cases) + 2);
}

TEST(Registry, TheUsersFileInTheConfigFolder)
{
    vtest::FreshProgramFolders folders;
    const QString config = vplat::ConfigFolder();
    // With the folder gone, the write below has to make it again, so the modes checked are those
    // the registry itself sets.
    QDir(config).removeRecursively();
    Registry reg;
    EXPECT_EQ(reg.File(), config + "/registry.keys");
    ASSERT_TRUE(reg.WriteString("\\SOFTWARE\\Vocantra", "BasePath", "/x/"));
    EXPECT_EQ(Mode(config), 0700);
    EXPECT_EQ(Mode(reg.File()), 0600);
}

TEST(Registry, DeletesAndLinesItDoesNotKnow)
{
    const QString file = NewFile();
    // Mixes good lines with ones that cannot be read: a value before any key, a broken quote and
    // bad hex digits. "AB" is there to be told apart from "A" and its subkeys.
    const QByteArray hand = "; written by hand\n"
                            "\"orphan\"=\"before any key\"\n"
                            "[A]\n"
                            "\"keep\"=\"1\"\n"
                            "\"broken=\"x\n"
                            "\n"
                            "[A\\B]\n"
                            "\"v\"=hex:0g\n"
                            "\"w\"=\"2\"\n"
                            "[A\\B\\C]\n"
                            "@=\"3\"\n"
                            "[AB]\n"
                            "\"x\"=\"4\"\n";
    vtest::WriteFileBytes(file, hand);
    Registry reg(file);
    QString s;
    EXPECT_FALSE(reg.ReadString("", "orphan", s));
    QByteArray b;
    EXPECT_FALSE(reg.ReadBinary("A\\B", "v", b)); // unreadable hex
    // The "@" line is the key's default value, which is read with an empty name.
    EXPECT_TRUE(reg.ReadString("A\\B\\C", "", s));
    EXPECT_EQ(s, "3");

    // A write that changes nothing leaves the file alone; a real one keeps
    // every line it does not touch byte for byte.
    ASSERT_TRUE(reg.WriteString("A", "keep", "1"));
    EXPECT_EQ(vtest::ReadFileBytes(file), hand);
    ASSERT_TRUE(reg.WriteString("A", "new", "5"));
    QByteArray expected = hand;
    // The new value goes right after the last readable value of its key, ahead of the broken line
    // and the blank one.
    expected.replace("\"keep\"=\"1\"\n", "\"keep\"=\"1\"\n\"new\"=\"5\"\n");
    EXPECT_EQ(vtest::ReadFileBytes(file), expected);

    ASSERT_TRUE(reg.DeleteValue("A", "new"));
    EXPECT_EQ(vtest::ReadFileBytes(file), hand);
    // Deleting a value that is not there counts as success.
    ASSERT_TRUE(reg.DeleteValue("A", "missing"));

    // A key goes with its subkeys, not with a key that only begins alike.
    ASSERT_TRUE(reg.DeleteKey("a\\b"));
    EXPECT_FALSE(reg.KeyExists("A\\B"));
    EXPECT_FALSE(reg.KeyExists("A\\B\\C"));
    EXPECT_TRUE(reg.KeyExists("A"));
    EXPECT_TRUE(reg.ReadString("AB", "x", s));
    EXPECT_TRUE(vtest::ReadFileBytes(file).startsWith("; written by hand\n\"orphan\""));

    Registry missing(vtest::MakeTempFolder("none") + "/registry.keys");
    EXPECT_TRUE(missing.DeleteKey("A"));
    EXPECT_TRUE(missing.DeleteValue("A", "x"));
    // Deletes with nothing to remove succeed without creating the file.
    EXPECT_FALSE(QFileInfo::exists(missing.File()));
}

TEST(Registry, GridLayoutsAreReplacedWhole)
{
    Registry reg(NewFile());
    std::vector<GridColumnState> none;
    EXPECT_FALSE(RestoreGridLayout(reg, "PB_OPT1", none)); // the designed layout stays

    // PBOffice, at position 3, is listed before PBEmail, at position 2, so the order read back
    // shows that the columns are sorted by position.
    const std::vector<GridColumnState> first = {{"PBName", 0, true, 83},
                                                {"PBMainNumber", 1, true, 83},
                                                {"PBOffice", 3, false, 0},
                                                {"PBEmail", 2, true, 120}};
    ASSERT_TRUE(StoreGridLayout(reg, "PB_OPT1", first));
    ASSERT_TRUE(StoreGridLayout(reg, "REC_OPT1", {{"RLName", 0, true, 90}}));
    std::vector<GridColumnState> got;
    ASSERT_TRUE(RestoreGridLayout(reg, "PB_OPT1", got));
    ASSERT_EQ(got.size(), 4u);
    const char* byPosition[] = {"PBName", "PBMainNumber", "PBEmail", "PBOffice"};
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].name, byPosition[i]);
        EXPECT_EQ(got[i].position, int(i));
    }
    EXPECT_FALSE(got[3].visible);
    EXPECT_EQ(got[2].width, 120);

    // Stored anew: the old columns go.
    ASSERT_TRUE(StoreGridLayout(reg, "PB_OPT1", {{"PBName", 0, true, 70}}));
    // The vector still holds four columns from the earlier read; a size of one shows that it is
    // refilled, not added to.
    ASSERT_TRUE(RestoreGridLayout(reg, "PB_OPT1", got));
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].width, 70);
    // Replacing one grid's layout must leave the other grid's key as it was.
    ASSERT_TRUE(RestoreGridLayout(reg, "REC_OPT1", got));
    EXPECT_EQ(got.size(), 1u);

    // Entries that do not read are left out, the others apply.
    for (const char* bad : {"", "1,1", "x,1,50", "1,2,50", "-1,1,50", "1,1,-5", "1,1,50,7", "1000,1,50"})
        ASSERT_TRUE(reg.WriteString("PB_OPT1", QString("Bad%1").arg(bad), bad));
    // The bytes would read as an entry if they were text; being stored as binary is what rules
    // them out.
    ASSERT_TRUE(reg.WriteBinary("PB_OPT1", "Binary", "0,1,50"));
    ASSERT_TRUE(RestoreGridLayout(reg, "PB_OPT1", got));
    // Eight unreadable texts and one binary value now stand beside PBName, and none of them may
    // add a column or make the whole restore fail.
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].name, "PBName");
}

TEST(Registry, ALayoutStoredAgainUnchangedLeavesTheFileAlone)
{
    // Both grids stored at every exit: the keys keep their places, so the
    // same layouts give the same file, which is then not rewritten.
    const QString file = NewFile();
    Registry reg(file);
    ASSERT_TRUE(StoreGridLayout(reg, "PB_OPT1", {{"PBName", 0, true, 83}}));
    // This key stands between the two grids, so a layout removed and added again at the end would
    // change the order of the file.
    ASSERT_TRUE(reg.WriteString("Other", "Kept", "1"));
    ASSERT_TRUE(StoreGridLayout(reg, "REC_OPT1", {{"RLName", 0, true, 90}}));
    const QByteArray before = vtest::ReadFileBytes(file);
    struct stat st { };
    ASSERT_EQ(::stat(QFile::encodeName(file).constData(), &st), 0);
    // Equal bytes alone would not show a rewrite. A new file renamed over the old one would have
    // another inode number, so the number is kept for comparison.
    const ino_t inode = st.st_ino;

    ASSERT_TRUE(StoreGridLayout(reg, "PB_OPT1", {{"PBName", 0, true, 83}}));
    ASSERT_TRUE(StoreGridLayout(reg, "REC_OPT1", {{"RLName", 0, true, 90}}));
    EXPECT_EQ(vtest::ReadFileBytes(file), before);
    ASSERT_EQ(::stat(QFile::encodeName(file).constData(), &st), 0);
    EXPECT_EQ(st.st_ino, inode);

    // A change replaces the key where it stands.
    ASSERT_TRUE(StoreGridLayout(reg, "PB_OPT1", {{"PBName", 0, true, 60}, {"PBOffice", 1, true, 40}}));
    const QByteArray after = vtest::ReadFileBytes(file);
    EXPECT_LT(after.indexOf("[PB_OPT1]"), after.indexOf("[Other]"));
    EXPECT_LT(after.indexOf("[Other]"), after.indexOf("[REC_OPT1]"));
    std::vector<GridColumnState> got;
    ASSERT_TRUE(RestoreGridLayout(reg, "PB_OPT1", got));
    // The layout grew from one column to two without its key moving behind the others.
    EXPECT_EQ(got.size(), 2u);
    QString kept;
    ASSERT_TRUE(reg.ReadString("Other", "Kept", kept));
    EXPECT_EQ(kept, "1");
}
