#include "core/UnitCommonProc.h"

#include "core/Udebug.h"
#include "platform/AppPaths.h"
#include "platform/IniFile.h"
#include "platform/SecretStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

QString gAppFolder;

namespace {

const char* const kSection = "IPKTS";

struct ToneFile {
    const char* key;
    const char* file;
};

// Tested in this order; the files are fixed whatever the ini file holds.
const ToneFile kToneFiles[] = {
    {"ALARMTONE", "alarmtone.wav"},
    {"CONFIRMTONE", "confirmtone.wav"},
    {"CONFTONE", "conftone.wav"},
    {"DNDTONE", "dndtone.wav"},
    {"BUSYTONE", "busytone.wav"},
    {"DIALTONE", "dialtone.wav"},
    {"DIALWARNINGTONE", "dialwarningtone.wav"},
    {"RINGBACKTONE", "ringbacktone.wav"},
    {"ERRORTONE", "errortone.wav"},
    {"WARNINGTONE", "warningtone.wav"},
    {"QUEUETONE", "queuetone.wav"},
    {"HOLDTONE", "holdtone.wav"},
    {"MUTEDRING1", "mutedring1.wav"},
    {"MUTEDRING2", "mutedring2.wav"},
    {"NUM_1", "one.wav"},
    {"NUM_2", "two.wav"},
    {"NUM_3", "three.wav"},
    {"NUM_4", "four.wav"},
    {"NUM_5", "five.wav"},
    {"NUM_6", "six.wav"},
    {"NUM_7", "seven.wav"},
    {"NUM_8", "eight.wav"},
    {"NUM_9", "nine.wav"},
    {"NUM_0", "zero.wav"},
    {"NUM_S", "star.wav"},
    {"NUM_P", "pound.wav"},
};

struct LoginField {
    const char* key;
    qint64 offset; // of the length byte
    int room;      // characters that fit before the next field
};

const LoginField kLoginFields[] = {
    {"bUserID", 3000, 19},    {"bUserPW", 3200, 19}, {"bAutoLogin", 3400, 19},
    {"bTrayStart", 3600, 39}, {"UserID", 4000, 99},  {"UserPW", 5000, 255},
};

// Characters apart in the log-in store.
constexpr qint64 kLoginSpread = 10;

// Removes leading and trailing characters below 33 (blanks and controls).
QString TrimLow(const QString& s)
{
    qsizetype b = 0, e = s.size();
    while (b < e && s.at(b).unicode() < 33)
        ++b;
    while (e > b && s.at(e - 1).unicode() < 33)
        --e;
    return s.mid(b, e - b);
}

QString SettingsFile(const QString& key)
{
    // Exact letters: "flex" in lower case is an ordinary zaro.ini key.
    const bool flex = key.size() > 3 && key.startsWith(QLatin1String("FLEX"), Qt::CaseSensitive);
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
    return key == QLatin1String("UserPW");
}

// "Profile1" ... "Profile10": the slot number, else 0.
int ProfileSlot(const QString& key)
{
    if (!key.startsWith(QLatin1String("Profile")))
        return 0;
    const QString digits = key.mid(7);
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

// Makes the config folder private (0700).
bool EnsureConfigFolder()
{
    const QString dir = vplat::ConfigFolder();
    return vplat::MakePrivateFolder(dir) || QFileInfo(dir).isDir();
}

std::mutex gLoginStoreMutex;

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

QString ReadLoginField(const QString& path, const LoginField& f)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    const QByteArray all = file.readAll();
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

bool PutByte(int fd, qint64 at, char c)
{
    for (;;) {
        ssize_t w = ::pwrite(fd, &c, 1, static_cast<off_t>(at));
        if (w == 1)
            return true;
        if (w < 0 && errno == EINTR)
            continue;
        return false;
    }
}

bool WriteLoginField(const QString& path, const LoginField& f, const QString& value)
{
    QByteArray bytes = value.toUtf8();
    if (bytes.size() > f.room) {
        AddTrace(QString("Log-in store: value of %1 longer than its field, cut to %2 bytes")
                     .arg(QLatin1String(f.key))
                     .arg(f.room));
        bytes = CutUtf8(bytes, f.room);
    }
    const QByteArray native = QFile::encodeName(path);
    int fd = ::open(native.constData(), O_RDWR | O_CLOEXEC);
    if (fd < 0)
        return false;
    while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) {
    }
    struct stat st;
    bool ok = ::fstat(fd, &st) == 0;
    if (ok && (st.st_mode & 0777) != 0600)
        ::fchmod(fd, 0600);
    const qint64 size = ok ? static_cast<qint64>(st.st_size) : 0;
    ok = ok && PutByte(fd, f.offset, static_cast<char>(bytes.size()));
    for (int i = 1; ok && i <= bytes.size(); ++i)
        ok = PutByte(fd, f.offset + kLoginSpread * i, bytes[i - 1]);
    // The old characters behind the new length are cleared, so a shorter
    // value leaves nothing of the longer one (a password above all).
    for (int i = static_cast<int>(bytes.size()) + 1; ok && i <= f.room; ++i) {
        const qint64 at = f.offset + kLoginSpread * i;
        if (at >= size)
            break;
        ok = PutByte(fd, at, '\0');
    }
    if (ok)
        ok = ::fsync(fd) == 0;
    ::flock(fd, LOCK_UN);
    ::close(fd);
    return ok;
}

// The first remembered log-in value may create the store: empty, 0600.
bool CreateLoginStore(const QString& path)
{
    if (!EnsureConfigFolder())
        return false;
    int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return errno == EEXIST;
    ::fchmod(fd, 0600);
    ::close(fd);
    return true;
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
        value = vplat::IniReadString(file, kSection, key, QStringLiteral("NULL"));
    if (value == QLatin1String("NULL"))
        value = key == QLatin1String("COACCESSCODE") ? QStringLiteral("NULL") : QString();
    return TrimLow(value);
}

void WriteSetting(const QString& key, const QString& value)
{
    if (key.isEmpty())
        return;
    const QString file = SettingsFile(key);
    if (!vplat::IniWriteString(file, kSection, key, value))
        AddTrace(QString("Settings: cannot write %1 to %2").arg(key, file));
}

QString AccessIniValue(bool read, const QString& key, const QString& value, const QString& section)
{
    if (section == QLatin1String("LOGIN"))
        return AccessLoginStore(read, key, value);
    QString file;
    if (section == QLatin1String("OPTION_DATA"))
        file = AppFile("\\Database\\Option_data.ini");
    else if (section == QLatin1String("PROFILE"))
        file = AppFile("\\Database\\Profile.ini");
    else {
        AddTrace("Settings: unknown section " + section);
        return QString();
    }
    if (key.isEmpty())
        return QString();
    const bool profile = section == QLatin1String("PROFILE") && ProfileSlot(key) > 0;
    if (read) {
        QString v = TrimLow(vplat::IniReadString(file, section, key, QString()));
        return profile ? MapProfilePassword(v, false) : v;
    }
    const QString stored = profile ? MapProfilePassword(value, true) : value;
    if (!vplat::IniWriteString(file, section, key, stored))
        AddTrace(QString("Settings: cannot write %1 to %2").arg(key, file));
    return QString();
}

QString AccessLoginStore(bool read, const QString& key, const QString& value)
{
    const LoginField* f = FindLoginField(key);
    if (!f)
        return QString();
    const QString path = SystemFile("\\SysVer.cfg");
    std::lock_guard<std::mutex> g(gLoginStoreMutex);
    if (read) {
        if (!QFileInfo(path).isFile())
            return QString();
        const QString v = ReadLoginField(path, *f);
        if (IsPasswordKey(key) && vplat::IsProtected(v)) {
            QString plain;
            if (!vplat::UnprotectSecret(v, plain)) {
                AddTrace("Log-in store: the remembered password cannot be unprotected; read as empty");
                return QString();
            }
            return plain;
        }
        return v;
    }
    if (!QFileInfo(path).isFile() && !CreateLoginStore(path)) {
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
    if (!WriteLoginField(path, *f, stored))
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
    if (!vplat::CopyMissingResources(vplat::ShippedResourceFolder(), gAppFolder))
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
    return QStringLiteral("Profile") + QString::number(slot);
}
