// The registry as a key file: "registry.keys" in the configuration folder
// (ConfigFolder()). Machine-wide keys become the user's here: a leading
// "HKEY_LOCAL_MACHINE\", "HKEY_CURRENT_USER\" (or "HKLM\", "HKCU\") and a
// leading "\" are dropped from a key path, so "\SOFTWARE\Vocantra" and
// "HKEY_CURRENT_USER\SOFTWARE\Vocantra" are one key.
//
// File format (UTF-8 text, one item a line):
//     [SOFTWARE\Vocantra]                key path, "\" between the names
//     "BasePath"="/home/me/vocantra/"    a string value
//     "Layout"=hex:00,1f,ff              a binary value, bytes in hex
//     @="text"                           the key's default (unnamed) value
// Names and strings are in double quotes with "\\", "\"", "\n", "\r", "\t"
// and "\xHH" (other control characters) as escapes. Key paths and value
// names are compared without regard to letter case; the first match wins.
// Lines that are none of these (comments starting with ";", blank lines,
// anything unreadable) are kept as they are. A key exists when it or one of
// its subkeys has a line.
//
// Every call reads the file anew; writes replace it atomically under the
// ini layer's lock (WriteFileAtomically), a new file with mode 0600 and the
// folder made 0700 when missing. No function throws.
#pragma once
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <vector>

namespace vplat {

struct RegistryValue {
    QString name;
    bool binary = false;
    QString text;     // a string value
    QByteArray bytes; // a binary value
};

class Registry {
public:
    // The user's key file; tests pass their own.
    explicit Registry(const QString& file = DefaultFile());
    static QString DefaultFile();
    QString File() const { return m_file; }

    bool KeyExists(const QString& key) const;
    // False when the key or value is missing or of the other kind.
    bool ReadString(const QString& key, const QString& name, QString& value) const;
    bool ReadBinary(const QString& key, const QString& name, QByteArray& value) const;
    std::vector<RegistryValue> Values(const QString& key) const;

    // Writes create the key. False when the file cannot be written or the
    // key path is empty or holds a line break.
    bool WriteString(const QString& key, const QString& name, const QString& value);
    bool WriteBinary(const QString& key, const QString& name, const QByteArray& value);
    bool DeleteValue(const QString& key, const QString& name);
    // The key with its values and subkeys.
    bool DeleteKey(const QString& key);
    // DeleteKey and then these values written under the key, in one write.
    bool ReplaceKey(const QString& key, const std::vector<RegistryValue>& values);

private:
    bool ReplaceOrAdd(const QString& key, const RegistryValue& value);
    QString m_file;
};

// Grid layouts: what the user changes in a grid (which columns are shown,
// their order and widths), stored under a key named by the grid's storage
// name ("PB_OPT1", "REC_OPT1"): one value per column, named by the column,
// "position,shown,width" (shown 1 or 0).
struct GridColumnState {
    QString name;
    int position = 0;
    bool visible = true;
    int width = 0;
};

// Deletes the key and writes the columns anew.
bool StoreGridLayout(Registry& registry, const QString& storageName,
                     const std::vector<GridColumnState>& columns);
// The stored columns by position; false when the key is missing (the
// designed layout then stays). Unreadable entries are left out.
bool RestoreGridLayout(const Registry& registry, const QString& storageName,
                       std::vector<GridColumnState>& columns);

} // namespace vplat
