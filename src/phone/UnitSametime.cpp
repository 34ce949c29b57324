#include "phone/UnitSametime.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "platform/IniFile.h"
#include "platform/Registry.h"

bool gSametimeInstalled = false;

namespace sametime {

namespace {

// The product's folder as it recorded it; empty when the key or value is
// missing.
QString ProductFolder(const vplat::Registry& registry)
{
    QString base;
    if (!registry.ReadString(QLatin1String(kProductKey), QLatin1String(kBasePath), base))
        return QString();
    return base;
}

bool ProductInstalled(const vplat::Registry& registry)
{
    const QString base = ProductFolder(registry);
    return !base.isEmpty() && QFileInfo(base + QLatin1String(kProductProgram)).isFile();
}

// The plug-in folder with its links and ".." resolved; empty when it does
// not exist.
QString PluginFolder(const QString& base)
{
    return QFileInfo(base + QLatin1String(kPluginFolder)).canonicalFilePath();
}

// The package's place in the plug-in folder, or empty when a file of that
// name is there but leads out of the folder (a link elsewhere): we write
// only inside the folder.
QString TargetInside(const QString& folder)
{
    const QString target = folder + QLatin1Char('/') + QLatin1String(kPackageFile);
    const QFileInfo info(target);
    if (!info.exists() && !info.isSymLink())
        return target;
    const QString resolved = info.canonicalFilePath();
    if (resolved.isEmpty() || QFileInfo(resolved).absolutePath() != folder)
        return QString();
    return target;
}

} // namespace

bool ProductKeyExists(const vplat::Registry& registry)
{
    return registry.KeyExists(QLatin1String(kProductKey));
}

TResult InstallPlugin(vplat::Registry& registry, const QString& programFolder)
{
    if (!ProductKeyExists(registry) || !ProductInstalled(registry))
        return {"st_751_is_not_install", true};
    // The plug-in finds us through this value; without it an installed
    // plug-in would not work, so that is no success.
    if (!registry.WriteString(QLatin1String(kOwnKey), QLatin1String(kBasePath),
                              programFolder + QLatin1Char('/')))
        return {"st_751_plugin_install_nok", true};
    QFile package(programFolder + QLatin1Char('/') + QLatin1String(kPackageFile));
    if (!QFileInfo(package.fileName()).isFile())
        return {"st_751_plugin_not_existed_origin", true};
    const QString folder = PluginFolder(ProductFolder(registry));
    if (folder.isEmpty() || !package.open(QIODevice::ReadOnly))
        return {"st_751_plugin_install_nok", true};
    const QString target = TargetInside(folder);
    // Written beside and renamed: a file of the same name, or a link of
    // that name, is replaced, never written through.
    if (target.isEmpty() || !vplat::WriteFileAtomically(target, package.readAll(), 0644))
        return {"st_751_plugin_install_nok", true};
    return {"st_751_plugin_install_ok", false};
}

TResult RemovePlugin(const vplat::Registry& registry)
{
    if (!ProductKeyExists(registry))
        return {"st_751_is_not_install", true};
    const QString base = ProductFolder(registry);
    const QString folder = base.isEmpty() ? QString() : PluginFolder(base);
    const QString target = folder + QLatin1Char('/') + QLatin1String(kPackageFile);
    const QFileInfo info(target);
    if (folder.isEmpty() || (!info.exists() && !info.isSymLink()))
        return {"st_751_plugin_not_existed_installed", true};
    // A link of that name goes, not what it points to.
    if (!QFile::remove(target))
        return {"st_751_plugin_remove_nok", true};
    return {"st_751_plugin_remove_ok", false};
}

} // namespace sametime
