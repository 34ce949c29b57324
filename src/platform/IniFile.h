// Ini files with the semantics of the Windows profile-string functions:
// section and key names compared without regard to case, the first matching
// section and key win (a repeated key: the first is read and written), no
// quoting (quotes belong to the value), UTF-8 text. Every call opens the
// file anew; nothing is cached.
//
// Writes replace the file atomically (temporary file in the same folder,
// fsync, rename) under a lock held across the read-modify-write: an
// in-process mutex per file plus flock on a hidden lock file next to it
// (".<name>.lock"), so two threads and two processes writing the same file
// lose nothing. Lines the write does not
// touch are kept byte for byte. No function throws.
#pragma once
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <functional>

namespace vplat {

// Longest value a read returns (the profile functions' 2048-byte buffer).
constexpr int kIniMaxValueLength = 2047;

// The value of key in section, with blanks and tabs around it removed and
// cut to kIniMaxValueLength characters; def when the file, the section or
// the key is missing.
QString IniReadString(const QString& file, const QString& section, const QString& key, const QString& def);

// Stores value under key in section, creating the key, the section and the
// file as needed (never the folder). Line breaks in value become blanks so
// a value cannot add lines of its own. Returns false when the file cannot be
// written, or when section or key is empty or holds a character that the
// format cannot carry ("]" in a section, "=" in a key, line breaks).
bool IniWriteString(const QString& file, const QString& section, const QString& key, const QString& value);

// Several keys of one section in one locked read-modify-write, as if
// IniWriteString were called for each in order. Nothing is written when a
// key is refused.
bool IniWriteStrings(const QString& file, const QString& section,
                     const QList<QPair<QString, QString>>& values);

// The key names of section in file order (each name once, first spelling).
QStringList IniReadSectionKeys(const QString& file, const QString& section);

// The section names of the file in file order (each name once).
QStringList IniReadSections(const QString& file);

// Removes the first matching key of section. True when the file is as asked
// afterwards (also when the key was not there).
bool IniDeleteKey(const QString& file, const QString& section, const QString& key);

// Removes the first matching section with its keys. True as for IniDeleteKey.
bool IniEraseSection(const QString& file, const QString& section);

// The same atomic replace and lock for files of other formats (the log-in
// store, key files): edit gets the file's current bytes (empty when it does
// not exist) under the lock and returns false to leave the file as it is;
// otherwise its bytes replace the file (an existing file that already holds
// exactly those bytes is left untouched). An existing file keeps its mode, a
// new one gets newMode. False when the folder is missing or a step fails
// (the old file is then untouched).
bool ModifyFileAtomically(const QString& path, const std::function<bool(QByteArray& bytes)>& edit,
                          int newMode = 0600);
bool WriteFileAtomically(const QString& path, const QByteArray& bytes, int newMode = 0600);

// Removes the temporary files (".<name>.XXXXXX") that writes of this layer
// killed midway left in folder, beside files it writes. Each goes under its
// file's lock, and a file whose lock is taken (a write under way, here or in
// another process) keeps its temporary file for the next time. Never
// waits. Returns how many were removed. Run at start.
int RemoveLeftoverTemporaries(const QString& folder);

} // namespace vplat
