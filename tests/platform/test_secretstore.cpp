// The per-user password protection over the key-file backend (chosen
// explicitly, so no keyring is needed), and the fall-back when no Secret
// Service answers.
#include "platform/SecretStore.h"

#include "common/TestEnv.h"
#include "platform/AppPaths.h"
#include "platform/Crypto.h"

#include "platform/IniFile.h"
#include "platform/Trace.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <gtest/gtest.h>
#include <optional>

#include <cstdlib>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <vector>

using namespace vplat;

namespace {
mode_t ModeOf(const QString& path)
{
    struct stat st;
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return 0;
    return st.st_mode & 0777;
}

// A password protected now opens again, its key kept in the key file.
void ExpectKeptInTheKeyFile()
{
    const QString stored = ProtectSecret("secret");
    ASSERT_TRUE(IsProtected(stored));
    EXPECT_TRUE(QFileInfo::exists(SecretKeyFile()));
    QString plain;
    ASSERT_TRUE(UnprotectSecret(stored, plain));
    EXPECT_EQ(plain, QString("secret"));
}

class SecretStoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fresh config folder per test: its key is this test's own.
        m_folders.emplace("secret");
        qputenv("VOCANTRA_SECRET_BACKEND", "file");
        ForgetSecretKeys();
    }
    void TearDown() override
    {
        m_folders.reset();
        qunsetenv("VOCANTRA_SECRET_BACKEND");
        ForgetSecretKeys();
    }
    std::optional<vtest::FreshProgramFolders> m_folders;
};
} // namespace

TEST_F(SecretStoreTest, RoundTripOfPasswords)
{
    const QString passwords[] = {"a",
                                 "1234",
                                 "pass#word",
                                 QString::fromUtf8("pässwörd 東京"),
                                 QString(150, QChar('x')),
                                 " blanks kept "};
    for (const QString& pw : passwords) {
        const QString stored = ProtectSecret(pw);
        ASSERT_TRUE(IsProtected(stored)) << pw.toStdString();
        EXPECT_TRUE(stored.startsWith("VPW1:"));
        EXPECT_FALSE(stored.contains('#'));
        if (pw.size() >= 4) { // a letter or two may turn up in Base64 by chance
            EXPECT_FALSE(stored.contains(pw));
        }
        QString back;
        ASSERT_TRUE(UnprotectSecret(stored, back));
        EXPECT_EQ(back, pw);
    }
    // A fresh nonce each time: the same password never gives the same text.
    EXPECT_NE(ProtectSecret("same"), ProtectSecret("same"));
    EXPECT_EQ(ProtectSecret(QString()), QString());
}

TEST_F(SecretStoreTest, PlainValueStoredEarlierIsReadAsIs)
{
    const QString earlier[] = {"oldpass", "", "VPW", "vpw1:lowercase is not the marker"};
    for (const QString& s : earlier) {
        EXPECT_FALSE(IsProtected(s));
        QString plain("junk");
        ASSERT_TRUE(UnprotectSecret(s, plain));
        EXPECT_EQ(plain, s);
    }
    // Reading a plain value makes no key.
    EXPECT_FALSE(QFileInfo::exists(SecretKeyFile()));
}

TEST_F(SecretStoreTest, KeyFileIsPrivateAndSurvivesTheProcessMemory)
{
    const QString stored = ProtectSecret("secret");
    ASSERT_TRUE(QFileInfo::exists(SecretKeyFile()));
    EXPECT_EQ(ModeOf(SecretKeyFile()), 0600u);
    EXPECT_EQ(ModeOf(ConfigFolder()), 0700u);
    EXPECT_FALSE(vtest::ReadFileBytes(SecretKeyFile()).contains("secret"));

    // As in the next start of the program: the key comes from the file.
    ForgetSecretKeys();
    QString back;
    ASSERT_TRUE(UnprotectSecret(stored, back));
    EXPECT_EQ(back, QString("secret"));

    // A key file opened up by someone is made private again when read.
    ASSERT_EQ(::chmod(QFile::encodeName(SecretKeyFile()).constData(), 0644), 0);
    ForgetSecretKeys();
    ASSERT_TRUE(UnprotectSecret(stored, back));
    EXPECT_EQ(ModeOf(SecretKeyFile()), 0600u);
}

TEST_F(SecretStoreTest, KeyFileIsWrittenWholeBesideItsLock)
{
    // Written by the ini layer's atomic replace: no temporary file is left,
    // and one that a killed write left is cleaned up at the next start.
    ASSERT_TRUE(IsProtected(ProtectSecret("secret")));
    const QString folder = ConfigFolder();
    EXPECT_EQ(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              (QStringList{".secret.key.lock", "secret.key"}));
    vtest::WriteFileBytes(folder + "/.secret.key.Ab12Cd", "half a key");
    EXPECT_EQ(RemoveLeftoverTemporaries(folder), 1);
}

TEST_F(SecretStoreTest, DamagedOrForeignValuesDoNotOpen)
{
    const QString stored = ProtectSecret("secret");
    QString tampered = stored;
    tampered[tampered.size() - 3] = tampered[tampered.size() - 3] == 'A' ? 'B' : 'A';
    const QString bad[] = {tampered, "VPW1:", "VPW1:not base64!", "VPW1:" + QString(Base64Encode("short")),
                           stored.left(stored.size() - 4)};
    for (const QString& s : bad) {
        QString plain("junk");
        EXPECT_FALSE(UnprotectSecret(s, plain)) << s.toStdString();
        EXPECT_TRUE(plain.isEmpty());
    }

    // Another user's (another config folder's) key does not open it.
    qputenv("XDG_CONFIG_HOME", vtest::MakeTempFolder("cfg2").toUtf8());
    ForgetSecretKeys();
    ASSERT_TRUE(IsProtected(ProtectSecret("other")));
    QString plain;
    EXPECT_FALSE(UnprotectSecret(stored, plain));
}

TEST_F(SecretStoreTest, DamagedKeyFileIsSetAsideAndANewKeyMade)
{
    const QString old = ProtectSecret("before");
    vtest::WriteFileBytes(SecretKeyFile(), "garbage");
    ForgetSecretKeys();
    QString plain;
    EXPECT_FALSE(UnprotectSecret(old, plain));
    const QString fresh = ProtectSecret("after");
    ASSERT_TRUE(IsProtected(fresh));
    ASSERT_TRUE(UnprotectSecret(fresh, plain));
    EXPECT_EQ(plain, QString("after"));
    EXPECT_EQ(vtest::ReadFileBytes(SecretKeyFile() + ".damaged"), QByteArray("garbage"));
    EXPECT_EQ(ModeOf(SecretKeyFile()), 0600u);
}

TEST_F(SecretStoreTest, UncreatableKeyFileNeverStoresThePlainText)
{
    const QString blocker = vtest::MakeTempFolder("blk") + "/file";
    vtest::WriteFileBytes(blocker, "x");
    qputenv("XDG_CONFIG_HOME", blocker.toUtf8()); // the config folder cannot exist
    ForgetSecretKeys();
    EXPECT_EQ(ProtectSecret("secret"), QString());
}

TEST_F(SecretStoreTest, DefaultBackendFallsBackToKeyFileWithoutSessionBus)
{
    qunsetenv("VOCANTRA_SECRET_BACKEND");
    const QByteArray oldBus = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    // XDG_RUNTIME_DIR is the test's own folder: no bus socket in it.
    ForgetSecretKeys();
    ExpectKeptInTheKeyFile();

    // Only the Secret Service asked for, and none there: nothing is stored.
    qputenv("VOCANTRA_SECRET_BACKEND", "secret-service");
    ForgetSecretKeys();
    EXPECT_EQ(ProtectSecret("secret"), QString());
    if (!oldBus.isNull())
        qputenv("DBUS_SESSION_BUS_ADDRESS", oldBus);
}

namespace {
// A private session bus with an unlocked gnome-keyring on it, all inside
// the test's temporary folder.
class PrivateKeyring {
public:
    bool Start()
    {
        const QString root = vtest::MakeTempFolder("keyring");
        QDir().mkpath(root + "/data");
        QDir().mkpath(root + "/run");
        QFile::setPermissions(root + "/run", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        m_bus.start("dbus-daemon", {"--session", "--nofork", "--print-address=1"});
        if (!m_bus.waitForStarted(5000)
            || !vtest::WaitUntil([&] { return m_bus.canReadLine(); }, std::chrono::milliseconds(5000)))
            return false;
        m_address = QString::fromUtf8(m_bus.readLine()).trimmed();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("DBUS_SESSION_BUS_ADDRESS", m_address);
        env.insert("HOME", root);
        env.insert("XDG_DATA_HOME", root + "/data");
        env.insert("XDG_RUNTIME_DIR", root + "/run");
        m_env = env;
        m_keyring.setProcessEnvironment(env);
        m_keyring.start("gnome-keyring-daemon", {"--foreground", "--unlock", "--components=secrets"});
        if (!m_keyring.waitForStarted(5000))
            return false;
        m_keyring.write("test-keyring-password");
        m_keyring.closeWriteChannel();
        return vtest::WaitUntil([&] { return NameOwned(); }, std::chrono::milliseconds(10000));
    }
    ~PrivateKeyring()
    {
        for (QProcess* p : {&m_keyring, &m_bus}) {
            if (p->state() != QProcess::NotRunning) {
                p->terminate();
                if (!p->waitForFinished(3000)) {
                    p->kill();
                    p->waitForFinished(3000);
                }
            }
        }
    }
    QString Address() const { return m_address; }

private:
    bool NameOwned()
    {
        QProcess q;
        q.setProcessEnvironment(m_env);
        q.start("dbus-send",
                {"--session", "--dest=org.freedesktop.DBus", "--print-reply", "/org/freedesktop/DBus",
                 "org.freedesktop.DBus.NameHasOwner", "string:org.freedesktop.secrets"});
        return q.waitForFinished(3000) && q.readAllStandardOutput().contains("boolean true");
    }
    QProcess m_bus;
    QProcess m_keyring;
    QProcessEnvironment m_env;
    QString m_address;
};
} // namespace

TEST_F(SecretStoreTest, SecretServiceHoldsTheKeyWhenOneAnswers)
{
    PrivateKeyring keyring;
    ASSERT_TRUE(keyring.Start()) << "dbus-daemon and gnome-keyring-daemon are needed";
    qputenv("DBUS_SESSION_BUS_ADDRESS", keyring.Address().toUtf8());
    qunsetenv("VOCANTRA_SECRET_BACKEND"); // the program's default order
    ForgetSecretKeys();

    const QString stored = ProtectSecret("secret");
    ASSERT_TRUE(IsProtected(stored));
    EXPECT_FALSE(QFileInfo::exists(SecretKeyFile())); // the key went to the keyring

    // A later start finds the key in the Secret Service again.
    ForgetSecretKeys();
    QString plain;
    ASSERT_TRUE(UnprotectSecret(stored, plain));
    EXPECT_EQ(plain, QString("secret"));

    // The key file backend has no key for it.
    qputenv("VOCANTRA_SECRET_BACKEND", "file");
    ForgetSecretKeys();
    EXPECT_FALSE(UnprotectSecret(stored, plain));
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");
}

namespace {
QString RunProbe(const QProcessEnvironment& env)
{
    QProcess probe;
    probe.setProcessEnvironment(env);
    probe.start(QCoreApplication::applicationDirPath() + "/secret_probe", {});
    if (!probe.waitForFinished(20000))
        return "probe did not finish";
    return QString::fromUtf8(probe.readAllStandardOutput()).trimmed();
}
} // namespace

TEST_F(SecretStoreTest, SecretServiceLibraryIsLoadedOnFirstUseOnly)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("VOCANTRA_SECRET_BACKEND");
    env.insert("XDG_CONFIG_HOME", vtest::MakeTempFolder("cfg-probe"));
    // No session bus: the Secret Service is never asked, the library never loaded.
    env.remove("DBUS_SESSION_BUS_ADDRESS");
    EXPECT_EQ(RunProbe(env), QString("before=0 after=0 protected=1"));

    PrivateKeyring keyring;
    ASSERT_TRUE(keyring.Start()) << "dbus-daemon and gnome-keyring-daemon are needed";
    env.insert("DBUS_SESSION_BUS_ADDRESS", keyring.Address());
    env.insert("XDG_CONFIG_HOME", vtest::MakeTempFolder("cfg-probe"));
    EXPECT_EQ(RunProbe(env), QString("before=0 after=1 protected=1"));
}

TEST_F(SecretStoreTest, WithoutTheLibraryTheKeyFileIsUsed)
{
    PrivateKeyring keyring;
    ASSERT_TRUE(keyring.Start()) << "dbus-daemon and gnome-keyring-daemon are needed";
    qputenv("DBUS_SESSION_BUS_ADDRESS", keyring.Address().toUtf8());
    qunsetenv("VOCANTRA_SECRET_BACKEND");
    SetSecretServiceLibrary("libvocantra-no-such-library.so.0");
    ForgetSecretKeys();
    std::vector<std::string> lines;
    std::mutex linesMutex;
    SetTraceSink([&](const std::string& line) {
        std::lock_guard<std::mutex> g(linesMutex);
        lines.push_back(line);
    });

    // The service answers on the bus, but without its library it counts as
    // not answering: the key file holds the key.
    ASSERT_NO_FATAL_FAILURE(ExpectKeptInTheKeyFile());
    SetTraceSink(nullptr);
    const auto has = [&](const char* text) {
        for (const std::string& l : lines)
            if (l.find(text) != std::string::npos)
                return true;
        return false;
    };
    EXPECT_TRUE(has("cannot load libvocantra-no-such-library.so.0"));
    EXPECT_TRUE(has("the key file is used"));

    SetSecretServiceLibrary("libsecret-1.so.0");
    ForgetSecretKeys();
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");
}
