#include "core/UnitCommonProc.h"

#include "core/SettingKeys.h"
#include "core/Udebug.h"
#include "core/UnitLanguage.h"
#include "platform/AppPaths.h"
#include "platform/IniFile.h"
#include "platform/SecretStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <sys/stat.h>

QString gAppFolder;
QHash<QString, QString> gNameCache;
QString gLastLookupNumber;
QString gLastLookupName;

QString TrimLowChars(const QString& s)
{
    qsizetype b = 0, e = s.size();
    while (b < e && s.at(b).unicode() < 33)
        ++b;
    while (e > b && s.at(e - 1).unicode() < 33)
        --e;
    return s.mid(b, e - b);
}

namespace {

struct ToneFile {
    const char* key;
    const char* file;
};

// Tested in this order; the files are fixed whatever the ini file holds.
const ToneFile kToneFiles[] = {
#define VOCANTRA_TONE_FILE(key, file) {ipkts::key, file},
    VOCANTRA_TONE_KEYS(VOCANTRA_TONE_FILE)
#undef VOCANTRA_TONE_FILE
};

struct LoginField {
    const char* key;
    qint64 offset; // of the length byte
    int room;      // characters that fit before the next field
};

const LoginField kLoginFields[] = {
    {loginstore::bUserID, 3000, 19},    {loginstore::bUserPW, 3200, 19}, {loginstore::bAutoLogin, 3400, 19},
    {loginstore::bTrayStart, 3600, 39}, {loginstore::UserID, 4000, 99},  {loginstore::UserPW, 5000, 255},
};

// Characters apart in the log-in store.
constexpr qint64 kLoginSpread = 10;

QString SettingsFile(const QString& key)
{
    // Exact letters: "flex" in lower case is an ordinary zaro.ini key.
    const bool flex = key.size() > 3 && key.startsWith(QLatin1String(ipkts::kFlexPrefix), Qt::CaseSensitive);
    return AppFile(flex ? "\\flex.ini" : "\\zaro.ini");
}

const LoginField* FindLoginField(const QString& key)
{
    for (const LoginField& f : kLoginFields)
        if (key == QLatin1String(f.key))
            return &f;
    return nullptr;
}

bool IsPasswordKey(const QString& key)
{
    return key == QLatin1String(loginstore::UserPW);
}

// "Profile1" ... "Profile10": the slot number, else 0.
int ProfileSlot(const QString& key)
{
    const QLatin1String prefix(profiles::Profile);
    if (!key.startsWith(prefix))
        return 0;
    const QString digits = key.mid(prefix.size());
    if (digits.isEmpty() || digits.size() > 2 || digits.startsWith('0'))
        return 0;
    bool ok = false;
    const int n = digits.toInt(&ok);
    return ok && n >= 1 && n <= 10 ? n : 0;
}

// The password field of a stored profile value protected or unprotected;
// the other fields are kept as they are.
QString MapProfilePassword(const QString& value, bool protect)
{
    QStringList fields = value.split('#');
    if (fields.size() < 5)
        return value;
    // A '#' inside the password leaves extra fields: they all belong to it.
    QString pw = fields.mid(4).join('#');
    fields = fields.mid(0, 4);
    if (protect) {
        // The profile window may hand over a value it protected itself.
        if (!pw.isEmpty() && !vplat::IsProtected(pw))
            pw = vplat::ProtectSecret(pw);
    } else if (vplat::IsProtected(pw)) {
        QString plain;
        if (!vplat::UnprotectSecret(pw, plain)) {
            AddTrace("Profile password cannot be unprotected (key lost?); read as empty");
            plain.clear();
        }
        pw = plain;
    }
    fields << pw;
    return fields.join('#');
}

// A stored protected value that no key we hold opens: the key is missing
// or damaged. Such a value is kept rather than overwritten by an empty one,
// so that the password comes back when the key does.
bool UnreadableSecret(const QString& stored)
{
    QString plain;
    return vplat::IsProtected(stored) && !vplat::UnprotectSecret(stored, plain);
}

// A profile written with an empty password over one whose protected
// password cannot be read now keeps the protected one (see UnreadableSecret).
QString KeepUnreadableProfilePassword(const QString& value, const QString& before)
{
    TProfileValue next;
    TProfileValue old;
    if (!SplitProfileValue(value, next) || !next.Password.isEmpty() || !SplitProfileValue(before, old)
        || !UnreadableSecret(old.Password))
        return value;
    AddTrace("Profile password cannot be read now; kept instead of emptied");
    next.Password = old.Password;
    return JoinProfileValue(next);
}

// Makes the config folder private (0700).
bool EnsureConfigFolder()
{
    const QString dir = vplat::ConfigFolder();
    return vplat::MakePrivateFolder(dir) || QFileInfo(dir).isDir();
}

// Set once the user has been told that the remembered password cannot be
// read; a read that succeeds again clears it.
bool gToldUnreadablePassword = false;

// The remembered password could not be opened: the log-in page comes up
// without it, and the user is told once why.
void NoteUnreadablePassword()
{
    AddTrace("Log-in store: the remembered password cannot be unprotected (key missing or damaged); read as "
             "empty and kept");
    if (gToldUnreadablePassword)
        return;
    gToldUnreadablePassword = true;
    ShowMsg(GetText("login_saved_pw_unreadable"), QString(), 0);
}

// Cuts utf8 to at most room bytes without splitting a character.
QByteArray CutUtf8(const QByteArray& utf8, int room)
{
    if (utf8.size() <= room)
        return utf8;
    int n = room;
    while (n > 0 && (static_cast<unsigned char>(utf8[n]) & 0xC0) == 0x80)
        --n;
    return utf8.left(n);
}

// One field of the log-in store's bytes: its length byte, then the
// characters ten bytes apart; a byte past the end ends the value.
QString LoginFieldValue(const QByteArray& all, const LoginField& f)
{
    if (f.offset >= all.size())
        return QString();
    // A length beyond the field's room would read the next fields: capped.
    const int len = std::min<int>(static_cast<unsigned char>(all[f.offset]), f.room);
    QByteArray bytes;
    for (int i = 1; i <= len; ++i) {
        const qint64 at = f.offset + kLoginSpread * i;
        if (at >= all.size())
            break;
        bytes += all[at];
    }
    return QString::fromUtf8(bytes);
}

QString ReadLoginField(const QString& path, const LoginField& f)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return LoginFieldValue(file.readAll(), f);
}

// Puts one field into the store's bytes, extending them with zero bytes
// where a position lies beyond their end. The old characters behind the
// new length are cleared (within the file), so a shorter value leaves
// nothing of a longer one (a password above all). Every other byte stays.
void PutLoginField(QByteArray& all, const LoginField& f, const QByteArray& bytes)
{
    const qint64 oldSize = all.size();
    auto put = [&all](qint64 at, char c) {
        if (at >= all.size())
            all.append(QByteArray(at - all.size() + 1, '\0'));
        all[at] = c;
    };
    put(f.offset, static_cast<char>(bytes.size()));
    for (int i = 1; i <= bytes.size(); ++i)
        put(f.offset + kLoginSpread * i, bytes[i - 1]);
    for (int i = static_cast<int>(bytes.size()) + 1; i <= f.room; ++i) {
        const qint64 at = f.offset + kLoginSpread * i;
        if (at >= oldSize)
            break;
        all[at] = '\0';
    }
}

// The whole store is written anew beside the old one and renamed over it,
// so a crash at any moment leaves every field old or new, never half.
bool WriteLoginField(const QString& path, const LoginField& f, const QString& value, bool keepUnreadable)
{
    QByteArray bytes = value.toUtf8();
    if (bytes.size() > f.room) {
        AddTrace(QString("Log-in store: value of %1 longer than its field, cut to %2 bytes")
                     .arg(QLatin1String(f.key))
                     .arg(f.room));
        bytes = CutUtf8(bytes, f.room);
    }
    // An existing store is ours and private; the replacement keeps the mode.
    const QByteArray native = QFile::encodeName(path);
    struct stat st;
    if (::stat(native.constData(), &st) == 0 && (st.st_mode & 0777) != 0600)
        ::chmod(native.constData(), 0600);
    bool kept = false;
    const bool ok = vplat::ModifyFileAtomically(
        path,
        [&](QByteArray& all) {
            if (keepUnreadable && bytes.isEmpty() && UnreadableSecret(LoginFieldValue(all, f))) {
                kept = true;
                return false;
            }
            PutLoginField(all, f, bytes);
            return true;
        },
        0600);
    if (kept)
        AddTrace("Log-in store: the remembered password cannot be read now; kept instead of emptied");
    return ok || kept;
}

} // namespace

QString GetAppFolder()
{
    return vplat::DataFolder();
}

QString AppFile(const QString& windowsName)
{
    if (gAppFolder.isEmpty())
        gAppFolder = GetAppFolder();
    return vplat::ProgramPath(gAppFolder, windowsName);
}

QString SystemFile(const QString& windowsName)
{
    return vplat::ProgramPath(vplat::ConfigFolder(), windowsName);
}

QString FileExistsInFolder(const QString& fullPath)
{
    if (fullPath.isEmpty())
        return QString();
    const QFileInfo fi(fullPath);
    return fi.isFile() ? fi.fileName() : QString();
}

QString ReadSetting(const QString& key)
{
    if (key.isEmpty())
        return QString();
    if (gAppFolder.isEmpty())
        gAppFolder = GetAppFolder();
    for (const ToneFile& t : kToneFiles)
        if (key == QLatin1String(t.key))
            return AppFile(QStringLiteral("\\Sound\\") + QLatin1String(t.file));

    const QString file = SettingsFile(key);
    QString value;
    if (FileExistsInFolder(file).isEmpty())
        value = QStringLiteral("NULL"); // missing file: every key is missing
    else
        value = vplat::IniReadString(file, settings::kIpkts, key, QStringLiteral("NULL"));
    if (value == QLatin1String("NULL"))
        value = key == QLatin1String(ipkts::COACCESSCODE) ? QStringLiteral("NULL") : QString();
    return TrimLowChars(value);
}

void WriteSetting(const QString& key, const QString& value)
{
    if (key.isEmpty())
        return;
    const QString file = SettingsFile(key);
    if (!vplat::IniWriteString(file, settings::kIpkts, key, value))
        AddTrace(QString("Settings: cannot write %1 to %2").arg(key, file));
}

QString AccessIniValue(bool read, const QString& key, const QString& value, const QString& section)
{
    if (section == QLatin1String(settings::kLogin))
        return AccessLoginStore(read, key, value);
    QString file;
    if (section == QLatin1String(settings::kOptionData))
        file = AppFile("\\Database\\Option_data.ini");
    else if (section == QLatin1String(settings::kProfile))
        file = AppFile("\\Database\\Profile.ini");
    else {
        AddTrace("Settings: unknown section " + section);
        return QString();
    }
    if (key.isEmpty())
        return QString();
    const bool profile = section == QLatin1String(settings::kProfile) && ProfileSlot(key) > 0;
    if (read) {
        QString v = TrimLowChars(vplat::IniReadString(file, section, key, QString()));
        return profile ? MapProfilePassword(v, false) : v;
    }
    QString stored = profile ? MapProfilePassword(value, true) : value;
    if (profile)
        stored = KeepUnreadableProfilePassword(stored, vplat::IniReadString(file, section, key, QString()));
    if (!vplat::IniWriteString(file, section, key, stored))
        AddTrace(QString("Settings: cannot write %1 to %2").arg(key, file));
    return QString();
}

QString ReadOption(const char* key)
{
    return AccessIniValue(true, QString::fromLatin1(key), QString(), QStringLiteral("OPTION_DATA"));
}

void WriteOption(const char* key, const QString& value)
{
    AccessIniValue(false, QString::fromLatin1(key), value, QStringLiteral("OPTION_DATA"));
}

QString AccessLoginStore(bool read, const QString& key, const QString& value)
{
    const LoginField* f = FindLoginField(key);
    if (!f)
        return QString();
    const QString path = SystemFile("\\SysVer.cfg");
    if (read) {
        if (!QFileInfo(path).isFile())
            return QString();
        const QString v = ReadLoginField(path, *f);
        if (IsPasswordKey(key) && vplat::IsProtected(v)) {
            QString plain;
            if (!vplat::UnprotectSecret(v, plain)) {
                NoteUnreadablePassword();
                return QString();
            }
            gToldUnreadablePassword = false;
            return plain;
        }
        return v;
    }
    if (!EnsureConfigFolder()) {
        AddTrace("Log-in store: cannot create " + path);
        return QString();
    }
    QString stored = value;
    if (IsPasswordKey(key) && !value.isEmpty()) {
        stored = vplat::ProtectSecret(value);
        if (stored.toUtf8().size() > f->room) {
            // A cut protected value could never be opened again.
            AddTrace("Log-in store: the password is too long to remember; not stored");
            stored.clear();
        }
    }
    if (!WriteLoginField(path, *f, stored, IsPasswordKey(key)))
        AddTrace("Log-in store: cannot write " + key + " to " + path);
    return QString();
}

void InitProgramFolders()
{
    gAppFolder = GetAppFolder();
    // Private: recordings and datasets are the user's calls and contacts.
    for (const QString& sub : {QString(), QStringLiteral("/Database"), QStringLiteral("/Recording")})
        if (!vplat::MakePrivateFolder(gAppFolder + sub))
            AddTrace("Start: cannot create folder " + gAppFolder + sub);
    for (const QString& shipped : vplat::ShippedResourceFolders())
        if (!vplat::CopyMissingResources(shipped, gAppFolder))
            AddTrace("Start: the shipped resources could not all be copied to " + gAppFolder);
    if (!EnsureConfigFolder())
        AddTrace("Start: cannot create folder " + vplat::ConfigFolder());
    // What writes killed by an earlier run left behind.
    for (const QString& dir : {gAppFolder, gAppFolder + "/Database", vplat::ConfigFolder()})
        vplat::RemoveLeftoverTemporaries(dir);
}

bool SplitProfileValue(const QString& value, TProfileValue& profile)
{
    profile = TProfileValue();
    const QStringList fields = value.split('#');
    if (value.isEmpty() || fields.size() < 3)
        return false;
    profile.Name = fields[0];
    profile.Mode = fields[1];
    profile.SystemIP = fields[2];
    if (fields.size() > 3)
        profile.UserID = fields[3];
    if (fields.size() > 4)
        profile.Password = fields.mid(4).join('#');
    return true;
}

QString JoinProfileValue(const TProfileValue& p)
{
    return QStringList{p.Name, p.Mode, p.SystemIP, p.UserID, p.Password}.join('#');
}

QString ProfileKey(int slot)
{
    return QLatin1String(profiles::Profile) + QString::number(slot);
}

void ClearCallerNameCache()
{
    gNameCache.clear();
    gLastLookupNumber.clear();
    gLastLookupName.clear();
}
