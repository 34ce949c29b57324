#include "PythonPeer.h"

#include <QFileInfo>
#include <QProcess>

namespace vtest {

PythonResult RunPython(const QString& script, const QStringList& args)
{
    PythonResult r;
    QProcess p;
    // Debian's interpreter: the modules come from Debian's packages, and a
    // python3 of another installation earlier on PATH would not see them.
    p.setProgram(QFileInfo::exists("/usr/bin/python3") ? QString("/usr/bin/python3") : QString("python3"));
    p.setArguments(QStringList{"-c", script} + args);
    p.start();
    if (!p.waitForStarted(10000)) {
        r.err = "python3 did not start";
        return r;
    }
    p.closeWriteChannel();
    if (!p.waitForFinished(120000)) {
        p.kill();
        p.waitForFinished(5000);
        r.err = "python3 did not finish";
        return r;
    }
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    return r;
}

bool HavePythonModules(const QStringList& modules)
{
    QString script;
    for (const QString& m : modules)
        script += "import " + m + "\n";
    return RunPython(script).exitCode == 0;
}

} // namespace vtest
