// Language texts: the table loaded from Language.txt, GetText, ShowMsg,
// ApplyLanguage with the caption routine of every window, the language
// switch, and the month and weekday names of weekmonth.ini.
#pragma once
#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

class TLanguageInfo {
public:
    QString English;
    QString Local;
};

struct LanguageEntry {
    QString Key;
    TLanguageInfo Info;
};

// Items in file order; a repeated key is kept, only its first is found.
extern std::vector<LanguageEntry> gLanguageTable;
// 1 English, 2 local.
extern int gLanguageMode;

// The LCD's month (0..12) and weekday (0..7) name slots: 3 bytes and a NUL.
extern char gMonthNames[13][4];
extern char gWeekNames[8][4];

// Reads one Language.txt line by the entry rules; true when it counts.
bool ParseLanguageLine(const QString& line, QString& key, QString& english, QString& local);

// Fills gLanguageTable from gAppFolder + "\Language.txt". A missing or
// unreadable file leaves the table empty (every text then reads as its key)
// and says why in the trace; returns false then.
bool LoadLanguageFile();
bool LoadLanguageFileFrom(const QString& path);

QString GetText(const QString& key);
QString GetTextForMode(const QString& key, bool english);

// Shows the program's message box: kind 0 information, 1 confirmation,
// 2 error; buttons 0 OK, 1 or 2 two buttons; modal waits; action 1 makes OK
// open the fixed-line SMS receive page. No result.
void ShowMsg(const QString& text, const QString& caption = QString(), int kind = 0, int buttons = 0,
             bool modal = false, int action = 0);

// Caption routines of the windows, called by ApplyLanguage in a fixed
// order by window class name (the main window's "TFormDialbeamMain" first).
// A window registers its routine when it is created; one per name.
using CaptionRoutine = std::function<void()>;
void RegisterCaptionRoutine(const QString& windowClass, CaptionRoutine routine);
void UnregisterCaptionRoutine(const QString& windowClass);
// The fixed order in which ApplyLanguage calls the routines.
const QStringList& CaptionRoutineOrder();

// Sets gLanguageMode and runs every registered caption routine in order.
void ApplyLanguage(int mode);

// The English / local menu items: a switch to the current mode only sets
// the check marks (the phone window's service); otherwise applies the
// language, writes "Language" and clears the caller-name cache. Returns the
// mode.
int SwitchLanguage(int mode);

// The start-up rule: reads "Language", writes "ENG" or "LOCAL" back and
// returns 1 or 2.
int ReadStartupLanguageMode();

void ExportWeekMonthNames(const QString& version, const QString& fileName);
void LoadWeekMonthNames(bool english);
