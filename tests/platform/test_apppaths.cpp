// Program folders and the mapping of the program's file names onto them.
#include "common/TestEnv.h"
#include "platform/AppPaths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cstdlib>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

// Checks how vplat derives its folders from environment variables, turns program file names into
// paths, copies shipped resources and keeps folders private to the user. Tests that write files
// work below folders made by vtest::MakeTempFolder and compare the resulting paths, file contents
// and permission bits. The environment belongs to the whole process, so an EnvGuard notes a
// variable's state when constructed and puts it back when destroyed; it must exist before the
// test's first setenv or unsetenv. It keeps the name as a bare pointer, so that string has to
// outlive the guard. Checks on folders of another user run only as root.
class EnvGuard {
public:
    explicit EnvGuard(const char* name) : m_name(name)
    {
        const char* v = std::getenv(name);
        // A variable set to an empty text differs from one that is not set: the first is restored
        // with setenv, the second with unsetenv. The text is copied because a later setenv may
        // invalidate the pointer from getenv.
        m_had = v != nullptr;
        if (v)
            m_old = v;
    }
    ~EnvGuard()
    {
        if (m_had)
            setenv(m_name, m_old.c_str(), 1);
        else
            unsetenv(m_name);
    }

private:
    const char* m_name;
    bool m_had = false;
    std::string m_old;
};

// Walks down the order of precedence by removing one variable at a time: VOCANTRA_HOME, then
// XDG_DATA_HOME, then HOME. The first is used as it stands, less its trailing slash, while the
// other two get "vocantra" appended. VOCANTRA_HOME is already unset when ConfigFolder is asked, so
// its effect there is not covered.
TEST(AppPaths, FoldersFollowTheEnvironment)
{
    EnvGuard a("VOCANTRA_HOME"), b("XDG_DATA_HOME"), c("XDG_CONFIG_HOME"), d("HOME");
    setenv("VOCANTRA_HOME", "/x/home/", 1);
    EXPECT_EQ(vplat::DataFolder(), "/x/home");
    unsetenv("VOCANTRA_HOME");
    setenv("XDG_DATA_HOME", "/x/data", 1);
    EXPECT_EQ(vplat::DataFolder(), "/x/data/vocantra");
    unsetenv("XDG_DATA_HOME");
    setenv("HOME", "/x/user", 1);
    EXPECT_EQ(vplat::DataFolder(), "/x/user/.local/share/vocantra");
    unsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(vplat::ConfigFolder(), "/x/user/.config/vocantra");
    setenv("XDG_CONFIG_HOME", "/x/cfg", 1);
    EXPECT_EQ(vplat::ConfigFolder(), "/x/cfg/vocantra");
}

TEST(AppPaths, RuntimeFolderIsPrivate)
{
    QString p = vplat::RuntimeFolder();
    struct stat st { };
    ASSERT_EQ(stat(QFile::encodeName(p).constData(), &st), 0);
    // The mask drops the file type bits that st_mode also carries; 0700 leaves group and others
    // without access.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

// Backslashes become slashes, and exactly one slash joins folder and name: "/d/" with
// "\Database\Profile.ini" gives "/d/Database/Profile.ini", not "/d//Database". An empty name gives
// the folder itself, without a slash at its end.
TEST(AppPaths, ProgramNames)
{
    struct {
        const char* folder;
        const char* name;
        const char* path;
    } cases[] = {
        {"/d", "\\zaro.ini", "/d/zaro.ini"},
        {"/d/", "\\Database\\Profile.ini", "/d/Database/Profile.ini"},
        {"/d", "\\Sound\\ring1.wav", "/d/Sound/ring1.wav"},
        {"/d", "/Recording/A.wav", "/d/Recording/A.wav"},
        {"/d", "", "/d"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(vplat::ProgramPath(c.folder, c.name), c.path) << c.name;
}

// Language.txt exists on both sides and keeps the user's text, while ring1.wav is missing and is
// copied along with its folder. A source folder that does not exist makes the call return false.
TEST(AppPaths, CopyMissingResourcesNeverOverwrites)
{
    QString from = vtest::MakeTempFolder("res");
    QString to = vtest::MakeTempFolder("home");
    vtest::WriteFileBytes(from + "/Language.txt", "shipped");
    vtest::WriteFileBytes(from + "/Sound/ring1.wav", "ring");
    vtest::WriteFileBytes(to + "/Language.txt", "user's own");
    EXPECT_TRUE(vplat::CopyMissingResources(from, to));
    EXPECT_EQ(vtest::ReadFileBytes(to + "/Language.txt"), "user's own");
    EXPECT_EQ(vtest::ReadFileBytes(to + "/Sound/ring1.wav"), "ring");
    EXPECT_TRUE(QFileInfo(to + "/Sound/ring1.wav").isWritable());
    EXPECT_FALSE(vplat::CopyMissingResources(from + "/none", to));
}

TEST(AppPaths, ShippedResourcesAreFound)
{
    EXPECT_TRUE(QFileInfo::exists(vplat::ShippedResourceFolder() + "/Language.txt"));
}

// Paths need not exist to count as inside, and the base counts as inside itself. The case base +
// "x/y" is a neighbour whose name merely starts like the base, which a plain prefix comparison
// would accept. "/escape/x.txt" looks inside, but its link leads out.
TEST(AppPaths, InsideFolderResolvesDotsAndLinks)
{
    QString base = vtest::MakeTempFolder("base");
    QString outside = vtest::MakeTempFolder("outside");
    QDir().mkpath(base + "/sub");
    vtest::WriteFileBytes(base + "/sub/f.txt", "x");
    ASSERT_TRUE(QFile::link(outside, base + "/escape"));
    struct {
        QString path;
        bool inside;
    } cases[] = {
        {base + "/sub/f.txt", true},
        {base + "/sub/new/file.txt", true},
        {base, true},
        {base + "/sub/../sub/f.txt", true},
        {base + "/../" + QFileInfo(outside).fileName() + "/x", false},
        {base + "/escape/x.txt", false},
        {base + "x/y", false},
        {"/etc/passwd", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(vplat::IsInsideFolder(base, c.path), c.inside) << c.path.toStdString();
}

} // namespace

namespace {

TEST(AppPaths, PrivateFolderOfAnotherUserOrALinkIsNotUsed)
{
    const QString base = vtest::MakeTempFolder("run");
    const QString fallback = base + "/fallback";
    auto mode = [](const QString& p) {
        struct stat st { };
        ::stat(QFile::encodeName(p).constData(), &st);
        return st.st_mode & 0777;
    };
    // Missing: made, 0700.
    EXPECT_EQ(vplat::ChoosePrivateFolder(base + "/new", fallback), base + "/new");
    EXPECT_EQ(mode(base + "/new"), 0700u);
    // Ours but open to others: used and made private.
    ASSERT_EQ(::mkdir(QFile::encodeName(base + "/open").constData(), 0777), 0);
    ::chmod(QFile::encodeName(base + "/open").constData(), 0777);
    // mkdir is subject to the umask (0777 under 022 gives 0755), hence the chmod before this call,
    // which makes the folder open to others for certain.
    EXPECT_EQ(vplat::ChoosePrivateFolder(base + "/open", fallback), base + "/open");
    EXPECT_EQ(mode(base + "/open"), 0700u);
    // A link someone left there: passed over.
    ASSERT_TRUE(QFile::link(vtest::MakeTempFolder("elsewhere"), base + "/link"));
    // The link is refused although its target belongs to this user. The fallback was never made by
    // the test, so its mode below also shows that the call creates it.
    EXPECT_EQ(vplat::ChoosePrivateFolder(base + "/link", fallback), fallback);
    EXPECT_EQ(mode(fallback), 0700u);
    // Another user's folder: passed over (making one needs root).
    if (getuid() == 0) {
        ASSERT_EQ(::mkdir(QFile::encodeName(base + "/theirs").constData(), 0777), 0);
        ASSERT_EQ(::chown(QFile::encodeName(base + "/theirs").constData(), 65534, 65534), 0);
        EXPECT_EQ(vplat::ChoosePrivateFolder(base + "/theirs", fallback), fallback);
    }
}

} // namespace

namespace {

// Follows links, so for a link it gives the mode of the target. A missing path gives 0, which
// matches none of the modes expected here.
mode_t ModeOf(const QString& p)
{
    struct stat st { };
    if (::stat(QFile::encodeName(p).constData(), &st) != 0)
        return 0;
    return st.st_mode & 0777;
}

TEST(AppPaths, PrivateFoldersAreMadeAndMendedTo0700)
{
    const QString base = vtest::MakeTempFolder("priv");
    // Missing, several levels deep: each level made 0700, whatever the umask.
    const mode_t oldMask = ::umask(022);
    // The umask holds for the whole process and is put back right after this call. EXPECT goes on
    // after a failure, whereas ASSERT would return and leave the mask at 022.
    EXPECT_TRUE(vplat::MakePrivateFolder(base + "/a/b/c"));
    ::umask(oldMask);
    for (const char* p : {"/a", "/a/b", "/a/b/c"})
        EXPECT_EQ(ModeOf(base + p), 0700u) << p;
    // Ours but left open by an older start: mended; the files in it are kept.
    ASSERT_TRUE(QDir().mkpath(base + "/open"));
    ASSERT_EQ(::chmod(QFile::encodeName(base + "/open").constData(), 0755), 0);
    vtest::WriteFileBytes(base + "/open/f", "kept");
    EXPECT_TRUE(vplat::MakePrivateFolder(base + "/open"));
    EXPECT_EQ(ModeOf(base + "/open"), 0700u);
    EXPECT_EQ(vtest::ReadFileBytes(base + "/open/f"), QByteArray("kept"));
    // The user's own link to a folder of theirs is followed.
    ASSERT_TRUE(QDir().mkpath(base + "/real"));
    ASSERT_TRUE(QFile::link(base + "/real", base + "/link"));
    // Unlike ChoosePrivateFolder, which passes over a link, this call accepts one and mends the
    // folder behind it.
    EXPECT_TRUE(vplat::MakePrivateFolder(base + "/link"));
    EXPECT_EQ(ModeOf(base + "/real"), 0700u);
    // Not a folder, or nowhere to make one.
    vtest::WriteFileBytes(base + "/file", "x");
    EXPECT_FALSE(vplat::MakePrivateFolder(base + "/file"));
    EXPECT_FALSE(vplat::MakePrivateFolder(base + "/file/sub"));
    EXPECT_FALSE(vplat::MakePrivateFolder(QString()));
    // Another user's folder is neither taken nor changed (needs root).
    if (getuid() == 0) {
        ASSERT_EQ(::mkdir(QFile::encodeName(base + "/theirs").constData(), 0755), 0);
        ASSERT_EQ(::chown(QFile::encodeName(base + "/theirs").constData(), 65534, 65534), 0);
        EXPECT_FALSE(vplat::MakePrivateFolder(base + "/theirs"));
        // Root could have changed the mode, so the unchanged 0755 shows that the owner is checked
        // before the folder is touched.
        EXPECT_EQ(ModeOf(base + "/theirs"), 0755u);
    }
}

// "/Resource" holds no file of its own, only "Skin", so folders made merely on the way to a file
// are checked too.
TEST(AppPaths, ShippedResourceFoldersArePrivate)
{
    const QString from = vtest::MakeTempFolder("res");
    const QString to = vtest::MakeTempFolder("home");
    vtest::WriteFileBytes(from + "/Sound/ring1.wav", "ring");
    vtest::WriteFileBytes(from + "/Resource/Skin/a.png", "png");
    EXPECT_TRUE(vplat::CopyMissingResources(from, to));
    for (const char* p : {"/Sound", "/Resource", "/Resource/Skin"})
        EXPECT_EQ(ModeOf(to + p), 0700u) << p;
}

} // namespace
