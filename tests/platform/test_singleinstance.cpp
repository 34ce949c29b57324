// The single-instance lock against another local user: whatever they leave
// or hold in a folder they can write to must not keep us from starting.
// The other user is real: a forked child that drops to uid 65534 and holds
// its own locks while the test starts.
#include "platform/SingleInstance.h"

#include "common/TestEnv.h"
#include "platform/AppPaths.h"

#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <grp.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr uid_t kNobody = 65534;

mode_t ModeOf(const QString& path)
{
    struct stat st { };
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return 0;
    return st.st_mode & 07777;
}

uid_t OwnerOf(const QString& path)
{
    struct stat st { };
    ::lstat(QFile::encodeName(path).constData(), &st);
    return st.st_uid;
}

// True while some other open file holds the lock on path.
bool HeldByAnother(const QString& path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return false;
    const bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd);
    return held;
}

// A folder anyone may write to, like /tmp (sticky, 1777).
QString SharedFolder(const QString& hint)
{
    const QString p = vtest::MakeTempFolder(hint);
    ::chmod(QFile::encodeName(p).constData(), 01777);
    return p;
}

// Each test points TMPDIR where it likes; it is put back afterwards.
class SingleInstanceTest : public ::testing::Test {
protected:
    void SetUp() override { m_oldTmp = qgetenv("TMPDIR"); }
    void TearDown() override
    {
        vplat::ReleaseInstanceLock();
        if (m_oldTmp.isNull())
            qunsetenv("TMPDIR");
        else
            qputenv("TMPDIR", m_oldTmp);
    }

private:
    QByteArray m_oldTmp;
};

// What the other user does, in order, in a folder (names relative to it).
struct ForeignStep {
    enum Kind { Folder, LockedFile, Link } kind;
    std::string name;
    std::string target; // of a link
};

// The other user: a child process at uid 65534 that carries out its steps,
// keeps its locks and ends when the test lets it go.
class OtherUser {
public:
    ~OtherUser() { Stop(); }

    // True when the child has done every step and holds its locks.
    bool Start(const QString& folder, const std::vector<ForeignStep>& steps)
    {
        const QByteArray dir = QFile::encodeName(folder);
        int ready[2], release[2];
        if (::pipe2(ready, O_CLOEXEC) != 0 || ::pipe2(release, O_CLOEXEC) != 0)
            return false;
        m_pid = ::fork();
        if (m_pid == 0) {
            // Only system calls from here on: this is a copy of the test.
            ::close(ready[0]);
            ::close(release[1]);
            if (::chdir(dir.constData()) != 0 || ::setgroups(0, nullptr) != 0
                || ::setresgid(kNobody, kNobody, kNobody) != 0 || ::setresuid(kNobody, kNobody, kNobody) != 0)
                ::_exit(10);
            for (const ForeignStep& s : steps) {
                if (s.kind == ForeignStep::Folder) {
                    if (::mkdir(s.name.c_str(), 0777) != 0 || ::chmod(s.name.c_str(), 0777) != 0)
                        ::_exit(11);
                } else if (s.kind == ForeignStep::Link) {
                    if (::symlink(s.target.c_str(), s.name.c_str()) != 0)
                        ::_exit(12);
                } else {
                    const int fd = ::open(s.name.c_str(), O_RDWR | O_CREAT, 0666);
                    if (fd < 0 || ::fchmod(fd, 0666) != 0 || ::flock(fd, LOCK_EX | LOCK_NB) != 0)
                        ::_exit(13);
                }
            }
            const char ok = 'k';
            if (::write(ready[1], &ok, 1) != 1)
                ::_exit(14);
            char c;
            while (::read(release[0], &c, 1) > 0) {
            }
            ::_exit(0);
        }
        ::close(ready[1]);
        ::close(release[0]);
        m_release = release[1];
        char c = 0;
        const bool ok = m_pid > 0 && ::read(ready[0], &c, 1) == 1 && c == 'k';
        ::close(ready[0]);
        return ok;
    }

    void Stop()
    {
        if (m_release >= 0)
            ::close(m_release);
        m_release = -1;
        if (m_pid > 0)
            ::waitpid(m_pid, nullptr, 0);
        m_pid = -1;
    }

private:
    pid_t m_pid = -1;
    int m_release = -1;
};

// Our lock is really taken: a plain file of ours in a 0700 folder of ours,
// held against every other open file.
void ExpectOurLockHeld()
{
    const QString lock = vplat::InstanceLockFile();
    const QString folder = QFileInfo(lock).absolutePath();
    EXPECT_TRUE(QFileInfo(lock).fileName().endsWith(QString("-%1.lock").arg(getuid()))) << lock.toStdString();
    EXPECT_EQ(OwnerOf(lock), geteuid()) << lock.toStdString();
    EXPECT_EQ(ModeOf(lock) & 0777, 0600u) << lock.toStdString();
    EXPECT_EQ(OwnerOf(folder), geteuid()) << folder.toStdString();
    EXPECT_EQ(ModeOf(folder), 0700u) << folder.toStdString();
    EXPECT_TRUE(HeldByAnother(lock)) << lock.toStdString();
}

} // namespace

TEST_F(SingleInstanceTest, AnotherUsersLockFileCannotBlockTheStart)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "skipped: a child running as another uid (65534) needs root to drop to it; "
                        "as user "
                     << geteuid() << " there is no other user to play";
    const std::string old = "QVA_Dialbeam.lock"; // the name before the uid was in it
    const std::string ours = QString("QVA_Dialbeam-%1.lock").arg(getuid()).toStdString();
    const std::string fallbackName = QString("vocantra-%1").arg(getuid()).toStdString();

    enum Place { TmpFallback, SharedRuntime };
    struct Case {
        const char* what;
        Place place;
        bool oursAt0777; // we made the fallback folder, left open to others
        std::vector<ForeignStep> steps;
        bool lockBelowConfig; // else in our folder in the temporary folder
    } cases[] = {
        {"our fallback folder left 0777, their locked files inside",
         TmpFallback,
         true,
         {{ForeignStep::LockedFile, old, {}}, {ForeignStep::LockedFile, ours, {}}},
         true},
        {"our fallback folder left 0777, their lock under the old name only",
         TmpFallback,
         true,
         {{ForeignStep::LockedFile, old, {}}},
         false},
        {"our fallback folder left 0777, their link under our name",
         TmpFallback,
         true,
         {{ForeignStep::LockedFile, old, {}}, {ForeignStep::Link, ours, old}},
         true},
        {"the fallback folder made by them",
         TmpFallback,
         false,
         {{ForeignStep::Folder, fallbackName, {}},
          {ForeignStep::LockedFile, fallbackName + "/" + old, {}},
          {ForeignStep::LockedFile, fallbackName + "/" + ours, {}}},
         true},
        {"a runtime folder shared with them, our folder in it theirs",
         SharedRuntime,
         false,
         {{ForeignStep::Folder, "vocantra", {}},
          {ForeignStep::LockedFile, "vocantra/" + old, {}},
          {ForeignStep::LockedFile, "vocantra/" + ours, {}}},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        vtest::FreshProgramFolders folders("inst");
        const QString tmp = SharedFolder("tmp");
        const QString runtime = SharedFolder("shared-run");
        setenv("TMPDIR", tmp.toLocal8Bit().constData(), 1);
        if (c.place == SharedRuntime)
            setenv("XDG_RUNTIME_DIR", runtime.toLocal8Bit().constData(), 1);
        else
            unsetenv("XDG_RUNTIME_DIR");
        const QString fallback = tmp + "/" + QString::fromStdString(fallbackName);
        QString work = c.place == SharedRuntime ? runtime : tmp;
        if (c.oursAt0777) {
            ASSERT_EQ(::mkdir(QFile::encodeName(fallback).constData(), 0700), 0);
            ASSERT_EQ(::chmod(QFile::encodeName(fallback).constData(), 0777), 0);
            work = fallback;
        }
        OtherUser other;
        ASSERT_TRUE(other.Start(work, c.steps));
        // The other user really holds a lock there.
        const ForeignStep& last = c.steps.back();
        const std::string held = last.kind == ForeignStep::Link ? last.target : last.name;
        EXPECT_TRUE(HeldByAnother(work + "/" + QString::fromStdString(held)));

        EXPECT_TRUE(vplat::IsFirstInstance());
        ExpectOurLockHeld();
        const QString lockFolder = QFileInfo(vplat::InstanceLockFile()).absolutePath();
        EXPECT_EQ(lockFolder.toStdString(),
                  (c.lockBelowConfig ? folders.Config() + "/vocantra/run" : fallback).toStdString());
        if (c.oursAt0777) {
            EXPECT_EQ(ModeOf(fallback), 0700u); // ours again, and private
        }
        // The config folder a fallback may sit in is private too.
        if (c.lockBelowConfig) {
            EXPECT_EQ(ModeOf(folders.Config() + "/vocantra"), 0700u);
        }
        vplat::ReleaseInstanceLock();
        other.Stop();
    }
}

TEST_F(SingleInstanceTest, OurOwnSecondCopyIsStillRefused)
{
    // However the folder was chosen, a copy of ours holding the lock wins.
    vtest::FreshProgramFolders folders("own");
    const QString lock = vplat::InstanceLockFile();
    EXPECT_EQ(QFileInfo(lock).fileName().toStdString(),
              QString("QVA_Dialbeam-%1.lock").arg(getuid()).toStdString());
    const int holder = ::open(QFile::encodeName(lock).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(::flock(holder, LOCK_EX | LOCK_NB), 0);
    EXPECT_FALSE(vplat::IsFirstInstance());
    ::close(holder);
    EXPECT_TRUE(vplat::IsFirstInstance());
    ExpectOurLockHeld();
    vplat::ReleaseInstanceLock();
}

TEST_F(SingleInstanceTest, WithoutRuntimeFolderTheConfigFolderStaysPrivate)
{
    // No XDG_RUNTIME_DIR, and the temporary folder's place for ours taken
    // by a link: the lock goes below the config folder, which the start
    // makes 0700 (it used to be left 0755).
    vtest::FreshProgramFolders folders("norun");
    unsetenv("XDG_RUNTIME_DIR");
    const QString tmp = SharedFolder("tmp");
    setenv("TMPDIR", tmp.toLocal8Bit().constData(), 1);
    ASSERT_TRUE(
        QFile::link(vtest::MakeTempFolder("elsewhere"), QString("%1/vocantra-%2").arg(tmp).arg(getuid())));
    const QString config = folders.Config() + "/vocantra";
    ASSERT_FALSE(QFileInfo::exists(config));

    EXPECT_TRUE(vplat::IsFirstInstance());
    EXPECT_EQ(QFileInfo(vplat::InstanceLockFile()).absolutePath().toStdString(),
              (config + "/run").toStdString());
    EXPECT_EQ(ModeOf(config), 0700u);
    EXPECT_EQ(ModeOf(config + "/run"), 0700u);
    ExpectOurLockHeld();
    vplat::ReleaseInstanceLock();
}
