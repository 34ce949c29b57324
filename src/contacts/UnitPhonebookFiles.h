// The phonebook file as a whole, from the main window's Tools menu,
// "Phonebook Management": New, Open and Save As (each keeping a dated
// backup before the phonebook is replaced), Import and Export through the
// chooser, and the "Sync Database" switch that repeats the last import at
// log-in. The operations themselves are methods of the tool window
// (UnitPhonebookFiles.cpp); this header gives the menu.
#pragma once
#include <QObject>

class QAction;
class QMenu;

// The sub-menu and its items (object names as the menu tree names them).
struct TPhonebookMenu {
    QMenu* dxBarSubItemPhoneBookManager = nullptr;
    QAction* dxBarNew = nullptr;
    QAction* dxBarOpen = nullptr;
    QAction* dxBarSaveAs = nullptr;
    QAction* dxBarImport = nullptr;
    QAction* dxBarExport = nullptr;
    QAction* dxBarSync = nullptr;
};

// Puts "Phonebook Management" at the top of tools. Its captions follow the
// language and the check of "Sync Database" the option, each time the
// Tools menu opens.
TPhonebookMenu AddPhonebookManagementMenu(QMenu* tools);
void ApplyPhonebookMenuLanguage(const TPhonebookMenu& menu);

// The menu's handlers. New, Open and Import empty the caller-name cache
// first: the phonebook's content changes.
void dxBarNewClick();
void dxBarOpenClick();
void dxBarSaveAsClick();
void dxBarImportClick();
void dxBarExportClick();
void dxBarSyncClick(bool checked);

// The log-in's re-import: with "SyncDatabase" "ON", the importer that
// "LastImport" names runs with "LastImportPath" (from the event loop, after
// the log-in step has gone on).
void SyncDatabaseOnLogin();
