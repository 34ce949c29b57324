/*
 * Holds what the phonebook's imports and exports share: the rule that merges a contact into the
 * phonebook, the runner that works through exchange runs, and helpers for backup names, reserved
 * files and file dialogs. A submitted run waits in a queue; the runner calls its Begin, then Step
 * from a zero timer a few records at a time, then Finish, so the event loop keeps turning and
 * Cancel can be pressed. One run is current at a time, and all of them share the one
 * FormProcessing window. Import steps call TImportMerger::Merge, which looks contacts up in an
 * index it keeps in step with the dataset.
 */
#include "contacts/UnitImportExport.h"

#include "contacts/UnitProcessing.h"
#include "core/SettingKeys.h"
#include "core/Udebug.h"
#include "core/UnitCommonProc.h"
#include "core/UnitDialRules.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QProgressBar>
#include <QRegularExpression>
#include <QTimer>

// The two entries belong together: the path means something only for the source stored with it.
void WriteLastImport(const char* source, const QString& path)
{
    AccessIniValue(false, optiondata::LastImport, QString::fromLatin1(source), settings::kOptionData);
    AccessIniValue(false, optiondata::LastImportPath, path, settings::kOptionData);
}

// ---- The import rule --------------------------------------------------------

TImportMerger::TImportMerger(vplat::Dataset* phonebook)
    : m_ds(phonebook),
      m_name(phonebook->FieldIndex(QStringLiteral("NAME"))),
      m_main(phonebook->FieldIndex(QStringLiteral("MAIN_NUM")))
{
    // The index is built once, so that finding a contact does not need a pass over the whole
    // phonebook for each imported record.
    const std::vector<vplat::Bookmark> all = m_ds->AllBookmarks();
    m_rows.reserve(qsizetype(all.size()));
    for (vplat::Bookmark b : all)
        Note(b);
    // Rows written by others during the run (the plug-in's commands, the
    // editor) are found as well.
    connect(m_ds, &vplat::Dataset::RowInserted, this, [this](vplat::Bookmark b) { Note(b); });
    // Merge adds nothing to m_rows itself; these connections are the one way a row written after
    // construction gets in. A changed row is noted under its new key while its old entry stays,
    // and Match sorts that out.
    connect(m_ds, &vplat::Dataset::RowChanged, this, [this](vplat::Bookmark b) { Note(b); });
    // After a reset the old bookmarks may mean nothing, so the index is rebuilt from scratch.
    connect(m_ds, &vplat::Dataset::DataReset, this, [this] {
        m_rows.clear();
        for (vplat::Bookmark b : m_ds->AllBookmarks())
            Note(b);
    });
}

QString TImportMerger::KeyOf(const QString& name, const QString& mainNumber) const
{
    // As the fields would store them (cut to their width).
    vplat::Record r = m_ds->NewRecord();
    // If NAME held 5 characters, "Johnson" would be stored as "Johns"; a key made from the uncut
    // text would miss that row, and a repeated import would add the contact again.
    r.SetAsString(m_name, name);
    r.SetAsString(m_main, mainNumber);
    // The separator keeps the two parts apart: without it "ab" with "c" and "a" with "bc" would
    // give the same key. Case folding makes "ANNA" and "Anna" one contact.
    return r.Field(m_name).AsString().toCaseFolded() + QChar(0x1f)
        + r.Field(m_main).AsString().toCaseFolded();
}

// Must build its key exactly as KeyOf does, or Match finds nothing.
QString TImportMerger::KeyOfRow(vplat::Bookmark b) const
{
    const vplat::RowView row = m_ds->Row(b);
    return row.Text(m_name).toString().toCaseFolded() + QChar(0x1f)
        + row.Text(m_main).toString().toCaseFolded();
}

void TImportMerger::Note(vplat::Bookmark b)
{
    // operator[] creates the list for a key not seen before. The search below keeps a bookmark
    // from being listed twice when a row changes without changing its key.
    std::vector<vplat::Bookmark>& list = m_rows[KeyOfRow(b)];
    if (std::find(list.begin(), list.end(), b) == list.end())
        list.push_back(b);
}

vplat::Bookmark TImportMerger::Match(const QString& name, const QString& mainNumber) const
{
    const auto it = m_rows.constFind(KeyOf(name, mainNumber));
    if (it == m_rows.constEnd())
        return vplat::kNoBookmark;
    // Entries may be stale (a row deleted or changed since): each is
    // checked, and of several twins the first in table order wins.
    vplat::Bookmark best = vplat::kNoBookmark;
    for (vplat::Bookmark b : *it) {
        // Validity is tested first, because KeyOfRow reads the row.
        if (!m_ds->BookmarkValid(b) || KeyOfRow(b) != it.key())
            continue;
        if (best == vplat::kNoBookmark || m_ds->Precedes(b, best))
            best = b;
    }
    return best;
}

bool TImportMerger::Merge(DETAIL_INFO in, bool bringsOfficeTel2)
{
    // Must come before Match: the name is stored without apostrophes, so "O'Neil" has to be looked
    // up as "O Neil" to be found on a second import.
    in.NAME.replace(QLatin1Char('\''), QLatin1Char(' '));
    const vplat::Bookmark found = Match(in.NAME, in.MAIN_NUM);
    // Starting from the stored record keeps what an import does not bring, such as the picture
    // path, and OFFICE_TEL2 when bringsOfficeTel2 is false.
    vplat::Record r = found != vplat::kNoBookmark ? m_ds->RecordAt(found) : m_ds->NewRecord();
    if (!r.IsValid())
        return false;
    for (const TContactColumn& c : kContactColumns)
        if (bringsOfficeTel2 || c.Member != &DETAIL_INFO::OFFICE_TEL2)
            r.SetAsString(QString::fromLatin1(c.Field), in.*c.Member);
    if (found == vplat::kNoBookmark)
        r.SetAsString(QStringLiteral("IMG_PATH"), QString());
    r.SetAsInteger(QStringLiteral("RELATED_WND"), 0);
    // Comes after the columns are set and reads the numbers back from the record, so the hidden
    // fields are worked out from the new numbers as stored. The two name lists are parallel: entry
    // i of one belongs to entry i of the other.
    for (size_t i = 0; i < kNumberFields.size(); ++i)
        r.SetAsString(QString::fromLatin1(kHiddenNumberFields[i]),
                      ApplyDialingRules(r.FieldByName(QString::fromLatin1(kNumberFields[i])).AsString()));
    bool ok;
    if (found != vplat::kNoBookmark) {
        ok = m_ds->Post(found, r);
    } else {
        // New rows come first.
        const vplat::Bookmark top = m_ds->Find([](const vplat::RowView&) { return true; });
        // As each new row goes above the current first one, contacts A, B, C from a file end up as
        // C, B, A. Append serves the empty phonebook, which has no row to insert before.
        ok = (top != vplat::kNoBookmark ? m_ds->InsertBefore(top, r) : m_ds->Append(r)) != vplat::kNoBookmark;
    }
    if (!ok)
        AddTrace("Import: the phonebook write failed: " + m_ds->LastError());
    return ok;
}

// The order is part of the workbook layout: the entry at index 0 is column 1, the one at index 12
// is column 13. Moving an entry changes how existing workbooks are read, and adding one also needs
// kColumns in the Excel exchange raised. The third value is the key from which the caption's text
// is fetched.
const TContactColumn kContactColumns[13] = {
    {"NAME", &DETAIL_INFO::NAME, "column_name"},
    {"MAIN_NUM", &DETAIL_INFO::MAIN_NUM, "column_main_number"},
    {"OFFICE", &DETAIL_INFO::OFFICE, "column_office"},
    {"DEPARTMENT", &DETAIL_INFO::DEPARTMENT, "column_department"},
    {"OFFICE_TEL1", &DETAIL_INFO::OFFICE_TEL1, "column_office_tel1"},
    {"OFFICE_TEL2", &DETAIL_INFO::OFFICE_TEL2, "column_office_tel2"},
    {"OFFICE_FAX", &DETAIL_INFO::OFFICE_FAX, "column_office_fax"},
    {"EMAIL_ADDR", &DETAIL_INFO::EMAIL_ADDR, "column_email"},
    {"OFFICE_ADDR", &DETAIL_INFO::OFFICE_ADDR, "column_office_addr"},
    {"HOME_TEL", &DETAIL_INFO::HOME_TEL, "column_home_tel"},
    {"CELLUAR", &DETAIL_INFO::CELLUAR, "column_cellular"},
    {"HOME_ADDR", &DETAIL_INFO::HOME_ADDR, "column_home_address"},
    {"MEMO", &DETAIL_INFO::MEMO, "column_memo"},
};

std::vector<DETAIL_INFO> CopyPhonebook(const vplat::Dataset& ds)
{
    std::vector<DETAIL_INFO> out;
    // A closed phonebook gives the same empty result as one without contacts.
    if (!ds.IsOpen())
        return out;
    const std::vector<vplat::Bookmark> all = ds.AllBookmarks();
    out.reserve(all.size());
    const int picture = ds.FieldIndex(QStringLiteral("IMG_PATH"));
    // The field positions are looked up once, before the loop, instead of by name for each
    // contact.
    int fields[std::size(kContactColumns)];
    for (size_t c = 0; c < std::size(kContactColumns); ++c)
        fields[c] = ds.FieldIndex(QString::fromLatin1(kContactColumns[c].Field));
    for (vplat::Bookmark b : all) {
        const vplat::RowView row = ds.Row(b);
        DETAIL_INFO d;
        d.Bookmark = b;
        d.IMG_PATH = row.Field(picture).AsString();
        for (size_t c = 0; c < std::size(kContactColumns); ++c)
            d.*kContactColumns[c].Member = row.Field(fields[c]).AsString();
        out.push_back(std::move(d));
    }
    return out;
}

// ---- Runs -------------------------------------------------------------------

TExchangeRunner& TExchangeRunner::Instance()
{
    // Created at first use and not deleted, so neither the runner nor its timer is destroyed while
    // the program's static objects are torn down.
    static TExchangeRunner* runner = new TExchangeRunner();
    return *runner;
}

TExchangeRunner::TExchangeRunner()
{
    m_timer = new QTimer(this);
    // Single shot with interval 0: Turn starts it again itself, and between two turns the event
    // loop gets to handle input and painting.
    m_timer->setSingleShot(true);
    m_timer->setInterval(0);
    connect(m_timer, &QTimer::timeout, this, &TExchangeRunner::Turn);
}

void TExchangeRunner::Submit(std::unique_ptr<TExchangeRun> run, std::function<void()> done)
{
    m_queue.push_back({std::move(run), std::move(done)});
    // With nothing current the run's Begin is called right here. If it fails or finds no records,
    // done has been called before Submit returns, so the caller must be ready for that.
    if (!m_current)
        StartNext();
}

void TExchangeRunner::WhenIdle(std::function<void()> fn)
{
    if (Busy())
        m_idle.push_back(std::move(fn));
    else
        fn();
}

void TExchangeRunner::StartNext()
{
    while (!m_current && !m_queue.empty()) {
        Pending next = std::move(m_queue.front());
        m_queue.pop_front();
        m_current = std::move(next.run);
        m_done = std::move(next.done);
        CreateFormProcessing();
        // Turn and End both read this flag; one left over from an earlier run would stop the new
        // one after its first record.
        FormProcessing->Cancel = false;
        FormProcessing->IsImport = m_current->IsImport();
        m_index = 0;
        m_total = 0;
        // Finish is called even when Begin fails, so a run can undo there what Begin started.
        // m_index is still 0 then, so End reports a failure and not a cancel.
        if (!m_current->Begin(m_total)) {
            End(true);
            continue;
        }
        // Nothing to do counts as success. The workbook import can give -1 here.
        if (m_total <= 0) {
            End(false);
            continue;
        }
        m_timer->start();
    }
    // End may have called RunIdle already; the callbacks were taken out of m_idle then, so none is
    // called twice.
    if (!Busy())
        RunIdle();
}

void TExchangeRunner::RunIdle()
{
    std::vector<std::function<void()>> idle;
    // Swapped out first, because a callback may call WhenIdle again and would otherwise change the
    // list being walked.
    idle.swap(m_idle);
    for (auto& fn : idle)
        fn();
}

void TExchangeRunner::Turn()
{
    if (!m_current)
        return;
    for (int n = 0; n < m_perTurn; ++n) {
        // A Cancel pressed since the last record stops the run here; the
        // record in hand was finished.
        if (m_index > 0 && FormProcessing->Cancel) {
            End(false);
            return;
        }
        // Step therefore gets 1 for the first record and m_total for the last.
        ++m_index;
        QString name;
        const TStep step = m_current->Step(m_index, name);
        // Stop ends the run as a success, as at the end marker of a workbook; Fail ends it as a
        // failure. The name from that Step is not shown.
        if (step != TStep::Next) {
            End(step == TStep::Fail);
            return;
        }
        // The window appears only after a first finished record, so a run that ends in Begin or in
        // its first Step does not show it.
        if (!FormProcessing->isVisible())
            FormProcessing->show();
        FormProcessing->ShowProgress(m_index, m_total, name);
        if (m_index >= m_total) {
            End(false);
            return;
        }
    }
    m_timer->start();
}

void TExchangeRunner::End(bool failed)
{
    m_timer->stop();
    // Moving the run out makes m_current null before Finish and done are called, so neither sees
    // this run as current any more.
    std::unique_ptr<TExchangeRun> run = std::move(m_current);
    std::function<void()> done = std::move(m_done);
    run->Finish(FormProcessing->Cancel && m_index > 0, failed);
    FormProcessing->cxProgressBar->setValue(100);
    FormProcessing->close();
    // The run is destroyed before done is called, so its tables and its merger's connections are
    // gone by then.
    run.reset();
    // done may submit a further run, which then starts at once. The idle callbacks below are
    // therefore held back while m_current is set again.
    if (done)
        done();
    // The next waiting run starts from the event loop, after the caller of
    // this one has gone on; with none, whoever waits for the end hears now.
    if (!m_queue.empty())
        QTimer::singleShot(0, this, [this] { StartNext(); });
    else if (!m_current)
        RunIdle();
}

void WaitForExchangeRuns()
{
    // The runs advance through the timer, so events must be handled for this loop to end. Called
    // from inside a run's Begin or Step it could not end, since the timer is started again only
    // after that call returns.
    while (TExchangeRunner::Instance().Busy())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
}

// ---- Backups and reserved names -----------------------------------------------

QString BackupStamp(const QDateTime& when, const QLocale& locale)
{
    // Depending on the locale the text can hold "/" and ":", which do not belong in a file name;
    // BackupFileName passes it through SanitizeFileName.
    return locale.toString(when.date(), QLocale::ShortFormat) + QLatin1Char(' ')
        + locale.toString(when.time(), QLocale::LongFormat);
}

// The name is chosen but no file is created, so two calls before the first backup is written give
// the same name.
QString BackupFileName(const QString& databaseFolder, const QString& stamp)
{
    const QString base = databaseFolder + QStringLiteral("/PhoneBook_") + SanitizeFileName(stamp);
    QString name = base + QStringLiteral(".cds");
    // A second backup within the same second keeps the first.
    for (int n = 2; QFileInfo::exists(name); ++n)
        name = base + QStringLiteral(" (") + QString::number(n) + QStringLiteral(").cds");
    return name;
}

QStringList ReservedDatasetFiles(bool withPhonebook)
{
    QStringList names = {"MsgSMS.cds",      "SchDial.cds", "MsgMissCall.cds", "RecList.cds",
                         "MsgFixedSMS.cds", "MsgVM.cds",   "CallLog.cds"};
    if (withPhonebook)
        names << QStringLiteral("Phonebook.cds");
    return names;
}

namespace {

// The path with "..", links (as far as they exist) and letter case set aside.
QString ComparablePath(const QString& path)
{
    // The whole path cannot be resolved for a file that does not exist yet, so the folder is
    // resolved by itself and the name put back. An existing file is then resolved completely, so a
    // link to a dataset file compares equal to it.
    QFileInfo info(QDir::cleanPath(QFileInfo(path).absoluteFilePath()));
    QString dir = QFileInfo(info.absolutePath()).canonicalFilePath();
    if (dir.isEmpty())
        dir = info.absolutePath();
    QString full = dir + QLatin1Char('/') + info.fileName();
    if (info.exists() && !info.canonicalFilePath().isEmpty())
        full = info.canonicalFilePath();
    // On a file system that tells letter case apart, "RecList.cds" and "reclist.cds" still count
    // as the same file here.
    return full.toCaseFolded();
}

} // namespace

bool IsReservedDatasetFile(const QString& path, bool withPhonebook)
{
    if (path.isEmpty())
        return false;
    const QString chosen = ComparablePath(path);
    // Both sides go through ComparablePath, so a detour such as "Database/../Database/CallLog.cds"
    // is recognised too.
    for (const QString& name : ReservedDatasetFiles(withPhonebook))
        if (ComparablePath(AppFile(QStringLiteral("\\Database\\") + name)) == chosen)
            return true;
    return false;
}

// ---- File dialogs -------------------------------------------------------------

namespace {

TExchangeFileChooser& Chooser()
{
    // Empty until SetExchangeFileChooser sets it; while it is empty the real dialog is used.
    static TExchangeFileChooser chooser;
    return chooser;
}

} // namespace

// "Tables (*.xls)|*.xls;*.xlsx" becomes "Tables (*.xls *.XLS *.xlsx *.XLSX)". The parts are taken
// in pairs, and a last one without a partner is dropped. A pattern without letters, such as "*.*",
// appears once.
QString DialogFilter(const QString& barFilter)
{
    const QStringList parts = barFilter.split(QLatin1Char('|'), Qt::SkipEmptyParts);
    QStringList filters;
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        // Names in any letter case: each pattern in lower and upper case.
        QStringList patterns;
        for (const QString& p :
             parts[i + 1].split(QRegularExpression(QStringLiteral("[; ]")), Qt::SkipEmptyParts))
            for (const QString& v : {p.toLower(), p.toUpper()})
                if (!patterns.contains(v))
                    patterns << v;
        filters << parts[i].section(QLatin1Char('('), 0, 0).trimmed() + QStringLiteral(" (")
                + patterns.join(QLatin1Char(' ')) + QLatin1Char(')');
    }
    return filters.join(QStringLiteral(";;"));
}

QString ChooseExchangeFile(bool save, const QString& folder, const QString& filter, const QString& suffix)
{
    QCoreApplication::processEvents();
    if (Chooser())
        return Chooser()(save, folder, filter, suffix);
    QFileDialog dialog(nullptr, QString(), folder, DialogFilter(filter));
    dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    // No question is asked about an existing file, so when saving, the caller has to deal with a
    // name already in use.
    dialog.setOption(QFileDialog::DontConfirmOverwrite, true);
    if (!suffix.isEmpty())
        dialog.setDefaultSuffix(suffix);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return QString();
    return dialog.selectedFiles().constFirst();
}

QString TrimmedText(const QString& s)
{
    qsizetype b = 0;
    qsizetype e = s.size();
    // Not the same as QString::trimmed(): every character up to code 32 goes, control characters
    // included, while a no-break space stays. Text made only of such characters gives an empty
    // string, as the second loop stops at b.
    while (b < e && s[b].unicode() <= 32)
        ++b;
    while (e > b && s[e - 1].unicode() <= 32)
        --e;
    return s.mid(b, e - b);
}

QString ChosenExistingFile(const QString& path, const QString& filter)
{
    const QString file = path.isEmpty() ? ChooseExchangeFile(false, QDir::currentPath(), filter) : path;
    // The test applies to a given path as well as to a chosen one, and a folder is refused like a
    // missing file.
    return !file.isEmpty() && QFileInfo(file).isFile() ? file : QString();
}

void SetExchangeFileChooser(TExchangeFileChooser chooser)
{
    // Passing an empty function brings the real dialog back.
    Chooser() = std::move(chooser);
}
