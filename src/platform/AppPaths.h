// Where the program's files live on Linux, and the mapping of the program's
// Windows-style file names ("\Database\Profile.ini") onto those folders.
#pragma once
#include <QString>
#include <QStringList>

namespace vplat {

// The user's data folder: $VOCANTRA_HOME, else $XDG_DATA_HOME/vocantra,
// else ~/.local/share/vocantra. No trailing slash. Not created here.
QString DataFolder();

// The configuration folder (log-in store, key file, registry keys):
// $XDG_CONFIG_HOME/vocantra, else ~/.config/vocantra.
QString ConfigFolder();

// A private runtime folder (the single-instance lock): the first of
// $XDG_RUNTIME_DIR/vocantra, $TMPDIR/vocantra-<uid> (/tmp without TMPDIR) and
// ConfigFolder()/run that is, or can be made, a 0700 folder of ours. Places
// others can write to are passed over when another user got there first.
QString RuntimeFolder();

// preferred when it is (or can be made) a 0700 folder of ours, not a link
// and not another user's; else fallback, made private the same way.
QString ChoosePrivateFolder(const QString& preferred, const QString& fallback);

// Makes path a folder private to the user: missing folders along it are
// made with mode 0700, and the folder itself, when it is ours, gets mode
// 0700 (an older start may have left it open to others). A symbolic link
// the user made is followed. False when path is not, and cannot be made, a
// folder of ours. Every program folder (data, Database, Recording, config)
// is made through this.
bool MakePrivateFolder(const QString& path);

// Folder + a program file name of the form "\X\Y" (backslashes or slashes)
// as folder + "/X/Y", the letter case kept.
QString ProgramPath(const QString& folder, const QString& windowsName);

// The folder holding the shipped read-only resources (Language.txt, Sound,
// Resource, the user guide): $VOCANTRA_RESOURCES, else <exe>/../share/vocantra,
// else the source tree's resources folder.
QString ShippedResourceFolder();
// Every folder of shipped resources: ShippedResourceFolder(), and in a
// build tree (no $VOCANTRA_RESOURCES, not installed) also the build's
// folder of generated ones (the tone and ring files).
QStringList ShippedResourceFolders();

// Copies every file of `from` (recursively) into `to` that `to` lacks.
// Existing files are never overwritten. Returns false on a copy error.
bool CopyMissingResources(const QString& from, const QString& to);

// True when `path`, with ".." and symbolic links resolved, lies inside
// `folder` (also resolved). A path that does not exist yet is judged by its
// nearest existing parent.
bool IsInsideFolder(const QString& folder, const QString& path);

} // namespace vplat
