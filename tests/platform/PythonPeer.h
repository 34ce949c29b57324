// Runs a Python 3 script as a peer of a file-format test (vobject, dbf,
// dbfread, openpyxl, xlwt from Debian): the script reads or writes the
// files the test hands it in its arguments.
#pragma once
#include <QString>
#include <QStringList>

namespace vtest {

struct PythonResult {
    int exitCode = -1;
    QString out; // standard output, UTF-8
    QString err; // standard error, for the failure message
};

// /usr/bin/python3 -c script args...; waits at most 120 s.
PythonResult RunPython(const QString& script, const QStringList& args = {});

// True when python3 can import every module named.
bool HavePythonModules(const QStringList& modules);

} // namespace vtest
