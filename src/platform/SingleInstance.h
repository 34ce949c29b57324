// One running copy per user: an exclusive flock on a lock file in the
// private runtime folder. The kernel drops the lock when the process ends,
// however it ends, so a crashed copy never blocks the next start.
#pragma once
#include <QString>

namespace vplat {

// The lock file of `name`: "<name>-<uid>.lock" in RuntimeFolder(). The uid
// in the name keeps users apart even where they share a folder.
QString InstanceLockFile(const QString& name = QStringLiteral("QVA_Dialbeam"));

// Takes the lock named `name` (InstanceLockFile(name)) and keeps it for the
// life of the process. True when this is the only copy; false when another
// process of ours holds the lock. A lock file that someone else left in our
// folder is replaced, never obeyed. A lock file that cannot be opened at all
// is traced and answers true: refusing to start would be worse than a
// second copy.
bool IsFirstInstance(const QString& name = QStringLiteral("QVA_Dialbeam"));

// Gives the lock back (the next IsFirstInstance in this process takes it
// anew). The program never needs this; it exists so a process can hand the
// instance over in an orderly way.
void ReleaseInstanceLock();

} // namespace vplat
