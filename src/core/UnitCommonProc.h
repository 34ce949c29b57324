// Settings store: the PBX-interface settings (zaro.ini / flex.ini, section
// "IPKTS"), the user options and profiles (Option_data.ini, Profile.ini) and
// the log-in store (SysVer.cfg in the config folder). One value per call, no
// cache: every call opens the file anew.
#pragma once
#include <QHash>
#include <QString>

// The text without its leading and trailing characters below 33 (blanks
// and control characters).
QString TrimLowChars(const QString& text);

// The program folder (the user's data folder on Linux), no trailing slash.
extern QString gAppFolder;

// The program folder as the program finds it (see platform/AppPaths.h).
QString GetAppFolder();

// gAppFolder + a fixed Windows-style name ("\Database\Profile.ini") as a
// real path below the program folder. Sets gAppFolder first when empty.
QString AppFile(const QString& windowsName);

// The config folder + a fixed name ("\SysVer.cfg").
QString SystemFile(const QString& windowsName);

// Existence test of the settings store; never changes the current folder.
// Returns the file's name (without its folder) when it exists, else "".
QString FileExistsInFolder(const QString& fullPath);

// PBX-interface and flex settings ("IPKTS"). The tone keys read fixed files
// under "\Sound\"; a missing key or "NULL" reads as empty, except
// "COACCESSCODE", which reads "NULL". A write that fails is traced.
QString ReadSetting(const QString& key);
void WriteSetting(const QString& key, const QString& value);

// read true: returns the value of key in section ("OPTION_DATA", "PROFILE",
// "LOGIN"); read false: stores value and returns "". The password field of
// "Profile1" ... "Profile10" is stored protected (platform/SecretStore.h) and
// read back plain; a plain password stored earlier reads as it is. Callers
// may also hand over a password they protected themselves: it is not
// protected twice. As in the log-in store, an empty password never replaces
// a protected one that cannot be read now. A write that fails is traced.
QString AccessIniValue(bool read, const QString& key, const QString& value, const QString& section);
// The windows' own options: AccessIniValue on "OPTION_DATA".
QString ReadOption(const char* key);
void WriteOption(const char* key, const QString& value);

// The log-in store (six values at fixed offsets of SysVer.cfg, mode 0600).
// "UserPW" is stored protected and read back plain. Missing store: reads
// are empty; the first write creates it empty (0600). A value longer than its
// field is cut to the field; a shorter value clears the rest of its field.
// Each write replaces the whole file atomically (a crash leaves every field
// old or new). A protected password that no key we hold opens (the key file
// is missing or damaged) reads as empty, says so once per run, and is not
// overwritten by an empty password, so it comes back with its key.
QString AccessLoginStore(bool read, const QString& key, const QString& value);

// First start: sets gAppFolder, creates the data folder with its "Database"
// and "Recording" folders, copies the shipped resources in where missing and
// creates the config folder (mode 0700).
void InitProgramFolders();

// One log-in profile (the value of "Profile1" ... "Profile10" in section
// "PROFILE"): fields joined by "#" in this order.
struct TProfileValue {
    QString Name;
    QString Mode;     // "LOCAL" or "REMOTE"
    QString SystemIP; // dotted address of the PBX interface module
    QString UserID;
    QString Password;
};

// Splits a profile value; a value of three fields gives an empty user ID and
// password. False when it holds fewer than three fields (a free slot).
bool SplitProfileValue(const QString& value, TProfileValue& profile);
// The five-field text of a profile.
QString JoinProfileValue(const TProfileValue& profile);

// The profile key of slot 1 ... 10 ("Profile3").
QString ProfileKey(int slot);

// The caller-name look-up's cache: number -> name shown, and the number the
// call display looked up last with the name found for it. UI thread.
extern QHash<QString, QString> gNameCache;
extern QString gLastLookupNumber;
extern QString gLastLookupName;
// Empties the cache (a contact or favourite changed, a phonebook was opened
// or imported, the language was switched: cached names may be stale).
void ClearCallerNameCache();

// ---- Common services of the windows (UnitCommonProcServices.cpp) ----

class QWidget;
class QDate;
class QDateTime;

// Docking of the child windows: a window dropped within 45 pixels
// (inclusive) snaps below another visible docked window (its top-left
// corner to that window's bottom-left corner) or to its right (to its
// top-right corner); each window takes at most one follower below and one
// to its right, and followers move with their leader while
// gMoveChildWindows is on. Two chains of 4 slots, numbered 1 to 4: below
// (vertical) and to the right (horizontal). A link that would make a
// window follow one of its own followers, in either chain, is refused, so
// moving the followers always ends. UI thread.
constexpr int kDockSlots = 4;
constexpr int kDockSnapDistance = 45;
struct TDockSlot {
    QWidget* Window = nullptr;
    bool HasFollower = false;
    QWidget* Follower = nullptr;
    bool HasLeader = false;
    QWidget* Leader = nullptr;
};
// Slots 1..4 (index 0 unused).
extern TDockSlot gDockChainV[kDockSlots + 1];
extern TDockSlot gDockChainH[kDockSlots + 1];

// The before-log-in page of the main window: both chains emptied, the main
// window in slot 1 of each.
void ResetDockChains(QWidget* mainWindow);
// The window's slot 1..4 in a chain, 0 when it has none.
int DockSlotOf(QWidget* window, bool vertical);
// The window's follower in a chain, or nullptr.
QWidget* DockFollowerOf(QWidget* window, bool vertical);
// A leader to snap below / to the right of: left and top become the snapped
// position. False, nothing changed, when none is near.
bool FindSnapBelow(QWidget* window, QWidget*& leader, int& left, int& top);
bool FindSnapRight(QWidget* window, QWidget*& leader, int& left, int& top);
// The window is a leader, direct or further up, of the window in the slot.
bool IsDockLeaderOf(int slot, QWidget* window, bool vertical);
// A window moved (dragged by its title, or shown) to left, top: snapped and
// linked, or unlinked and moved as it is. Nothing while it is hidden.
void DockWindowOnMove(QWidget* window, int left, int top);
// The followers of a window after it moved (only while gMoveChildWindows).
void MoveDockedWindows(QWidget* window);
// Every link of a closed window, in both chains; it keeps its slots.
void UndockWindow(QWidget* window);

// Dates.
QDateTime MakeDateTime(int year, int month, int day, int hour, int minute, int second, int millisecond);
bool IsLeapYear(const QDate& date);
int DaysInMonth(const QDate& date);

// "*" becomes "."; "\", "/", ":", "?", the double quote, "<", ">" and "|"
// become "_".
QString SanitizeFileName(const QString& text);
// The file's name in the current folder (the bare name), else in its own
// folder (the full path); empty when in neither.
QString SearchFilePath(const QString& path);
// The clipboard's plain text, empty when it holds none.
QString GetClipboardText();
// Only digits, "#" and "*" ("." becomes "*").
QString CleanDialString(const QString& text);

// A spoken comment from the microphone is being recorded.
extern bool gCommentRecording;
// start: records a spoken comment; stop: finishes it and, with attach,
// puts it in front of the recording at the full path target.
void SetCommentRecording(bool start, const QString& target, bool attach);
