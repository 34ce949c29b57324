// One running copy per user: an exclusive flock on a lock file in the
// private runtime folder. The kernel drops the lock when the process ends,
// however it ends, so a crashed copy never blocks the next start.
#pragma once
#include <QString>

namespace vplat {

// Takes the lock named `name` (a file "<name>.lock" in RuntimeFolder()) and
// keeps it for the life of the process. True when this is the only copy;
// false when another process holds the lock. A lock file that cannot be
// opened at all is traced and answers true: refusing to start would be worse
// than a second copy.
bool IsFirstInstance(const QString& name = QStringLiteral("QVA_Dialbeam"));

// Gives the lock back (the next IsFirstInstance in this process takes it
// anew). The program never needs this; it exists so a process can hand the
// instance over in an orderly way.
void ReleaseInstanceLock();

} // namespace vplat
