// Ini files: reading and writing semantics as tables of cases, on real files.
#include "platform/IniFile.h"

#include "common/TestEnv.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <set>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace vplat;

namespace {
// Gives each caller a path in a temporary folder made for it, so the files of one case don't meet
// those of another. The folder exists even when the file isn't written.
QString NewFile(const QByteArray& content, const QString& name = "test.ini")
{
    const QString path = vtest::MakeTempFolder("ini") + "/" + name;
    // Null and empty differ here: QByteArray() leaves the path without a file, while an empty but
    // non-null array would create a file of zero bytes.
    if (!content.isNull())
        vtest::WriteFileBytes(path, content);
    return path;
}

// Hidden must be asked for, because the lock and temporary files start with a dot and would
// otherwise be missing from the list. QDir sorts by name, which lets callers compare against a
// fixed list.
QStringList FolderEntries(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
}
} // namespace

TEST(IniFile, ReadSemantics)
{
    // An expected value of "DEF" means the lookup found nothing and handed back the caller's
    // default; an empty expected value means the key was found with nothing after the equals sign.
    struct Case {
        const char* name;
        QByteArray content;
        const char* section;
        const char* key;
        QString expected;
    };
    const QByteArray basic = "[IPKTS]\nZAROIPADDRESS=10.0.0.1\nPAUSETIME=3000\n";
    // Names match without regard to case and the first match decides, for sections as well as
    // keys. In "first section wins", b=2 stands under the second [s]; the lookup stays within the
    // first [S], finds no b there and returns DEF.
    const Case cases[] = {
        {"plain", basic, "IPKTS", "PAUSETIME", "3000"},
        {"section case", basic, "ipkts", "PAUSETIME", "3000"},
        {"key case", basic, "IPKTS", "pausetime", "3000"},
        {"missing key", basic, "IPKTS", "NOPE", "DEF"},
        {"missing section", basic, "OTHER", "PAUSETIME", "DEF"},
        {"first key wins", "[S]\nk=first\nK=second\n", "S", "k", "first"},
        {"first section wins", "[S]\na=1\n[s]\nb=2\n", "S", "b", "DEF"},
        {"first section value", "[S]\na=1\n[s]\na=2\n", "s", "a", "1"},
        {"quotes kept", "[S]\nk=\"quoted\"\nq='x'\n", "S", "k", "\"quoted\""},
        {"blanks around trimmed", "[S]\n  k  =  v a l  \t\n", "S", "k", "v a l"},
        {"blanks around section", "  [ S ]  \nk=v\n", "S", "k", "v"},
        {"equals in value", "[S]\nk=a=b=c\n", "S", "k", "a=b=c"},
        {"empty value is not default", "[S]\nk=\n", "S", "k", ""},
        {"comment line skipped", "[S]\n;k=hidden\nk=shown\n", "S", "k", "shown"},
        {"key before any section", "k=v\n[S]\n", "S", "k", "DEF"},
        {"line without equals", "[S]\nk\nk=v\n", "S", "k", "v"},
        {"crlf", "[S]\r\nk=v\r\nj=w\r\n", "S", "k", "v"},
        {"utf8 bom", "\xEF\xBB\xBF[S]\nk=v\n", "S", "k", "v"},
        {"utf8 value", "[S]\nname=G\xC3\xBCnter \xE6\x9D\xB1\n", "S", "name", QString::fromUtf8("Günter 東")},
        {"no final newline", "[S]\nk=v", "S", "k", "v"},
        {"unclosed section header", "[S\nk=v\n", "S", "k", "v"},
        {"value NULL is text", "[S]\nk=NULL\n", "S", "k", "NULL"},
    };
    for (const Case& c : cases) {
        const QString file = NewFile(c.content);
        EXPECT_EQ(IniReadString(file, c.section, c.key, "DEF"), c.expected) << c.name;
    }
    // The folder is there but the file isn't; the next check passes no path at all. Both must fall
    // back to the default just as a missing key does.
    EXPECT_EQ(IniReadString(NewFile(QByteArray()) + ".missing", "S", "k", "DEF"), QString("DEF"));
    EXPECT_EQ(IniReadString(QString(), "S", "k", "DEF"), QString("DEF"));
}

TEST(IniFile, WriteSemantics)
{
    struct Case {
        const char* name;
        QByteArray before; // null: no file
        const char* section;
        const char* key;
        QString value;
        QByteArray after;
    };
    // A replaced line keeps its place and spelling, and a new key goes below the section's last
    // filled line. For "[S]\na=1\n\n[T]\nb=2\n" and c=3, the new line lands before the blank one,
    // so the gap ahead of [T] survives. A new section gets one blank line before it, not a second
    // if one is already there.
    const Case cases[] = {
        {"new file", QByteArray(), "IPKTS", "PAUSETIME", "3000", "[IPKTS]\nPAUSETIME=3000\n"},
        {"replace keeps stored spelling", "[ipkts]\npausetime=1\nX=2\n", "IPKTS", "PAUSETIME", "3000",
         "[ipkts]\npausetime=3000\nX=2\n"},
        {"repeated key: first written", "[S]\nk=1\nk=2\n", "S", "K", "9", "[S]\nk=9\nk=2\n"},
        {"new key after section's last line", "[S]\na=1\n\n[T]\nb=2\n", "S", "c", "3",
         "[S]\na=1\nc=3\n\n[T]\nb=2\n"},
        {"new key in empty section", "[S]\n[T]\n", "S", "k", "v", "[S]\nk=v\n[T]\n"},
        {"new section appended", "[S]\na=1\n", "T", "b", "2", "[S]\na=1\n\n[T]\nb=2\n"},
        {"new section after blank", "[S]\na=1\n\n", "T", "b", "2", "[S]\na=1\n\n[T]\nb=2\n"},
        {"crlf kept", "[S]\r\na=1\r\n", "S", "b", "2", "[S]\r\na=1\r\nb=2\r\n"},
        {"line breaks in value become blanks", "[S]\n", "S", "k", "x\n[LOGIN]\r\ny", "[S]\nk=x [LOGIN] y\n"},
        {"quotes written as given", QByteArray(), "S", "k", "\"a b\"", "[S]\nk=\"a b\"\n"},
        {"utf8 written", QByteArray(), "S", "k", QString::fromUtf8("Ünï"), "[S]\nk=\xC3\x9Cn\xC3\xAF\n"},
        {"comments and other sections kept", "; head\n[A]\nx=1 ; not a comment\n[S]\nk=old\n", "S", "k",
         "new", "; head\n[A]\nx=1 ; not a comment\n[S]\nk=new\n"},
        {"same value leaves file as it is", "[S]\nk=v\n", "S", "k", "v", "[S]\nk=v\n"},
    };
    for (const Case& c : cases) {
        const QString file = NewFile(c.before);
        // A failed write ends the test here, since comparing bytes and reading back would tell
        // nothing more; the case name shows which row it was.
        ASSERT_TRUE(IniWriteString(file, c.section, c.key, c.value)) << c.name;
        EXPECT_EQ(vtest::ReadFileBytes(file), c.after) << c.name;
        // Works out what a reader should get for the value written: line breaks turned to blanks
        // and the ends trimmed. "\r\n" has to be replaced first, or "x\n[LOGIN]\r\ny" would end
        // with two blanks before the y where the file has one.
        QString back = c.value;
        back.replace("\r\n", " ").replace('\n', ' ').replace('\r', ' ');
        EXPECT_EQ(IniReadString(file, c.section, c.key, "DEF"), back.trimmed()) << c.name;
    }
}

TEST(IniFile, RefusesNamesTheFormatCannotCarry)
{
    const QString file = NewFile("[S]\nk=v\n");
    // Each pair would read back as something else once written. Key "a=b" with value v gives the
    // line a=b=v, which reads as key a; a key starting with ";" becomes a comment, one starting
    // with "[" a section header, and a line break would start a line of its own.
    const std::pair<const char*, const char*> bad[] = {
        {"", "k"},    {"S", ""},   {"a]b", "k"}, {"S", "a=b"}, {"S", "a\nb"},
        {"S\n", "k"}, {"S", "[x"}, {"S", ";x"},  {"  ", "k"},
    };
    for (const auto& [section, key] : bad)
        EXPECT_FALSE(IniWriteString(file, section, key, "v")) << section << "/" << key;
    // Refusal must come before anything is written, so nine refused calls leave the bytes as they
    // were.
    EXPECT_EQ(vtest::ReadFileBytes(file), QByteArray("[S]\nk=v\n"));
}

TEST(IniFile, BatchWriteIsOneWriteOfEveryKey)
{
    const QString file = NewFile("[S]\nb=old\n[T]\nx=1\n");
    // The section matches [S] and "B" replaces the value of b under its stored spelling. "a" is
    // given twice: it takes one line, at the place of its first mention, with the later value 2.
    // The break inside c becomes a blank.
    ASSERT_TRUE(IniWriteStrings(file, "s", {{"a", "1"}, {"B", "new"}, {"c", "line\nbreak"}, {"a", "2"}}));
    EXPECT_EQ(vtest::ReadFileBytes(file), QByteArray("[S]\nb=new\na=2\nc=line break\n[T]\nx=1\n"));
    // One bad key refuses the whole batch.
    EXPECT_FALSE(IniWriteStrings(file, "S", {{"d", "1"}, {"e=f", "2"}}));
    // "d" is a good name and comes before the bad one, so finding it absent shows that the batch
    // isn't written up to the first bad key.
    EXPECT_EQ(IniReadString(file, "S", "d", "none"), "none");
}

TEST(IniFile, ValueReadIsCutTo2047Characters)
{
    // Starts without a file; the first write below creates it.
    const QString file = NewFile(QByteArray());
    const QString longValue(3000, QChar('x'));
    ASSERT_TRUE(IniWriteString(file, "S", "k", longValue));
    EXPECT_EQ(IniReadString(file, "S", "k", ""), QString(2047, QChar('x')));
    // The file keeps the whole value; only the read is cut.
    EXPECT_TRUE(vtest::ReadFileBytes(file).contains(longValue.toLatin1()));
    // The limit itself: 2047 characters come back uncut, so the cut begins with the 2048th.
    ASSERT_TRUE(IniWriteString(file, "S", "exact", QString(2047, QChar('y'))));
    EXPECT_EQ(IniReadString(file, "S", "exact", "").size(), 2047);
    // A cut never leaves half a surrogate pair.
    ASSERT_TRUE(IniWriteString(file, "S", "wide", QString(2046, QChar('z')) + QString::fromUtf8("😀😀")));
    // Each emoji takes two UTF-16 units. After 2046 z's, unit 2047 would be the first half of a
    // pair, so the read drops it as well and returns 2046 characters.
    EXPECT_EQ(IniReadString(file, "S", "wide", ""), QString(2046, QChar('z')));
}

TEST(IniFile, UntouchedLinesKeptByteForByte)
{
    // A line in another code page is not valid UTF-8; a write elsewhere keeps it.
    const QByteArray before = "[A]\nname=M\xFCller\n[S]\nk=1\n";
    const QString file = NewFile(before);
    ASSERT_TRUE(IniWriteString(file, "S", "k", "2"));
    // The byte FC alone can't be decoded as UTF-8. Decoding and encoding the whole file again
    // would turn it into a replacement character, so lines that aren't changed have to be carried
    // over as bytes.
    EXPECT_EQ(vtest::ReadFileBytes(file), QByteArray("[A]\nname=M\xFCller\n[S]\nk=2\n"));
}

TEST(IniFile, SectionKeysDeleteAndErase)
{
    const QString file = NewFile("[S]\nb=1\na=2\nB=3\n[T]\nx=1\n[s]\nc=4\n");
    // B repeats b in another case and is listed once, under the first spelling. c is missing
    // because it belongs to the second [s], which lookups don't reach; the section list below
    // merges S and s in the same way.
    EXPECT_EQ(IniReadSectionKeys(file, "s"), (QStringList{"b", "a"}));
    EXPECT_EQ(IniReadSections(file), (QStringList{"S", "T"}));
    EXPECT_TRUE(IniReadSectionKeys(file, "none").isEmpty());

    // Removes the first match, b=1, although the call spells it "B"; the later B=3 stays and
    // becomes visible to reads.
    ASSERT_TRUE(IniDeleteKey(file, "S", "B"));
    EXPECT_EQ(vtest::ReadFileBytes(file), QByteArray("[S]\na=2\nB=3\n[T]\nx=1\n[s]\nc=4\n"));
    // The second spelling is now the first match.
    EXPECT_EQ(IniReadString(file, "S", "b", "DEF"), QString("3"));
    // Deleting a key that isn't there counts as success, since the wanted state already holds.
    ASSERT_TRUE(IniDeleteKey(file, "S", "missing"));
    ASSERT_TRUE(IniEraseSection(file, "t"));
    EXPECT_EQ(vtest::ReadFileBytes(file), QByteArray("[S]\na=2\nB=3\n[s]\nc=4\n"));
    // The same goes for a missing file, and the call must not create one just to delete from it.
    EXPECT_TRUE(IniDeleteKey(file + ".none", "S", "a"));
    EXPECT_FALSE(QFileInfo::exists(file + ".none"));
}

TEST(IniFile, AtomicReplaceLeavesNoTemporaryFileAndKeepsMode)
{
    const QString file = NewFile("[S]\nk=1\n");
    const QString folder = QFileInfo(file).absolutePath();
    // 0640 is chosen to differ from the 0600 a new file gets. If the replacement kept the mode of
    // its own temporary file, the check below would see 0600.
    ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), 0640), 0);
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE(IniWriteString(file, "S", "k" + QString::number(i), "v"));
    // The lock file stays after the writes on purpose: later writers lock the same file, and the
    // clean-up uses it to recognise which files belong to this layer.
    EXPECT_EQ(FolderEntries(folder), (QStringList{".test.ini.lock", "test.ini"}));
    struct stat st;
    ASSERT_EQ(::stat(QFile::encodeName(file).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);

    // A new file is private to the user.
    const QString fresh = folder + "/fresh.ini";
    ASSERT_TRUE(IniWriteString(fresh, "S", "k", "v"));
    ASSERT_EQ(::stat(QFile::encodeName(fresh).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(IniFile, SymbolicLinkIsFollowed)
{
    const QString target = NewFile("[S]\nk=1\n", "real.ini");
    const QString link = QFileInfo(target).absolutePath() + "/link.ini";
    ASSERT_TRUE(QFile::link(target, link));
    ASSERT_TRUE(IniWriteString(link, "S", "k", "2"));
    // Renaming a temporary file onto the link's own path would put a plain file in place of the
    // link and leave the target old. The write must therefore resolve the link first and replace
    // what it points to.
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_EQ(IniReadString(target, "S", "k", ""), QString("2"));
}

TEST(IniFile, UncreatableFileFailsWithoutCrash)
{
    // Tests run as root: a path below a regular file can never be created.
    const QString plainFile = NewFile("not a folder", "blocker");
    // Four ways to fail: a regular file used as the folder, the same one level deeper, a folder
    // that doesn't exist, and an empty path. Missing folders aren't created for the caller.
    const QString paths[] = {plainFile + "/zaro.ini", plainFile + "/sub/zaro.ini",
                             vtest::MakeTempFolder("ini") + "/missing/zaro.ini", QString()};
    for (const QString& p : paths) {
        EXPECT_FALSE(IniWriteString(p, "S", "k", "v")) << p.toStdString();
        EXPECT_EQ(IniReadString(p, "S", "k", "DEF"), QString("DEF"));
        EXPECT_TRUE(IniReadSectionKeys(p, "S").isEmpty());
    }
    // The file that stood in the way must not have been changed by the attempts to write below it.
    EXPECT_EQ(vtest::ReadFileBytes(plainFile), QByteArray("not a folder"));
}

TEST(IniFile, TwoThreadsWritingLoseNothing)
{
    const QString file = NewFile(QByteArray());
    constexpr int kPerThread = 150;
    // Each write reads the file, adds one key and replaces the whole file. Unless a lock covers
    // all three steps, two threads could start from the same content and the later rename would
    // drop the other's key. Separate prefixes keep the threads from writing the same key.
    auto writer = [&](const QString& prefix) {
        for (int i = 0; i < kPerThread; ++i)
            ASSERT_TRUE(IniWriteString(file, "S", prefix + QString::number(i), QString::number(i)));
    };
    std::thread a(writer, QString("a"));
    std::thread b(writer, QString("b"));
    // The reader never sees a half-written file.
    for (int i = 0; i < 200; ++i) {
        // Empty bytes are accepted because the first write may not have created the file yet. Once
        // there is content, it has to begin with the header and end with a line break.
        QByteArray bytes = vtest::ReadFileBytes(file);
        if (!bytes.isEmpty()) {
            ASSERT_TRUE(bytes.startsWith("[S]\n") && bytes.endsWith("\n"));
        }
    }
    a.join();
    b.join();
    const QStringList keys = IniReadSectionKeys(file, "S");
    // 2 × 150 = 300 keys; a smaller number means one write replaced the file with content read
    // before another's write.
    EXPECT_EQ(keys.size(), 2 * kPerThread);
    for (int i = 0; i < kPerThread; ++i) {
        EXPECT_EQ(IniReadString(file, "S", "a" + QString::number(i), ""), QString::number(i));
        EXPECT_EQ(IniReadString(file, "S", "b" + QString::number(i), ""), QString::number(i));
    }
}

// Child half of the two-process test: writes keys when asked to.
TEST(IniFile, TwoProcessesWritingLoseNothing)
{
    const QString file = NewFile(QByteArray());
    std::vector<std::unique_ptr<QProcess>> children;
    // Separate processes share no memory, so a mutex inside one program wouldn't protect them;
    // what keeps the keys together here has to work through the file system.
    for (const char* prefix : {"p", "q"}) {
        auto p = std::make_unique<QProcess>();
        // The helper program beside the test writes 100 keys with its prefix.
        p->start(QCoreApplication::applicationDirPath() + "/ini_writer", {file, QString::fromLatin1(prefix)});
        children.push_back(std::move(p));
    }
    // The test itself is the third writer and runs alongside both children, which makes 3 × 100 =
    // 300 keys in the end.
    for (int i = 0; i < 100; ++i)
        ASSERT_TRUE(IniWriteString(file, "S", "r" + QString::number(i), "v"));
    for (auto& p : children) {
        ASSERT_TRUE(p->waitForFinished(20000));
        EXPECT_EQ(p->exitCode(), 0) << p->readAllStandardOutput().toStdString();
    }
    const QStringList keys = IniReadSectionKeys(file, "S");
    EXPECT_EQ(keys.size(), 300);
    for (const char* prefix : {"p", "q", "r"})
        for (int i = 0; i < 100; ++i)
            EXPECT_TRUE(keys.contains(prefix + QString::number(i))) << prefix << i;
}

TEST(IniFile, WholeFileReplaceKeepsModeAndLeavesFileOnRefusal)
{
    const QString dir = vtest::MakeTempFolder("whole");
    const QString path = dir + "/SysVer.cfg";
    ASSERT_TRUE(WriteFileAtomically(path, "abc"));
    struct stat st { };
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(vtest::ReadFileBytes(path), QByteArray("abc"));

    // The callback edits the file's whole content in place, and its return value decides whether
    // the result is written: true turns "abc" into "aXc", false throws the edit away and makes the
    // call return false.
    ASSERT_TRUE(ModifyFileAtomically(path, [](QByteArray& b) {
        b[1] = 'X';
        return true;
    }));
    EXPECT_EQ(vtest::ReadFileBytes(path), QByteArray("aXc"));
    // A refused edit writes nothing; a missing folder fails.
    EXPECT_FALSE(ModifyFileAtomically(path, [](QByteArray& b) {
        b = "lost";
        return false;
    }));
    EXPECT_EQ(vtest::ReadFileBytes(path), QByteArray("aXc"));
    EXPECT_FALSE(WriteFileAtomically(dir + "/missing/x", "y"));
    // No temporary file is left beside it.
    EXPECT_EQ(
        QDir(dir).entryList(QDir::Files | QDir::Hidden).filter(QRegularExpression("^\\.SysVer\\.cfg\\.[^l]")),
        QStringList());
}

TEST(IniFile, WholeFileWriteOfTheSameBytesLeavesTheFileAlone)
{
    // The same file (inode) and time stamp afterwards: nothing was replaced.
    const QString dir = vtest::MakeTempFolder("same");
    const QString path = dir + "/MainCallList";
    ASSERT_TRUE(WriteFileAtomically(path, "rows"));
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0640), 0);
    // Sets access and modification time to 1000 seconds after the epoch. A rewrite would stamp the
    // present time, so a stay at 1000 shows that nothing was written, without having to wait for
    // the clock to move.
    struct timespec old[2] = {{1000, 0}, {1000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), old, 0), 0);
    struct stat before { };
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &before), 0);

    EXPECT_TRUE(WriteFileAtomically(path, "rows"));
    // Agreeing to write without having changed a byte is a success too, and must also skip the
    // replacement.
    EXPECT_TRUE(ModifyFileAtomically(path, [](QByteArray&) { return true; }));
    struct stat after { };
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &after), 0);
    // A replacement by rename brings the inode of the temporary file, so an equal inode shows that
    // the file itself stayed.
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mtim.tv_sec, 1000);

    // A change is still written, keeping the mode; an empty new file is made.
    EXPECT_TRUE(WriteFileAtomically(path, "rows2"));
    EXPECT_EQ(vtest::ReadFileBytes(path), QByteArray("rows2"));
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &after), 0);
    EXPECT_EQ(after.st_mode & 0777, 0640u);
    // A missing file is not the same as an empty one: a comparison that read both as no bytes
    // would skip this write and never create the file.
    EXPECT_TRUE(WriteFileAtomically(dir + "/Empty", QByteArray()));
    EXPECT_TRUE(QFileInfo::exists(dir + "/Empty"));
}

namespace {
// Lists what is left beside a file under names such as ".zaro.ini.Ab12Cd". The file name is
// escaped so that its dots match dots and nothing else.
QStringList Temporaries(const QString& folder, const QString& file)
{
    QStringList t
        = FolderEntries(folder).filter(QRegularExpression("^\\." + QRegularExpression::escape(file) + "\\."));
    // The lock file's name fits the same pattern, so it has to be taken out by hand.
    t.removeAll("." + file + ".lock");
    return t;
}
} // namespace

TEST(IniFile, LeftoverTemporariesAreKnownByNameAndLockFile)
{
    const QString dir = vtest::MakeTempFolder("left");
    // Files this layer writes here: their lock files are beside them.
    for (const char* name : {"zaro.ini", ".zaro.ini.lock", "secret.key", ".secret.key.lock"})
        vtest::WriteFileBytes(dir + "/" + name, "x");
    // A name counts as a leftover when it is a dot, the name of a file that has a lock file beside
    // it, another dot and exactly six letters or digits. ".lock" has four, so the lock file can't
    // be mistaken for one.
    struct {
        const char* name;
        bool removed;
    } cases[] = {
        {".zaro.ini.Ab12Cd", true},   {".zaro.ini.zzzzzz", true},   {".secret.key.X1y2Z3", true},
        {".zaro.ini.Ab12C", false},   {".zaro.ini.Ab12Cde", false}, // not six characters
        {".zaro.ini.Ab-2Cd", false},  {"zaro.ini.Ab12Cd", false},   // not mkostemp's, not hidden
        {".other.ini.Ab12Cd", false}, // no lock file: not a file this layer writes
        {".zaro.ini.lock", false},    {"zaro.ini", false},
    };
    // Files created above keep their content "x", which is compared at the end to show that the
    // clean-up didn't touch the real file.
    for (const auto& c : cases)
        if (!QFileInfo::exists(dir + "/" + c.name))
            vtest::WriteFileBytes(dir + "/" + c.name, "partial");
    // Not plain files: left alone.
    ASSERT_TRUE(QDir().mkdir(dir + "/.zaro.ini.Fold3r"));
    // The link and the folder both carry endings of six valid characters, so their kind alone, not
    // their name, must save them.
    ASSERT_TRUE(QFile::link(dir + "/zaro.ini", dir + "/.zaro.ini.L1nk00"));

    // Three rows of the table are marked as removed; the folder and the link don't add to the
    // count.
    EXPECT_EQ(RemoveLeftoverTemporaries(dir), 3);
    for (const auto& c : cases)
        EXPECT_EQ(QFileInfo::exists(dir + "/" + c.name), !c.removed) << c.name;
    EXPECT_TRUE(QFileInfo(dir + "/.zaro.ini.Fold3r").isDir());
    EXPECT_TRUE(QFileInfo(dir + "/.zaro.ini.L1nk00").isSymLink());
    EXPECT_EQ(vtest::ReadFileBytes(dir + "/zaro.ini"), QByteArray("x"));
    EXPECT_EQ(RemoveLeftoverTemporaries(dir), 0);
    EXPECT_EQ(RemoveLeftoverTemporaries(dir + "/missing"), 0);
}

TEST(IniFile, TemporaryOfAWriteUnderWayIsKept)
{
    const QString file = NewFile("[S]\nk=1\n", "zaro.ini");
    const QString dir = QFileInfo(file).absolutePath();
    ASSERT_TRUE(IniWriteString(file, "S", "k", "2")); // makes the lock file
    vtest::WriteFileBytes(dir + "/.zaro.ini.Ab12Cd", "being written");
    // A writer elsewhere holds the lock from its temporary file to the rename.
    const int writer = ::open(QFile::encodeName(dir + "/.zaro.ini.lock").constData(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(writer, 0);
    // An flock lock belongs to the open file, not to the process. A second open of the lock file
    // therefore conflicts with this one even within the same program, and the test can play the
    // other writer by itself.
    ASSERT_EQ(::flock(writer, LOCK_EX), 0);
    // The clean-up has to try the lock without waiting for it; if it waited, this call would hang,
    // as the lock is released further down in the same thread.
    EXPECT_EQ(RemoveLeftoverTemporaries(dir), 0);
    EXPECT_TRUE(QFileInfo::exists(dir + "/.zaro.ini.Ab12Cd"));
    // Once no one writes, it is a dead write's.
    ::close(writer);
    // Closing the descriptor gave up the lock, so the same temporary file is now free to be
    // removed.
    EXPECT_EQ(RemoveLeftoverTemporaries(dir), 1);
    EXPECT_EQ(Temporaries(dir, "zaro.ini"), QStringList());
    EXPECT_EQ(IniReadString(file, "S", "k", ""), QString("2"));
}

TEST(IniFile, CleaningBesideLiveWritersRobsNoneOfThem)
{
    // Two writer processes at work while the clean-up runs over and over:
    // had it taken a live temporary file, that write's rename would fail.
    const QString file = NewFile(QByteArray(), "zaro.ini");
    const QString dir = QFileInfo(file).absolutePath();
    std::vector<std::unique_ptr<QProcess>> writers;
    for (const char* prefix : {"p", "q"}) {
        auto p = std::make_unique<QProcess>();
        p->start(QCoreApplication::applicationDirPath() + "/ini_writer", {file, QString::fromLatin1(prefix)});
        ASSERT_TRUE(p->waitForStarted(10000));
        writers.push_back(std::move(p));
    }
    auto running = [&] {
        for (auto& p : writers)
            if (p->state() != QProcess::NotRunning)
                return true;
        return false;
    };
    int passes = 0;
    while (running()) {
        // Both writers live through the whole loop's work, so no temporary file here is a leftover
        // and each pass must remove none.
        EXPECT_EQ(RemoveLeftoverTemporaries(dir), 0);
        ++passes;
        // No event loop runs here, so a QProcess learns of its child's end through the wait calls.
        // Without this zero-length wait the state would stay at running and the loop would not
        // end.
        for (auto& p : writers)
            p->waitForFinished(0);
    }
    for (auto& p : writers)
        EXPECT_EQ(p->exitCode(), 0) << p->readAllStandardError().toStdString();
    // More than one pass shows that the clean-up really ran while writers were at work; otherwise
    // the zeros above would prove little.
    EXPECT_GT(passes, 1);
    EXPECT_EQ(IniReadSectionKeys(file, "S").size(), 200);
}

namespace {
// Reads the inotify events of fd until a file whose name starts with
// prefix (other than its lock file) is created; false after timeoutMs.
bool WaitForCreated(int fd, const QString& prefix, int timeoutMs)
{
    // The buffer is read through inotify_event pointers, so it needs that type's alignment, which
    // a plain char array doesn't promise.
    alignas(inotify_event) char buf[8192];
    QElapsedTimer t;
    t.start();
    for (;;) {
        // Worked out again on each round, so that events which don't match can't stretch the wait
        // beyond timeoutMs.
        const int left = timeoutMs - static_cast<int>(t.elapsed());
        pollfd p{fd, POLLIN, 0};
        if (left <= 0 || ::poll(&p, 1, left) <= 0)
            return false;
        const ssize_t n = ::read(fd, buf, sizeof buf);
        // One read can return several events of different lengths. If the read fails, n is -1, the
        // loop is skipped and poll waits again.
        for (ssize_t at = 0; at < n;) {
            const auto* ev = reinterpret_cast<const inotify_event*>(buf + at);
            // len is 0 when an event has no name. Otherwise it includes the padding zeros, so the
            // name is read up to its first zero and len serves for the step to the next event.
            const QString name = ev->len ? QString::fromLocal8Bit(ev->name) : QString();
            if (name.startsWith(prefix) && !name.endsWith(".lock"))
                return true;
            at += static_cast<ssize_t>(sizeof(inotify_event) + ev->len);
        }
    }
}

// Throws away all waiting events. The descriptor must be non-blocking: the loop ends when read
// fails for want of data, where a blocking one would hang.
void Drain(int fd)
{
    char buf[8192];
    while (::read(fd, buf, sizeof buf) > 0) {
    }
}

// The rewrite helper's file is whole: ten equal round keys, 100 full pads.
void ExpectWhole(const QString& file)
{
    const QByteArray bytes = vtest::ReadFileBytes(file);
    ASSERT_TRUE(bytes.startsWith("[S]\n") && bytes.endsWith("\n"));
    std::set<QByteArray> rounds;
    int pads = 0;
    // The round is the text after "=": n3=17 gives 17. A pad counts when exactly 1000 characters
    // follow the "="; for "pad7=" that is a line of 1005, as 1005 - 4 - 1 = 1000. A shortened pad
    // isn't counted.
    for (const QByteArray& line : bytes.split('\n')) {
        if (line.startsWith('n'))
            rounds.insert(line.mid(line.indexOf('=') + 1));
        else if (line.startsWith("pad") && line.size() - line.indexOf('=') - 1 == 1000)
            ++pads;
    }
    // Two different values would mean that the file mixes the keys of two rounds.
    EXPECT_EQ(rounds.size(), 1u);
    EXPECT_EQ(pads, 100);
}
} // namespace

TEST(IniFile, KilledWritesLeaveTemporariesThatTheStartRemoves)
{
    const QString file = NewFile(QByteArray(), "zaro.ini");
    const QString dir = QFileInfo(file).absolutePath();
    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    // Watches for creation alone: a rename within the folder is reported as a move, so the
    // finished file taking its place doesn't look like a new temporary one.
    ASSERT_GE(::inotify_add_watch(watch, QFile::encodeName(dir).constData(), IN_CREATE), 0);
    constexpr int kKills = 300;
    for (int i = 0; i < kKills; ++i) {
        QProcess writer;
        writer.start(QCoreApplication::applicationDirPath() + "/ini_writer",
                     {file, "w" + QString::number(i), "--until-killed"});
        ASSERT_TRUE(writer.waitForStarted(10000));
        // Waits for the helper's first output, so that the kill hits a writer already at work and
        // not one still starting up.
        ASSERT_TRUE(writer.waitForReadyRead(20000)) << writer.readAllStandardError().toStdString();
        // Drops the events so far. An old one could name a temporary file that has long been
        // renamed, and the kill would then miss the middle of a write.
        Drain(watch);
        // Every other kill lands between the temporary file and its rename;
        // the rest wherever the writer happens to be.
        if (i % 2 == 0) {
            ASSERT_TRUE(WaitForCreated(watch, ".zaro.ini.", 20000));
        }
        ::kill(static_cast<pid_t>(writer.processId()), SIGKILL);
        // Once the process has ended, the kernel has closed its files and released its lock, so
        // the next writer can go on and the final clean-up isn't held off.
        ASSERT_TRUE(writer.waitForFinished(10000));
        // An ASSERT inside ExpectWhole returns from that function alone; this wrapper makes such a
        // failure stop the test as well.
        ASSERT_NO_FATAL_FAILURE(ExpectWhole(file)) << "after kill " << i;
    }
    ::close(watch);
    const QStringList left = Temporaries(dir, "zaro.ini");
    // The fault the start must clean up (about one per kill in the middle;
    // a loaded machine may let a few writes finish first).
    EXPECT_GT(left.size(), 0);

    // No writer is alive any more, so every temporary file counted must go, and none may be taken
    // for one in use.
    EXPECT_EQ(RemoveLeftoverTemporaries(dir), left.size());
    EXPECT_EQ(FolderEntries(dir), (QStringList{".zaro.ini.lock", "zaro.ini"}));
    ExpectWhole(file);
}
