// The instant-messaging product's plug-in: finding the product through the
// registry key file, and installing or removing our plug-in package in its
// plug-in folder. Nothing of the package is ever run; installing only copies
// the file that lies in our own program folder.
//
// The product records its folder as "BasePath" under its key; the names
// below are appended to it directly (it ends with a separator).
#pragma once
#include <QString>

namespace vplat {
class Registry;
}

// Set when the product's key exists (read by the companion interface).
extern bool gSametimeInstalled;

namespace sametime {

inline constexpr const char* kProductKey = "\\SOFTWARE\\IBM\\Sametime Connect";
inline constexpr const char* kOwnKey = "\\SOFTWARE\\Vocantra";
inline constexpr const char* kBasePath = "BasePath";
inline constexpr const char* kPackageFile = "com.ibm.qorvanta.vocantra.extensionpoints_1.0.0.20070808.jar";
inline constexpr const char* kProductProgram = "sametime.exe";
inline constexpr const char* kPluginFolder = "plugins/";

// The outcome of an install or a removal: the language key of its message
// and whether that message is an error (else information).
struct TResult {
    const char* TextKey;
    bool Error;
};

// The product's key opens for reading.
bool ProductKeyExists(const vplat::Registry& registry);

// Installs the package of programFolder into the product's plug-in folder.
TResult InstallPlugin(vplat::Registry& registry, const QString& programFolder);
// Removes it again.
TResult RemovePlugin(const vplat::Registry& registry);

} // namespace sametime
