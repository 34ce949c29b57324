/*
 * Replaces, copies, imports and exports the phonebook as a whole, and builds the menu that starts
 * these operations. A menu action calls a free handler, which empties the caller-name cache where
 * the content may change and then calls the method of FormToolbarWin, if that window exists. New
 * and Open share one path: back up the open table, swap it, and fall back to the default phonebook
 * if the swap fails. Import and Export first run a modal chooser and then branch on the type it
 * leaves behind. The sync option is kept in the settings and read again at log-in to repeat the
 * last import.
 */
#include "contacts/UnitPhonebookFiles.h"

#include "contacts/UnitImportExport.h"
#include "contacts/UnitImportExportType.h"
#include "contacts/UnitToolbarWin.h"
#include "core/SettingKeys.h"
#include "core/Udebug.h"
#include "core/UnitCommonProc.h"
#include "core/UnitLanguage.h"
#include "ui/zwImageBtn.h"

#include <QAction>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QMenu>
#include <QTableView>
#include <QTimer>

namespace {

const char kCdsFilter[] = "cds document (*.cds)|*.CDS";

// The folder that holds the default phonebook; backups are written here and the file dialogs are
// given it as their folder.
QString DatabaseFolder()
{
    return QFileInfo(AppFile(QString::fromLatin1(kPhoneBookFile))).absolutePath();
}

QString DefaultPhonebook()
{
    return AppFile(QString::fromLatin1(kPhoneBookFile));
}

} // namespace

// ---- New, Open, Save As -------------------------------------------------------

bool TFormToolbarWin::BackUpPhoneBook()
{
    // The table must be built and open already; the callers see to both. A false result has been
    // reported to the user, so a caller only has to stop, leaving the phonebook as it was.
    vplat::Dataset* ds = ClientDataSetPhoneBook;
    const QString backup = BackupFileName(DatabaseFolder(), BackupStamp(QDateTime::currentDateTime()));
    if (ds->SaveToFile(backup))
        return true;
    AddTrace("Phonebook: the backup " + backup + " cannot be written: " + ds->LastError());
    ShowMsg(GetText(QStringLiteral("error_database_write")), QString(), 2);
    return false;
}

void TFormToolbarWin::NewPhoneBook()
{
    EnsureBuilt();
    vplat::Dataset* ds = ClientDataSetPhoneBook;
    // The open check comes first, so no backup is tried from a closed table. Without a backup the
    // old phonebook is not replaced.
    if (!ds->IsOpen() || !BackUpPhoneBook())
        return;
    if (!ds->CreateDataSet(DefaultPhonebook(), PhoneBookFields())) {
        AddTrace("Phonebook: a new phonebook cannot be written: " + ds->LastError());
        ShowMsg(GetText(QStringLiteral("error_database_write")), QString(), 2);
        // Creating the table failed, so the default phonebook is opened again to leave the window
        // with a table.
        OpenPhoneBook();
        return;
    }
    // The new table is the phonebook now: nothing cached or locked is valid.
    OpenPhoneBook();
}

void TFormToolbarWin::OpenPhoneBookFile()
{
    EnsureBuilt();
    const QString chosen = ChooseExchangeFile(false, DatabaseFolder(), QString::fromLatin1(kCdsFilter));
    if (chosen.isEmpty())
        return;
    // This check and the cancel check come before the backup, so a choice that is turned down
    // leaves no backup file behind.
    if (IsReservedDatasetFile(chosen, false)) {
        ShowMsg(GetText(QStringLiteral("error_not_phonebook_format")), QString(), 2);
        return;
    }
    vplat::Dataset* ds = ClientDataSetPhoneBook;
    if (!ds->IsOpen() || !BackUpPhoneBook())
        return;
    // Only a phonebook table opens (its fields, IMG_PATH first); anything
    // else leaves the file untouched and the default phonebook comes back.
    if (!OpenPhoneBook(chosen)) {
        ShowMsg(GetText(QStringLiteral("error_not_phonebook_format")), QString(), 2);
        OpenPhoneBook();
        return;
    }
    // The default file gets the opened rows; later changes go to the
    // opened file.
    if (!ds->SaveToFile(DefaultPhonebook()))
        AddTrace("Phonebook: " + DefaultPhonebook() + " cannot be written: " + ds->LastError());
}

void TFormToolbarWin::SavePhoneBookAs()
{
    EnsureBuilt();
    const QString chosen
        = ChooseExchangeFile(true, DatabaseFolder(), QString::fromLatin1(kCdsFilter), QStringLiteral("cds"));
    if (chosen.isEmpty())
        return;
    if (IsReservedDatasetFile(chosen, true)) {
        ShowMsg(GetText(QStringLiteral("error_file_found_existed_key")), QString(), 2);
        return;
    }
    // The rows are written to the chosen file without a backup and without a call to
    // OpenPhoneBook.
    vplat::Dataset* ds = ClientDataSetPhoneBook;
    if (ds->IsOpen() && !ds->SaveToFile(chosen)) {
        AddTrace("Phonebook: " + chosen + " cannot be written: " + ds->LastError());
        ShowMsg(GetText(QStringLiteral("error_database_write")), QString(), 2);
    }
}

// ---- Import and export ------------------------------------------------------------

void TFormToolbarWin::StartExchangeRun(std::unique_ptr<TExchangeRun> run)
{
    // Ownership of the run passes to the one shared runner, the same one whose WhenIdle gives the
    // controls back after an import.
    TExchangeRunner::Instance().Submit(std::move(run));
}

void TFormToolbarWin::SetPhonebookEditingEnabled(bool enabled)
{
    EnsureBuilt();
    // The state is a plain switch and not a count: one call with true enables the controls however
    // many calls with false came before.
    QWidget* controls[] = {cxTextEditPB_Search, btnPB_New,      btnPB_Edit,         btnPB_Del,
                           btnPB_Email,         btnPB_MakeCall, cxGridPhonebookView};
    for (QWidget* w : controls)
        w->setEnabled(enabled);
}

// Runs the chooser; false when it was cancelled.
static bool RunChooser(bool isImport)
{
    // Events still waiting are handled before the dialog starts its modal loop.
    QCoreApplication::processEvents();
    CreateFormImportExportType();
    FormImportExportType->IsImport = isImport;
    // The form is reused, so a path left from an earlier run must not pass for a new choice. After
    // exec, Type and Path stay in the form, and the callers read them there.
    FormImportExportType->Path.clear();
    const bool ok = FormImportExportType->exec() == QDialog::Accepted;
    FormImportExportType->hide();
    return ok;
}

void TFormToolbarWin::ImportPhoneBook()
{
    EnsureBuilt();
    if (!RunChooser(true))
        return;
    // Both answers are copied out of the shared form before the import starts.
    const int type = FormImportExportType->Type;
    const QString path = FormImportExportType->Path;
    cxTextEditPB_Search->clear();
    // The controls are locked before the importer is called, so the user cannot edit rows while it
    // works. Export does not lock them.
    SetPhonebookEditingEnabled(false);
    switch (type) {
    case kSourceOutlook:
        ImportFromOutlook(QString());
        break;
    case kSourceAct:
        ImportFromAct(path);
        break;
    case kSourceGoldMine:
        ImportFromGoldMine(path);
        break;
    case kSourceExcel:
        ImportFromExcel(path);
        break;
    default:
        break;
    }
    // The controls come back when the import (and any run waiting) is done.
    QPointer<TFormToolbarWin> self(this);
    TExchangeRunner::Instance().WhenIdle([self] {
        if (self)
            self->SetPhonebookEditingEnabled(true);
    });
}

void TFormToolbarWin::ExportPhoneBook()
{
    EnsureBuilt();
    if (!RunChooser(false))
        return;
    const QString path = FormImportExportType->Path;
    switch (FormImportExportType->Type) {
    case kSourceOutlook:
        ExportToOutlook(QString());
        break;
    case kSourceAct:
        ExportToAct(path);
        break;
    case kSourceGoldMine:
        ExportToGoldMine(path);
        break;
    case kSourceExcel:
        ExportToExcel(path);
        break;
    default:
        break;
    }
}

// Stops the grid from repainting during a bulk change. This is a switch too, so each true needs a
// later false, or the grid stays unpainted. Both pointers are tested because the window may exist
// before its controls are built.
void FreezePhonebookGrid(bool frozen)
{
    if (FormToolbarWin && FormToolbarWin->cxGridPhonebookView)
        FormToolbarWin->cxGridPhonebookView->setUpdatesEnabled(!frozen);
}

// ---- The menu ---------------------------------------------------------------------

TPhonebookMenu AddPhonebookManagementMenu(QMenu* tools)
{
    TPhonebookMenu m;
    m.dxBarSubItemPhoneBookManager = new QMenu(tools);
    m.dxBarSubItemPhoneBookManager->setObjectName(QStringLiteral("dxBarSubItemPhoneBookManager"));
    // The sub-menu goes before the present first action; in an empty menu first is null and
    // insertMenu appends it.
    QAction* first = tools->actions().isEmpty() ? nullptr : tools->actions().constFirst();
    tools->insertMenu(first, m.dxBarSubItemPhoneBookManager);
    // Makes an item with no caption; ApplyPhonebookMenuLanguage fills in the texts below. The
    // lambda holds m by reference, which is fine as it is used only inside this function.
    auto item = [&m](const char* name, void (*handler)()) {
        QAction* a = m.dxBarSubItemPhoneBookManager->addAction(QString());
        a->setObjectName(QLatin1String(name));
        QObject::connect(a, &QAction::triggered, a, [handler] { handler(); });
        return a;
    };
    m.dxBarNew = item("dxBarNew", dxBarNewClick);
    m.dxBarOpen = item("dxBarOpen", dxBarOpenClick);
    m.dxBarSaveAs = item("dxBarSaveAs", dxBarSaveAsClick);
    m.dxBarImport = item("dxBarImport", dxBarImportClick);
    m.dxBarExport = item("dxBarExport", dxBarExportClick);
    m.dxBarSync = m.dxBarSubItemPhoneBookManager->addAction(QString());
    m.dxBarSync->setObjectName(QStringLiteral("dxBarSync"));
    m.dxBarSync->setCheckable(true);
    // triggered comes from the user and not from setChecked, so refreshing the check mark when the
    // menu opens does not write the option back.
    QObject::connect(m.dxBarSync, &QAction::triggered, m.dxBarSync,
                     [](bool checked) { dxBarSyncClick(checked); });
    ApplyPhonebookMenuLanguage(m);
    // m is captured by value, since the local is gone when the menu opens. With the sub-menu as
    // context, the connection ends when the sub-menu is destroyed.
    QObject::connect(tools, &QMenu::aboutToShow, m.dxBarSubItemPhoneBookManager,
                     [m] { ApplyPhonebookMenuLanguage(m); });
    return m;
}

void ApplyPhonebookMenuLanguage(const TPhonebookMenu& m)
{
    m.dxBarSubItemPhoneBookManager->setTitle(GetText(QStringLiteral("menu_tools_phonebook_manage")));
    m.dxBarNew->setText(GetText(QStringLiteral("menu_tools_new")));
    m.dxBarOpen->setText(GetText(QStringLiteral("menu_tools_open")));
    m.dxBarSaveAs->setText(GetText(QStringLiteral("menu_tools_save_as")) + QStringLiteral(" ..."));
    m.dxBarImport->setText(GetText(QStringLiteral("menu_tools_import")) + QStringLiteral(" ..."));
    m.dxBarExport->setText(GetText(QStringLiteral("menu_tools_export")) + QStringLiteral(" ..."));
    m.dxBarSync->setText(GetText(QStringLiteral("menu_tools_sync_database")) + QStringLiteral(" ..."));
    // A first argument of true reads the setting and false writes it. Only the exact text "ON"
    // gives a check mark; a missing option reads as off.
    m.dxBarSync->setChecked(AccessIniValue(true, optiondata::SyncDatabase, QString(), settings::kOptionData)
                            == QLatin1String("ON"));
}

void dxBarNewClick()
{
    ClearCallerNameCache();
    if (FormToolbarWin)
        FormToolbarWin->NewPhoneBook();
}

void dxBarOpenClick()
{
    // The cache is emptied before the file dialog opens, so this happens even if the user then
    // cancels.
    ClearCallerNameCache();
    if (FormToolbarWin)
        FormToolbarWin->OpenPhoneBookFile();
}

void dxBarSaveAsClick()
{
    if (FormToolbarWin)
        FormToolbarWin->SavePhoneBookAs();
}

void dxBarImportClick()
{
    ClearCallerNameCache();
    if (FormToolbarWin)
        FormToolbarWin->ImportPhoneBook();
}

void dxBarExportClick()
{
    if (FormToolbarWin)
        FormToolbarWin->ExportPhoneBook();
}

void dxBarSyncClick(bool checked)
{
    // Switching off stores "OFF" and leaves the remembered import source and path alone.
    AccessIniValue(false, optiondata::SyncDatabase, checked ? QStringLiteral("ON") : QStringLiteral("OFF"),
                   settings::kOptionData);
}

void SyncDatabaseOnLogin()
{
    auto option
        = [](const QString& key) { return AccessIniValue(true, key, QString(), settings::kOptionData); };
    if (option(optiondata::SyncDatabase) != QLatin1String("ON"))
        return;
    // Source and path are read now and carried by value, so the import uses the settings as they
    // stood at the log-in step.
    const QString source = option(optiondata::LastImport);
    const QString path = option(optiondata::LastImportPath);
    QTimer::singleShot(0, [source, path] {
        // The window is tested when the timer fires, not when it is set, because it can come or go
        // in between.
        if (!FormToolbarWin)
            return;
        ClearCallerNameCache();
        // A name that matches none of the four starts no import. There is no chooser here, and
        // Outlook is given the stored path, where the menu's import passes an empty one.
        if (source == QLatin1String(kImportAct))
            FormToolbarWin->ImportFromAct(path);
        else if (source == QLatin1String(kImportGoldMine))
            FormToolbarWin->ImportFromGoldMine(path);
        else if (source == QLatin1String(kImportExcel))
            FormToolbarWin->ImportFromExcel(path);
        else if (source == QLatin1String(kImportOutlook))
            FormToolbarWin->ImportFromOutlook(path);
    });
}
