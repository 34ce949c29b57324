// Ini files: reading and writing semantics as tables of cases, on real files.
#include "platform/IniFile.h"

#include "common/TestEnv.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <thread>

using namespace vplat;

namespace {
QString NewFile(const QByteArray& content, const QString& name = "test.ini")
{
    const QString path = vtest::MakeTempFolder("ini") + "/" + name;
    if (!content.isNull())
        vtest::WriteFileBytes(path, content);
    return path;
}

QStringList FolderEntries(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
}
} // namespace

TEST(IniFile, ReadSemantics)
{
    struct Case {
        const char* name;
        QByteArray content;
        const char* section;
        const char* key;
        QString expected;
    };
    const QByteArray basic = "[IPKTS]\nZAROIPADDRESS=10.0.0.1\nPAUSETIME=3000\n";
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
        ASSERT_TRUE(IniWriteString(file, c.section, c.key, c.value)) << c.name;
        EXPECT_EQ(vtest::ReadFileBytes(file), c.after) << c.name;
        QString back = c.value;
        back.replace("\r\n", " ").replace('\n', ' ').replace('\r', ' ');
        EXPECT_EQ(IniReadString(file, c.section, c.key, "DEF"), back.trimmed()) << c.name;
    }
}

TEST(IniFile, RefusesNamesTheFormatCannotCarry)
{
    const QString file = NewFile("[S]\nk=v\n");
    const std::pair<const char*, const char*> bad[] = {
        {"", "k"},    {"S", ""},   {"a]b", "k"}, {"S", "a=b"}, {"S", "a\nb"},
        {"S\n", "k"}, {"S", "[x"}, {"S", ";x"},  {"  ", "k"},
    };
    for (const auto& [section, key] : bad)
        EXPECT_FALSE(IniWriteString(file, section, key, "v")) << section << "/" << key;
    EXPECT_EQ(vtest::ReadFileBytes(file), QByteArray("[S]\nk=v\n"));
}

TEST(IniFile, BatchWriteIsOneWriteOfEveryKey)
{
    const QString file = NewFile("[S]\nb=old\n[T]\nx=1\n");
    ASSERT_TRUE(IniWriteStrings(file, "s", {{"a", "1"}, {"B", "new"}, {"c", "line\nbreak"}, {"a", "2"}}));
    EXPECT_EQ(vtest::ReadFileBytes(file), QByteArray("[S]\nb=new\na=2\nc=line break\n[T]\nx=1\n"));
    // One bad key refuses the whole batch.
    EXPECT_FALSE(IniWriteStrings(file, "S", {{"d", "1"}, {"e=f", "2"}}));
    EXPECT_EQ(IniReadString(file, "S", "d", "none"), "none");
}

TEST(IniFile, ValueReadIsCutTo2047Characters)
{
    const QString file = NewFile(QByteArray());
    const QString longValue(3000, QChar('x'));
    ASSERT_TRUE(IniWriteString(file, "S", "k", longValue));
    EXPECT_EQ(IniReadString(file, "S", "k", ""), QString(2047, QChar('x')));
    // The file keeps the whole value; only the read is cut.
    EXPECT_TRUE(vtest::ReadFileBytes(file).contains(longValue.toLatin1()));
    ASSERT_TRUE(IniWriteString(file, "S", "exact", QString(2047, QChar('y'))));
    EXPECT_EQ(IniReadString(file, "S", "exact", "").size(), 2047);
    // A cut never leaves half a surrogate pair.
    ASSERT_TRUE(IniWriteString(file, "S", "wide", QString(2046, QChar('z')) + QString::fromUtf8("😀😀")));
    EXPECT_EQ(IniReadString(file, "S", "wide", ""), QString(2046, QChar('z')));
}

TEST(IniFile, UntouchedLinesKeptByteForByte)
{
    // A line in another code page is not valid UTF-8; a write elsewhere keeps it.
    const QByteArray before = "[A]\nname=M\xFCller\n[S]\nk=1\n";
    const QString file = NewFile(before);
    ASSERT_TRUE(IniWriteString(file, "S", "k", "2"));
    EXPECT_EQ(vtest::ReadFileBytes(file), QByteArray("[A]\nname=M\xFCller\n[S]\nk=2\n"));
}

TEST(IniFile, SectionKeysDeleteAndErase)
{
    const QString file = NewFile("[S]\nb=1\na=2\nB=3\n[T]\nx=1\n[s]\nc=4\n");
    EXPECT_EQ(IniReadSectionKeys(file, "s"), (QStringList{"b", "a"}));
    EXPECT_EQ(IniReadSections(file), (QStringList{"S", "T"}));
    EXPECT_TRUE(IniReadSectionKeys(file, "none").isEmpty());

    ASSERT_TRUE(IniDeleteKey(file, "S", "B"));
    EXPECT_EQ(vtest::ReadFileBytes(file), QByteArray("[S]\na=2\nB=3\n[T]\nx=1\n[s]\nc=4\n"));
    // The second spelling is now the first match.
    EXPECT_EQ(IniReadString(file, "S", "b", "DEF"), QString("3"));
    ASSERT_TRUE(IniDeleteKey(file, "S", "missing"));
    ASSERT_TRUE(IniEraseSection(file, "t"));
    EXPECT_EQ(vtest::ReadFileBytes(file), QByteArray("[S]\na=2\nB=3\n[s]\nc=4\n"));
    EXPECT_TRUE(IniDeleteKey(file + ".none", "S", "a"));
    EXPECT_FALSE(QFileInfo::exists(file + ".none"));
}

TEST(IniFile, AtomicReplaceLeavesNoTemporaryFileAndKeepsMode)
{
    const QString file = NewFile("[S]\nk=1\n");
    const QString folder = QFileInfo(file).absolutePath();
    ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), 0640), 0);
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE(IniWriteString(file, "S", "k" + QString::number(i), "v"));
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
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_EQ(IniReadString(target, "S", "k", ""), QString("2"));
}

TEST(IniFile, UncreatableFileFailsWithoutCrash)
{
    // Tests run as root: a path below a regular file can never be created.
    const QString plainFile = NewFile("not a folder", "blocker");
    const QString paths[] = {plainFile + "/zaro.ini", plainFile + "/sub/zaro.ini",
                             vtest::MakeTempFolder("ini") + "/missing/zaro.ini", QString()};
    for (const QString& p : paths) {
        EXPECT_FALSE(IniWriteString(p, "S", "k", "v")) << p.toStdString();
        EXPECT_EQ(IniReadString(p, "S", "k", "DEF"), QString("DEF"));
        EXPECT_TRUE(IniReadSectionKeys(p, "S").isEmpty());
    }
    EXPECT_EQ(vtest::ReadFileBytes(plainFile), QByteArray("not a folder"));
}

TEST(IniFile, TwoThreadsWritingLoseNothing)
{
    const QString file = NewFile(QByteArray());
    constexpr int kPerThread = 150;
    auto writer = [&](const QString& prefix) {
        for (int i = 0; i < kPerThread; ++i)
            ASSERT_TRUE(IniWriteString(file, "S", prefix + QString::number(i), QString::number(i)));
    };
    std::thread a(writer, QString("a"));
    std::thread b(writer, QString("b"));
    // The reader never sees a half-written file.
    for (int i = 0; i < 200; ++i) {
        QByteArray bytes = vtest::ReadFileBytes(file);
        if (!bytes.isEmpty()) {
            ASSERT_TRUE(bytes.startsWith("[S]\n") && bytes.endsWith("\n"));
        }
    }
    a.join();
    b.join();
    const QStringList keys = IniReadSectionKeys(file, "S");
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
    for (const char* prefix : {"p", "q"}) {
        auto p = std::make_unique<QProcess>();
        // The helper program beside the test writes 100 keys with its prefix.
        p->start(QCoreApplication::applicationDirPath() + "/ini_writer", {file, QString::fromLatin1(prefix)});
        children.push_back(std::move(p));
    }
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
