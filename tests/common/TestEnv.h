// Helpers every test may use: temporary program folders and source paths.
#pragma once
#include <QByteArray>
#include <QString>
#include <chrono>
#include <functional>

namespace vtest {

// Points VOCANTRA_HOME, XDG_CONFIG_HOME and XDG_RUNTIME_DIR at folders below
// one temporary folder of this process (removed at exit). Called by the
// test main before anything reads them.
void PrepareProcessFolders();

// The process's temporary root (made by PrepareProcessFolders).
QString TempRoot();

// A new empty folder below the temporary root.
QString MakeTempFolder(const QString& hint = QStringLiteral("t"));

// The source tree (for resources and fixtures).
QString SourceDir();
// The build tree (for rendered pictures and generated files).
QString BuildDir();

QByteArray ReadFileBytes(const QString& path);
void WriteFileBytes(const QString& path, const QByteArray& bytes);

// Fresh program folders for one test: new empty data (VOCANTRA_HOME),
// config (XDG_CONFIG_HOME), XDG data and runtime (XDG_RUNTIME_DIR) folders,
// private (0700), below the temporary root. The environment points at them
// while the object lives and is put back as it was when it goes. Units
// that keep a folder of their own (the terminal's gAppFolder) are pointed
// at Home() by the test.
class FreshProgramFolders {
public:
    explicit FreshProgramFolders(const QString& hint = QStringLiteral("prog"));
    ~FreshProgramFolders();
    FreshProgramFolders(const FreshProgramFolders&) = delete;
    FreshProgramFolders& operator=(const FreshProgramFolders&) = delete;

    QString Home() const { return m_home; }
    QString Config() const { return m_config; }
    QString Runtime() const { return m_runtime; }

private:
    struct Saved {
        const char* name;
        QByteArray value;
        bool set;
    };
    QString m_home, m_config, m_data, m_runtime;
    Saved m_saved[4];
};

// Runs the Qt event loop until pred() holds or the timeout passes; returns pred().
bool WaitUntil(const std::function<bool()>& pred,
               std::chrono::milliseconds timeout = std::chrono::milliseconds(5000));

} // namespace vtest
