/*
 * Holds the program's texts in two languages and switches between them. Loading reads the language
 * file line by line into a table of key, English text and local text, and GetText looks a key up
 * there under the current mode. Windows register a routine that rewrites their captions; a switch
 * stores the new mode, runs those routines in a fixed order, then saves the choice. Month and
 * weekday names take a separate path: they are exported to an ini file in both languages and read
 * back into fixed four-byte slots.
 */
#include "core/UnitLanguage.h"

#include "core/Services.h"
#include "core/SettingKeys.h"
#include "core/Udebug.h"
#include "core/UnitCommonProc.h"
#include "platform/IniFile.h"

#include <QFile>
#include <QStringDecoder>
#include <cstring>

std::vector<LanguageEntry> gLanguageTable;
// 1 reads the English texts, 2 the local ones; ApplyLanguage turns any other value into 1.
int gLanguageMode = 1;
// Slot 0 is a filler, so months index from 1 (JAN) to 12. Each slot holds three bytes and the
// closing zero.
char gMonthNames[13][4]
    = {"...", "JAN", "FEB", "MAR", "APR", "MAY", "JUN", "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};
char gWeekNames[8][4] = {"...", "SUN", "MON", "TUE", "WED", "THU", "FRI", "SAT"};

namespace {
// False until a Language.txt was read: then every text reads as its key, so
// the program stays usable without its language file.
bool gLanguageFileLoaded = false;

struct NamedRoutine {
    QString Window;
    CaptionRoutine Routine;
};
// The list is built on first use, so a registration made during static initialisation already
// finds it constructed.
std::vector<NamedRoutine>& Routines()
{
    static std::vector<NamedRoutine> routines;
    return routines;
}

// The order carries meaning: LoadWeekMonthNames puts entries 0 to 11 into month slots 1 to 12 and
// entries 12 to 18 into weekday slots 1 to 7, Sunday first.
const char* const kWeekMonthKeys[19]
    = {"call_month_jan", "call_month_feb", "call_month_mar", "call_month_apr", "call_month_may",
       "call_month_jun", "call_month_jul", "call_month_aug", "call_month_sep", "call_month_oct",
       "call_month_nov", "call_month_dec", "call_week_sun",  "call_week_mon",  "call_week_tue",
       "call_week_wed",  "call_week_thu",  "call_week_fri",  "call_week_sat"};

QString DecodeLine(const QByteArray& raw)
{
    // The shipped file is UTF-8; a file saved in an 8-bit code page still
    // reads, one character per byte.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString s = utf8.decode(raw);
    // The decoder works only when its result is converted to a QString, so the error flag means
    // something only after the line above.
    if (utf8.hasError())
        return QString::fromLatin1(raw);
    return s;
}

// The first entry with the key wins. An empty local text falls back to the English one. An unknown
// key gives an empty string once a file was read, and the key itself before that.
QString Lookup(const QString& key, int mode)
{
    for (const LanguageEntry& e : gLanguageTable) {
        if (e.Key == key) {
            if (mode == 2 && !e.Info.Local.isEmpty())
                return e.Info.Local;
            return e.Info.English;
        }
    }
    return gLanguageFileLoaded ? QString() : key;
}

void CopyName(char (&slot)[4], const QString& name)
{
    // The slots hold three bytes; a longer name is cut at a whole character.
    QByteArray bytes = name.toUtf8();
    int n = 0;
    while (n < bytes.size()) {
        int len = 1;
        unsigned char c = static_cast<unsigned char>(bytes[n]);
        if (c >= 0xF0)
            len = 4;
        else if (c >= 0xE0)
            len = 3;
        else if (c >= 0xC0)
            len = 2;
        // Example: "März" is M (1 byte), ä (2 bytes), r, z; M and ä fill the three bytes and r no
        // longer fits, so the slot reads "Mä". A four-byte character never fits and ends the copy.
        if (n + len > 3)
            break;
        n += len;
    }
    std::memset(slot, 0, sizeof slot);
    std::memcpy(slot, bytes.constData(), static_cast<size_t>(n));
}
} // namespace

// Reads a line such as #:"com_error" E:"Error" L:"Fehler" in one pass. A text counts only after
// its tag letter and a colon; other characters outside quotes are skipped. There is no escape, so
// a text cannot contain a double quote. On false the outputs may be partly filled.
bool ParseLanguageLine(const QString& line, QString& key, QString& english, QString& local)
{
    key.clear();
    english.clear();
    local.clear();
    QChar tag;          // the tag letter begun, or null
    bool colon = false; // its colon was met
    bool inText = false;
    QString text;
    int closings = 0;
    for (QChar c : line) {
        if (inText) {
            if (c != '"') {
                text.append(c);
                continue;
            }
            inText = false;
            ++closings;
            if (tag == '#')
                key = text;
            else if (tag == 'E')
                english = text;
            else
                local = text;
            // Taken before the tag is cleared below. The local text ends the line, so whatever
            // follows it is ignored.
            bool stop = tag == 'L';
            tag = QChar();
            colon = false;
            text.clear();
            if (stop)
                break;
            continue;
        }
        if (c == '#' || c == 'E' || c == 'L') {
            tag = c;
            colon = false;
        } else if (c == ':') {
            if (!tag.isNull())
                colon = true;
        } else if (c == '"') {
            if (!tag.isNull() && colon)
                inText = true;
        }
    }
    return closings == 3;
}

bool LoadLanguageFileFrom(const QString& path)
{
    // Emptied before the file is opened: after a failed load no old texts remain and lookups
    // return their keys.
    gLanguageTable.clear();
    gLanguageFileLoaded = false;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        AddTrace("Language file " + path + " cannot be read (" + f.errorString()
                 + "); texts show their keys");
        return false;
    }
    const QByteArray all = f.readAll();
    // Splitting comes before decoding, so one line that is not valid UTF-8 falls back to Latin-1
    // alone and the others keep their characters.
    for (QByteArray raw : all.split('\n')) {
        if (raw.endsWith('\r'))
            raw.chop(1);
        int i = 0;
        while (i < raw.size() && raw[i] == ' ')
            ++i;
        if (i >= raw.size() || raw[i] != '#')
            continue;
        LanguageEntry e;
        // A line without three closed texts is dropped without a trace, and the load still
        // succeeds.
        if (ParseLanguageLine(DecodeLine(raw), e.Key, e.Info.English, e.Info.Local))
            gLanguageTable.push_back(std::move(e));
    }
    gLanguageFileLoaded = true;
    return true;
}

bool LoadLanguageFile()
{
    return LoadLanguageFileFrom(AppFile("\\Language.txt"));
}

QString GetText(const QString& key)
{
    return Lookup(key, gLanguageMode);
}

// Ignores the current mode, which lets ExportWeekMonthNames fetch both languages in one run.
QString GetTextForMode(const QString& key, bool english)
{
    return Lookup(key, english ? 1 : 2);
}

void ShowMsg(const QString& text, const QString& caption, int kind, int buttons, bool modal, int action)
{
    QString title = caption;
    if (title.isEmpty()) {
        if (kind == 1)
            title = GetText("com_confirm");
        else if (kind == 2)
            title = GetText("com_error");
        else
            title = GetText("com_info");
    }
    if (!gPhoneWindowServices) {
        // The terminal without windows (tests, early start): the trace keeps it.
        AddTrace("Message: " + title + ": " + text);
        return;
    }
    gPhoneWindowServices->ExecuteMessageDlg(title, text, action, modal, buttons, kind);
}

const QStringList& CaptionRoutineOrder()
{
    static const QStringList order = {"TFormDialbeamMain",      "TFormNetSettingSimple",
                                      "TFormProfileSetting",    "TFormNetConnection",
                                      "TFormPasswordChange",    "TFormDialingRules",
                                      "TFormPopupSetting",      "TFormRingFileSetting",
                                      "TFormAudioSetting",      "TFormAbout",
                                      "TFormIPPhone",           "TFormFlexButtons",
                                      "TFormFlexButtonSet",     "TFormHotkeySetting",
                                      "TFormVideoFrame",        "TFormForwardSetting",
                                      "TFormLCDShortCutFriend", "TFormLeftSlider",
                                      "TFormSMSLists",          "TFormSharingMaster",
                                      "TFormToolbarWin",        "TFormPhonebookColumn",
                                      "TFormScheduleDialInput", "TFormMessageList",
                                      "TFormCallAssistance",    "TFormHookSwitchSetting",
                                      "TFormConferenceWindow",  "TFormLDAP",
                                      "TFormConnectionHelper",  "TFormConferenceRoomList"};
    return order;
}

// One routine per window class: registering again replaces the old routine and keeps its place in
// the list.
void RegisterCaptionRoutine(const QString& windowClass, CaptionRoutine routine)
{
    for (NamedRoutine& r : Routines()) {
        if (r.Window == windowClass) {
            r.Routine = std::move(routine);
            return;
        }
    }
    Routines().push_back({windowClass, std::move(routine)});
}

void UnregisterCaptionRoutine(const QString& windowClass)
{
    auto& v = Routines();
    for (auto it = v.begin(); it != v.end(); ++it) {
        if (it->Window == windowClass) {
            v.erase(it);
            return;
        }
    }
}

void ApplyLanguage(int mode)
{
    // Set before any routine runs, because GetText reads the mode and the captions would otherwise
    // come out in the old language.
    gLanguageMode = mode == 2 ? 2 : 1;
    const QStringList& order = CaptionRoutineOrder();
    // Copy: a routine may register or unregister while we walk.
    std::vector<NamedRoutine> routines = Routines();
    for (const QString& name : order) {
        for (const NamedRoutine& r : routines) {
            if (r.Window == name && r.Routine)
                r.Routine();
        }
    }
    // Windows outside the fixed order (added later) come last, in the order
    // they registered.
    for (const NamedRoutine& r : routines) {
        if (!order.contains(r.Window) && r.Routine)
            r.Routine();
    }
}

// Repainting, saving and clearing the name cache happen only on a real change, but the menu's
// check marks are set each time. Returns the mode in force, 1 or 2.
int SwitchLanguage(int mode)
{
    mode = mode == 2 ? 2 : 1;
    if (mode != gLanguageMode) {
        ApplyLanguage(mode);
        AccessIniValue(false, optiondata::Language, mode == 1 ? "ENG" : "LOCAL", settings::kOptionData);
        ClearCallerNameCache();
    }
    if (gPhoneWindowServices)
        gPhoneWindowServices->SetLanguageCheckMarks(mode);
    return mode;
}

// A missing setting or "ENG" means English, any other value local; the result is written back, so
// the setting then holds ENG or LOCAL. The mode is only returned, not applied.
int ReadStartupLanguageMode()
{
    QString v = AccessIniValue(true, optiondata::Language, QString(), settings::kOptionData);
    int mode = (v == "ENG" || v.isEmpty()) ? 1 : 2;
    AccessIniValue(false, optiondata::Language, mode == 1 ? "ENG" : "LOCAL", settings::kOptionData);
    return mode;
}

void ExportWeekMonthNames(const QString& version, const QString& fileName)
{
    // One write for all 39 values: this runs at every start.
    QList<QPair<QString, QString>> values;
    values.append({"version", version});
    for (const char* key : kWeekMonthKeys) {
        QString k = QString::fromLatin1(key);
        values.append({k + "_eng", GetTextForMode(k, true)});
        values.append({k + "_local", GetTextForMode(k, false)});
    }
    vplat::IniWriteStrings(fileName, "WEEKMONTH", values); // a failure is not reported
}

void LoadWeekMonthNames(bool english)
{
    const QString file = AppFile("\\weekmonth.ini");
    const QString suffix = english ? "_eng" : "_local";
    for (int i = 0; i < 19; ++i) {
        QString v = vplat::IniReadString(file, "WEEKMONTH", QString::fromLatin1(kWeekMonthKeys[i]) + suffix,
                                         QString());
        // A name missing from the file leaves its slot as it was, at first the built-in English
        // one.
        if (v.isEmpty())
            continue;
        // Example: i = 11 fills month slot 12, i = 12 weekday slot 1 and i = 18 weekday slot 7.
        if (i < 12)
            CopyName(gMonthNames[i + 1], v);
        else
            CopyName(gWeekNames[i - 12 + 1], v);
    }
}
