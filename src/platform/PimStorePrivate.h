// Shared by the folder store's units, not part of its interface.
#pragma once
#include <QString>

namespace vplat::pimstore {

// Traces why and hands it to the caller; always false.
bool Refuse(QString* error, const QString& why);

} // namespace vplat::pimstore
