// What every phonebook import and export shares: the import rule that
// merges an incoming contact into the phonebook, the runs that copy
// contacts one by one from the event loop while the progress window shows
// them, the import options read back at log-in, the phonebook's dated
// backups and the file dialogs.
//
// Runs. An importer or exporter checks its file, then hands a run to the
// runner. The runner steps it from the event loop (a few records per turn,
// so the window repaints and its Cancel takes effect between records) and
// drives the progress window: after each record the Cancel flag is tested,
// the window shown when hidden, the count, the name and the bar set; at the
// end the bar goes to 100 and the window closes. One run owns the window at
// a time: a run handed over while another goes on (a drop, the log-in
// sync) waits for it.
//
// UI thread only.
#pragma once
#include "contacts/ContactTables.h"

#include <QDateTime>
#include <QHash>
#include <QLocale>
#include <QObject>
#include <QPointer>
#include <QString>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

class QTimer;

// The option values of the import sources ("LastImport").
inline constexpr const char* kImportOutlook = "OUTLOOK";
inline constexpr const char* kImportAct = "ACT";
inline constexpr const char* kImportGoldMine = "GOLDMINE";
inline constexpr const char* kImportExcel = "EXCEL";

// Writes "LastImport" and "LastImportPath" of section "OPTION_DATA".
void WriteLastImport(const char* source, const QString& path);

// ---- The import rule ----------------------------------------------------

// Merges incoming contacts into the phonebook: the first row (table order,
// every row) whose NAME and MAIN_NUM equal the incoming ones without regard
// to letter case is edited, else a new row goes to the top with an empty
// IMG_PATH. The name's apostrophes become blanks first. An edited row keeps
// IMG_PATH, and OFFICE_TEL2 unless the source brings it; RELATED_WND
// becomes 0 and the five dial-digit columns are computed again. The lookup
// is a hash of the rows kept current by the table's notifications, so a
// run costs one probe per contact whatever the phonebook's size.
class TImportMerger : public QObject {
public:
    explicit TImportMerger(vplat::Dataset* phonebook);
    // False when the write failed (traced); the phonebook is unchanged then.
    bool Merge(DETAIL_INFO incoming, bool bringsOfficeTel2);
    // The row Merge would edit; kNoBookmark for none.
    vplat::Bookmark Match(const QString& name, const QString& mainNumber) const;

private:
    QString KeyOf(const QString& name, const QString& mainNumber) const;
    QString KeyOfRow(vplat::Bookmark b) const;
    void Note(vplat::Bookmark b);

    vplat::Dataset* m_ds;
    int m_name;
    int m_main;
    QHash<QString, std::vector<vplat::Bookmark>> m_rows;
};

// Holds the phonebook grid's repaint during an import (one redraw at the end).
void FreezePhonebookGrid(bool frozen);

// Every contact of the phonebook, whatever its search shows, in table order.
std::vector<DETAIL_INFO> CopyPhonebook(const vplat::Dataset& phonebook);

// The phonebook's columns from NAME to MEMO in table order (EMAIL_ADDR
// before OFFICE_ADDR): the contact's member and the grid caption's key.
struct TContactColumn {
    const char* Field;
    QString DETAIL_INFO::*Member;
    const char* CaptionKey;
};
extern const TContactColumn kContactColumns[13];

// ---- Runs -----------------------------------------------------------------

// What a record's step asks of the runner.
enum class TStep {
    Next, // go on with the next record
    Stop, // the source ends here (its own end marker): a normal end
    Fail  // a failure: the run ends
};

class TExchangeRun {
public:
    virtual ~TExchangeRun() = default;
    // True for an import (the import animation).
    virtual bool IsImport() const = 0;
    // Opens what the run needs and gives the record count; false when the
    // run cannot start (Finish still runs, with failed set).
    virtual bool Begin(int& total) = 0;
    // Copies record i (from 1) and gives its name for the window.
    virtual TStep Step(int i, QString& name) = 0;
    // After the last record, a stop or a failure; the progress window is
    // still up (it closes right after).
    virtual void Finish(bool cancelled, bool failed) = 0;
};

class TFormProcessing;

class TExchangeRunner : public QObject {
public:
    static TExchangeRunner& Instance();

    // Starts the run, or queues it behind the one going on. done runs after
    // the run has ended.
    void Submit(std::unique_ptr<TExchangeRun> run, std::function<void()> done = {});
    bool Busy() const { return m_current != nullptr || !m_queue.empty(); }
    // Runs fn once no run is left (at once when none runs).
    void WhenIdle(std::function<void()> fn);
    // Records copied per turn of the event loop (tests set 1 to stop a run
    // at a known record).
    void SetRecordsPerTurn(int n) { m_perTurn = n > 0 ? n : 1; }
    int RecordsPerTurn() const { return m_perTurn; }

private:
    TExchangeRunner();
    struct Pending {
        std::unique_ptr<TExchangeRun> run;
        std::function<void()> done;
    };
    void StartNext();
    void Turn();
    void End(bool failed);
    void RunIdle();

    std::deque<Pending> m_queue;
    std::unique_ptr<TExchangeRun> m_current;
    std::function<void()> m_done;
    std::vector<std::function<void()>> m_idle;
    int m_total = 0;
    int m_index = 0;
    int m_perTurn = 64;
    QTimer* m_timer = nullptr;
};

// Pumps the event loop until no run is left (tests, and the program's exit).
void WaitForExchangeRuns();

// ---- Backups and reserved names -------------------------------------------

// The date and time as the system writes them: short date, long time.
QString BackupStamp(const QDateTime& when, const QLocale& locale = QLocale::system());
// "<folder>/PhoneBook_" + stamp + ".cds", with " (2)", " (3)"... before
// ".cds" when that file exists already.
QString BackupFileName(const QString& databaseFolder, const QString& stamp);

// The dataset files in "\Database\" that Open (withPhonebook false) or
// Save As (true) refuse.
QStringList ReservedDatasetFiles(bool withPhonebook);
// path names one of them: compared after "..", links and letter case.
bool IsReservedDatasetFile(const QString& path, bool withPhonebook);

// ---- File dialogs ---------------------------------------------------------

// Blanks and control characters (every code up to 32) at both ends removed.
QString TrimmedText(const QString& s);
// The file a database import or export works on: path, or when it is empty
// the one the open dialog gives (filter); empty when cancelled or when no
// such file exists.
QString ChosenExistingFile(const QString& path, const QString& filter);

// Asks for a file: an existing one (save false) or a name to write; the
// filter in the dialog's "Text (*.x)|*.x" form. Empty when cancelled.
using TExchangeFileChooser
    = std::function<QString(bool save, const QString& folder, const QString& filter, const QString& suffix)>;
QString ChooseExchangeFile(bool save, const QString& folder, const QString& filter,
                           const QString& suffix = QString());
// Tests answer the dialogs; an empty function restores the real ones.
void SetExchangeFileChooser(TExchangeFileChooser chooser);
// "Text (*.x)|*.x|Other (*.y)|*.y" as the dialog's list of filters.
QString DialogFilter(const QString& barFilter);
