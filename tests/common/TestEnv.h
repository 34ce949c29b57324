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

// Runs the Qt event loop until pred() holds or the timeout passes; returns pred().
bool WaitUntil(const std::function<bool()>& pred,
               std::chrono::milliseconds timeout = std::chrono::milliseconds(5000));

} // namespace vtest
