// The contacts window: a borderless skinned window whose client is one page
// control with five pages (phonebook, call log, scheduled dialling,
// recordings, conference rooms; the tabs hidden, the main window's bottom
// tool bar chooses the page). It owns the four tables of the contacts and
// keeps them open for the whole run.
//
// The class is spread over one file per area:
//   UnitToolbarWin.cpp           the shell: creation, frame, sizing, pages,
//                                showing and closing, tables, grid layouts,
//                                captions
//   UnitToolbarWinPhonebook.cpp  the phonebook page and its actions
//   UnitToolbarWinContacts.cpp   the phonebook's writers (insert with the
//                                duplicate rule, update, the edit lock), the
//                                plug-in's contact commands and the lookups
//   UnitToolbarWinMail.cpp       SendEmail as a mailto: link
//   UnitToolbarWinCallLog.cpp    the call-log page, AddCallLog and the
//                                tray's recent calls
//   UnitToolbarWinRecList.cpp    the recordings page: AddRecList, the
//                                player, the spoken and the text comment
//   UnitToolbarWinSchedule.cpp   the scheduled calls: the page, the input
//                                dialog's rows and TimerScheduleDial
//   UnitToolbarWinConfRoom.cpp   the conference rooms: create, delete,
//                                invite, join and the member list
//
// Edit lock: which editor has a row open is kept in memory (the editor held
// by a QPointer), never in the row: RELATED_WND is written as 0 and read as
// 0, so a crash cannot leave a row locked for good.
//
// Made at start-up, it builds its pages later (ui::TLaterBuild): the
// tables, their models, the phonebook's pop-up menu and the scheduled-dial
// timer exist from the start; every entry point that reaches a page's
// controls calls EnsureBuilt first.
//
// UI thread only.
#pragma once
#include "contacts/ContactTables.h"
#include "core/Services.h"
#include "platform/Dataset.h"
#include "ui/LaterBuild.h"

#include <QHash>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <deque>
#include <memory>
#include <vector>

class QAction;
class QDateTimeEdit;
class QPlainTextEdit;
class QTreeWidget;
class TzwToolbarBtn;
class QDateTime;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QStackedWidget;
class QTableView;
class QTimer;
class QUrl;
class TExchangeRun;
class TFormConfirmScheduleDial;
class TFormScheduleDialInput;
class TSessionTimer;
class TFormDetailInfo;
class TWavPlayer;
class TGridAutoWidth;
class TzwImageBtn;
struct TChildLayout;

namespace ui {
struct TSkinFrame;
}
namespace vui {
class DatasetModel;
}

// The pages of the page control, by index, and the main window's tool-bar
// tags that choose them (1 phonebook, 2 call log, 3 scheduled dial,
// 5 recordings, 6 conference rooms; no 4).
enum TToolbarPage {
    kPagePhonebook = 0,
    kPageCallLog = 1,
    kPageSchDial = 2,
    kPageRecList = 3,
    kPageConference = 4
};
// The page of a tool-bar tag; -1 for a tag that names no page.
int ToolbarPageOfTag(int tag);
// The title text key of a page ("menu_view_phonebook" ...).
const char* ToolbarPageTitleKey(int page);

// Which number a Make Call, transfer or conference takes from a row: the
// focused column's value when that column is one of the five number
// columns (even when it is empty), else the first non-empty of the five.
// focusedField is the dataset field of the focused column ("" for none).
QString PickContactNumber(const vplat::RowView& row, const QString& focusedField);

// The mailto: link for a ";"-separated recipient list, a subject and a body
// (either may be empty), every part percent-encoded (RFC 6068).
QUrl BuildMailtoUrl(const QString& to, const QString& subject, const QString& body);

// The call log's pure steps. The CALL_TYPE of a two-character call-type
// code ("IN" for every code not in the table, the empty one included).
QString CallLogTypeOfCode(const QString& code);
// The image of a CALL_TYPE in the call-type pictures: 0 IN, 1 OUT, 2 MISS,
// 3 CONF, -1 for any other value.
int CallLogTypeImage(const QString& callType);
// The number less the first of the prefixes (tried in order, empty ones
// passed over) that it begins with; at most one is cut.
QString CutOutsidePrefix(const QString& number, const QStringList& prefixes);
// "hh:mm:ss" from the six duration digits, cut as the pairs fall.
QString CallLogDuration(const QString& digits);
// The start of "yyyymmddhhnnss"; invalid when the key does not decode.
QDateTime DecodeCallLogStart(const QString& key);

// The recordings' rules. WHO of a recording: "mine" for an empty owner or
// the own number, else "other".
QString RecordingOwnerKind(const QString& owner, const QString& myNumber);
// The path names a file inside folder once ".." and links are resolved
// (false for a path that does not exist).
bool IsInsideFolder(const QString& path, const QString& folder);
// The counter's text: minutes and seconds, each of at least two digits.
QString PlayCounterText(int minutes, int seconds);
// The filled part of the progress bar: (track - knob) / total * value,
// rounded; -1 when total is below 1.
int ProgressFill(int trackWidth, int knobWidth, int total, int value);

// The conference rooms' rules. The room index of a room number: its last
// character as a digit 1 to 9, else -1 (an empty number as well).
int ConfRoomIndex(const QString& roomNumber);
// The access-code edits take only 0 to 9, "*", "#" and Backspace.
bool AccessCodeKeyAllowed(const QString& keyText, int key);

// Asks a Yes/No question in the program's message box, titled
// "com_confirm", with the text of textKey; true for Yes (No, Esc and the
// close button answer no).
bool AskYesNo(const QString& textKey);

class TFormToolbarWin : public QWidget {
    Q_OBJECT
public:
    explicit TFormToolbarWin(QWidget* parent = nullptr);
    ~TFormToolbarWin() override;
    // Builds the pages now unless they are built. Const: the lookups that
    // read the grids build them as well.
    void EnsureBuilt() const { fBuild.Run(); }
    bool Built() const { return fBuild.Built(); }

    // --- the shell --------------------------------------------------------
    std::unique_ptr<ui::TSkinFrame> Frame;
    QLabel* LabelTitle = nullptr;
    QLabel* ImageMain_top_center = nullptr;
    QLabel* ImageMain_bottom_left = nullptr;
    QLabel* ImageMain_bottom_center = nullptr;
    QLabel* ImageMain_middle_right = nullptr;
    QLabel* ImageResize = nullptr;
    TzwImageBtn* zwImageBtnClose = nullptr;
    TzwImageBtn* zwImageBtnMax = nullptr;
    TzwImageBtn* zwImageBtnRestore = nullptr;
    QWidget* PanelToolbarWin = nullptr;
    QStackedWidget* cxPageControlToolbar = nullptr;
    QWidget* cxTabSheetPhonebook = nullptr;
    QWidget* cxTabSheetCallLog = nullptr;
    QWidget* cxTabSheetSchDial = nullptr;
    QWidget* cxTabSheetRecList = nullptr;
    QWidget* cxTabSheetConference = nullptr;
    QTimer* TimerCheckMouseLeave = nullptr;
    QTimer* TimerNotePosition = nullptr;

    // --- the tables -------------------------------------------------------
    vplat::Dataset* ClientDataSetPhoneBook = nullptr;
    vplat::Dataset* ClientDataSetCallLog = nullptr;
    vplat::Dataset* ClientDataSetRecList = nullptr;
    vplat::Dataset* ClientDataSetSchDial = nullptr;

    // --- the phonebook page -----------------------------------------------
    QWidget* PanelPhonebook = nullptr;
    QLineEdit* cxTextEditPB_Search = nullptr;
    TzwImageBtn* btnPB_New = nullptr;
    TzwImageBtn* btnPB_Edit = nullptr;
    TzwImageBtn* btnPB_Del = nullptr;
    TzwImageBtn* btnPB_Email = nullptr;
    TzwImageBtn* btnPB_MakeCall = nullptr;
    QPushButton* btnPB_Search = nullptr; // hidden
    QTableView* cxGridPhonebookView = nullptr;
    vui::DatasetModel* DataSourcePhoneBook = nullptr;
    TGridAutoWidth* PhonebookAutoWidth = nullptr;
    QMenu* dxBarPopupMenuPhoneBook = nullptr;
    QAction* dxBarPhoneBookCall = nullptr;
    QAction* dxBarPhoneBookTransferCall = nullptr;
    QAction* dxBarPhoneBookTransferCallUnscreen = nullptr;
    QAction* dxBarPhoneBookConfCall = nullptr;
    QAction* dxBarPhoneBookAdd = nullptr;
    QAction* dxBarPhoneBookEdit = nullptr;
    QAction* dxBarPhoneBookDel = nullptr;
    QAction* dxBarPhoneBookEmail = nullptr;
    QAction* dxBarPhoneBookColOption = nullptr;
    QAction* dxBarPhoneBookMakeStandard = nullptr;

    // --- the call-log page ------------------------------------------------
    QWidget* PanelCallLogTop = nullptr;
    TzwImageBtn* btnCL_makecall = nullptr;
    TzwImageBtn* btnCL_New = nullptr;
    TzwImageBtn* btnCL_Delete = nullptr;
    TzwImageBtn* btnCL_DeleteAll = nullptr;
    QTableView* cxGridCallLogView = nullptr;
    vui::DatasetModel* DataSourceCallLog = nullptr;
    QMenu* dxBarPopupMenuCallLog = nullptr;
    QAction* dxBarCallLogCall = nullptr;
    QAction* dxBarCallLogAdd = nullptr;
    QAction* dxBarCallLogDel = nullptr;
    QAction* dxBarCallLogDelAll = nullptr;

    // --- the recordings page ---------------------------------------------
    QWidget* PanelRecListTop = nullptr;
    TzwImageBtn* btnRL_MakeCall = nullptr;
    TzwImageBtn* btnRL_Email = nullptr;
    TzwImageBtn* btnRL_Delete = nullptr;
    TzwImageBtn* btnRL_DeleteAll = nullptr;
    QTableView* cxGridRecListDBTableView = nullptr;
    vui::DatasetModel* DataSourceRecList = nullptr;
    QMenu* dxBarPopupMenuRecList = nullptr;
    QAction* dxBarRecListlCall = nullptr;
    QAction* dxBarRecListVoiceMail = nullptr;
    QAction* dxBarRecListTextComment = nullptr;
    QAction* dxBarRecListDel = nullptr;
    QAction* dxBarRecListDelAll = nullptr;
    QWidget* PanelPlayBox = nullptr;
    TzwImageBtn* btnPlay = nullptr;
    TzwImageBtn* btnPause = nullptr;
    TzwImageBtn* btnStop = nullptr;
    TzwImageBtn* btnNext = nullptr;
    TzwImageBtn* btnPrev = nullptr;
    QLabel* cxLabelTimeMinSec = nullptr;
    QLabel* ImageMediaBg = nullptr;
    QLabel* ImageMediaLeft = nullptr;
    QLabel* ImageMediaTab = nullptr;
    QLabel* Image1 = nullptr;
    QLabel* cxLabelComment = nullptr;
    QLabel* ImageCmtLigth = nullptr;
    TWavPlayer* MediaPlayer1 = nullptr;
    QTimer* TimerMedia = nullptr;
    QTimer* TimerSecCounter = nullptr;
    QTimer* TimerReadingProg = nullptr;
    QTimer* TimerRecoverComment = nullptr;
    bool MediaReopen = true;
    bool MediaPlaying = false;
    int LastMediaMode = 0;
    int CounterMinutes = 0;
    int CounterSeconds = 0;
    int MediaLength = 0;
    int CommentState = 0; // 0 idle, 1 recording a spoken comment
    int ProgressTotal = 100;
    int ProgressValue = 0;

    // --- state --------------------------------------------------------------
    // The place and client size, the shown flag and the chosen page live in
    // the main window's record of this window (its layout keys), or in a
    // record of our own while there is no main window.
    TChildLayout& Layout();
    const TChildLayout& Layout() const;
    int CurrentTabTag() const;
    void SetCurrentTabTag(int tag);
    QPointer<TFormDetailInfo> LastEditorHandle;
    // The dataset field of the focused phonebook column; empty before the
    // user has focused one.
    QString FocusedColumnId;
    DETAIL_INFO ExternalEditCache; // Bookmark kNoBookmark when empty

    // --- the shell's handlers ---------------------------------------------
    void FormShow();
    void FormClose();
    // Stores the grid layout and lets the tables go (at exit; runs once).
    void FormDestroy();
    void zwImageBtnCloseClick();
    void zwImageBtnMaxClick();
    void zwImageBtnRestoreClick();
    void TimerCheckMouseLeaveTimer();
    void TimerNotePositionTimer();
    void ApplyToolbarLanguage();

    // The bottom tool bar's entry: a tool-bar tag (1, 2, 3, 5, 6) selects
    // its page, sets the title and CurrentTabTag; false for another tag.
    bool SelectPageByTag(int tag);
    // SelectPageByTag, then the window placed by the main window (its
    // remembered place when usable, else below the main window), shown and
    // raised: what the bottom tool bar's buttons do.
    bool ShowPageByTag(int tag);

    // (Re)opens the phonebook on path, or on the default file when empty.
    // A file that exists but cannot be read as the phonebook is kept
    // aside (renamed) and an empty phonebook started, with a message.
    bool OpenPhoneBook(const QString& path = QString());
    bool OpenCallLog();
    bool OpenRecList();
    bool OpenSchDial();
    void InitPhoneBookTab();

    // --- the phonebook page -----------------------------------------------
    void btnPB_MakeCallClick();
    void dxBarPhoneBookTransferCallClick();
    void dxBarPhoneBookTransferCallUnscreenClick();
    void dxBarPhoneBookConfCallClick();
    // row and column of the grid's model.
    void cxGridPhonebookViewCellDblClick(int row, int column);
    void btnPB_SearchClick();
    void btnPB_NewClick();
    void btnPB_EditClick();
    void btnPB_DelClick();
    void btnPB_EmailClick();
    void dxBarPhoneBookColOptionClick();
    void dxBarPhoneBookMakeStandardClick();
    void dxBarPopupMenuPhoneBookPopup();
    // The main window reveals the Make Standard Format item (until exit).
    void RevealMakeStandardFormat();
    bool IsStandardFormatEnabled() const;
    // The grid's rows as the user sees them (bookmarks): the current row
    // (the focused one; the first row when rows exist and none is focused)
    // and the selected rows in selection order.
    vplat::Bookmark FocusedBookmark();
    std::vector<vplat::Bookmark> SelectedBookmarks() const;
    void FocusBookmark(vplat::Bookmark bookmark);
    // The captions of the phonebook's number columns, by the batch's index
    // (MAIN_NUM, OFFICE_TEL1, OFFICE_TEL2, HOME_TEL, CELLUAR).
    QString NumberColumnCaption(int index) const;
    // Shows or hides a grid column by its name ("PBOffice"); PBName and
    // PBMainNumber always stay shown.
    void SetColumnVisible(const QString& name, bool visible);
    bool ColumnVisible(const QString& name) const;

    // --- the writers ------------------------------------------------------
    // The editor's OK: a new contact is inserted (with messages), an edited
    // one updated. False when nothing was written (a duplicate, a failed
    // write): the editor then stays open with its input.
    bool SaveContactFromDetail(bool isNew, const DETAIL_INFO& detail);
    bool InsertContact(DETAIL_INFO detail, bool silent);
    bool UpdateContact(const DETAIL_INFO& detail);
    void ReleaseContactEditLock(const DETAIL_INFO& detail);
    // The editor that has the row open, or null.
    TFormDetailInfo* EditorOf(vplat::Bookmark bookmark) const;
    void AddContactFromExternal(const CONTACT_OF_SAMETIME& contact);
    void EditContactFromExternal(const CONTACT_OF_SAMETIME& contact, bool locate);
    void DeleteContactFromExternal(const CONTACT_OF_SAMETIME& contact);
    DETAIL_INFO BuildContactFromExternal(const CONTACT_OF_SAMETIME& contact, bool merge) const;
    // The row whose NAME and MAIN_NUM equal the record's, letter case
    // ignored (every row, whatever the search shows).
    vplat::Bookmark FindContact(const QString& name, const QString& mainNumber) const;
    // The row's fourteen texts.
    DETAIL_INFO DetailOf(vplat::Bookmark bookmark) const;

    // The lookups the terminal asks of the phonebook.
    bool LookupPhonebookName(const std::vector<TDialDigitsForm>& forms, QString& name) const;
    bool LookupNumberByName(const QString& name, QString& number) const;

    // --- the phonebook file, import and export (UnitPhonebookFiles.cpp,
    // UnitExcelExchange.cpp, UnitGoldMineExchange.cpp, UnitActExchange.cpp,
    // UnitToolbarWinExchange.cpp) ------------------------------------------
    void NewPhoneBook();
    void OpenPhoneBookFile();
    void SavePhoneBookAs();
    void ImportPhoneBook();
    void ExportPhoneBook();
    // An empty path asks for the file.
    void ImportFromExcel(const QString& path);
    void ExportToExcel(const QString& path);
    void ImportFromGoldMine(const QString& path);
    void ExportToGoldMine(const QString& path);
    void ImportFromAct(const QString& path);
    void ExportToAct(const QString& path);
    // The contact folder whose EntryID is folderId; empty asks for one.
    void ImportFromOutlook(const QString& folderId);
    void ExportToOutlook(const QString& folderId);
    // Files dropped on the window: each workbook is imported, in order.
    void WMDropFiles(const QStringList& files);
    // The search, the page's buttons and the grid (off while an import runs).
    void SetPhonebookEditingEnabled(bool enabled);

    // --- the call log -----------------------------------------------------
    // One finished call (the terminal's record, on the UI thread).
    void AddCallLog(const QString& dateKey, const QString& number, const QString& callType,
                    const QString& duration, const QString& coLine);
    void RebuildRecentCallMenu();
    void btnCL_makecallClick();
    void btnCL_NewClick();
    void btnCL_DeleteClick();
    void btnCL_DeleteAllClick();
    void cxGridCallLogViewCellDblClick(int row);
    // The call log's rows as the grid shows them, newest first by default.
    std::vector<vplat::Bookmark> CallLogSelection() const;
    vplat::Bookmark CallLogFocused() const;

    // --- the recordings ---------------------------------------------------
    void AddRecList(const QString& ownerExt, const QString& name, const QString& number,
                    const QString& fileName, const QString& path, const QString& coLine);
    // 1 play, 2 pause, 3 stop, 4 next, 5 previous.
    void btnMediaClick(int tag);
    void PlayRecordFile(const QString& path);
    void PauseRecordPlay();
    void StopRecordPlay();
    void SetPlayCounterState(int state);
    void SetPlayProgress(int total, int value);
    void TimerSecCounterTimer();
    void TimerReadingProgTimer();
    void TimerMediaTimer();
    // withSender: the user's click (a question before the comment is kept);
    // without: the terminal stops the comment and it is thrown away.
    void cxLabelCommentClick(bool withSender);
    void btnRL_MakeCallClick();
    void cxGridRecListDBTableViewCellDblClick(int row);
    void btnRL_EmailClick();
    void btnRL_DeleteClick();
    void btnRL_DeleteAllClick();
    void dxBarRecListTextCommentClick();
    std::vector<vplat::Bookmark> RecListSelection() const;
    vplat::Bookmark RecListFocused() const;

    // --- the scheduled calls (UnitToolbarWinSchedule.cpp) -------------------
    QWidget* PanelSchDialTop = nullptr;
    TzwImageBtn* btnSD_New = nullptr;
    TzwImageBtn* btnSD_Edit = nullptr;
    TzwImageBtn* btnSD_MakeCall = nullptr;
    TzwImageBtn* btnSD_Delete = nullptr;
    TzwImageBtn* btnSD_DeleteAll = nullptr;
    QTableView* cxGridSchDialDBTableView = nullptr;
    vui::DatasetModel* DataSourceSchDial = nullptr;
    QMenu* dxBarPopupMenuSchDial = nullptr;
    QAction* dxBarSchDialAdd = nullptr;
    QAction* dxBarSchDialEdit = nullptr;
    QAction* dxBarSchDialCall = nullptr;
    QAction* dxBarSchDialDel = nullptr;
    QAction* dxBarSchDialDelAll = nullptr;
    QAction* dxBarPhoneBookSchDial = nullptr;
    TSessionTimer* TimerScheduleDial = nullptr;
    TFormScheduleDialInput* FormScheduleDialInput = nullptr;
    TFormConfirmScheduleDial* FormConfirmScheduleDial = nullptr;
    void btnSD_NewClick();
    void btnSD_EditClick();
    void btnSD_MakeCallClick();
    void btnSD_DeleteClick();
    void btnSD_DeleteAllClick();
    void cxGridSchDialDBTableViewCellDblClick(int row);
    void dxBarPhoneBookSchDialClick();
    void TimerScheduleDialTimer();
    // The terminal's restart at the first registration acknowledgement.
    void RestartScheduleDial();
    // The log-out's stop.
    void StopScheduleDial();
    vplat::Bookmark SchDialFocused() const;
    std::vector<vplat::Bookmark> SchDialSelection() const;

    // --- the conference rooms (UnitToolbarWinConfRoom.cpp) ------------------
    QWidget* PanelConfTop = nullptr;
    TzwToolbarBtn* zwToolbarBtnConfCreate = nullptr;
    TzwToolbarBtn* zwToolbarBtnConfEnter = nullptr;
    QStackedWidget* cxPageControlConf = nullptr;
    QWidget* cxTabConf_Create = nullptr;
    QWidget* cxTabConf_Enter = nullptr;
    QLabel* LabelConfRoomNumber = nullptr;
    QLineEdit* cxTextEditConfRoomNumber = nullptr;
    TzwToolbarBtn* btnConfRoomList1 = nullptr;
    QLabel* LabelConfAccessCode = nullptr;
    QLineEdit* cxTextEditConfAccessCode = nullptr;
    TzwToolbarBtn* btnConf_Create = nullptr;
    TzwToolbarBtn* btnConf_Cancel = nullptr;
    QLabel* LabelConfSubject = nullptr;
    QLineEdit* cxTextEditConfSubject = nullptr;
    QLabel* LabelConfMember = nullptr;
    QLineEdit* cxTextEditConfMember = nullptr;
    QLabel* LabelConfDateTime = nullptr;
    QDateTimeEdit* cxDateEditConfDate = nullptr;
    TzwImageBtn* btnConfDateNow = nullptr;
    QLabel* LabelConfContents = nullptr;
    QPlainTextEdit* cxMemoConfMemo = nullptr;
    TzwToolbarBtn* btnClear = nullptr;
    TzwToolbarBtn* btnConf_SendEmail = nullptr;
    QLineEdit* EditDidNumber = nullptr;   // hidden
    QPushButton* btnConfSearch = nullptr; // hidden, does nothing
    QLabel* LabelConfEnterRoomNumber = nullptr;
    QLineEdit* cxTextEditConfEnterRoomNumber = nullptr;
    TzwToolbarBtn* btnConfRoomList2 = nullptr;
    QLabel* LabelConfEnterAccessCode = nullptr;
    QLineEdit* cxTextEditConfEnterAccessCode = nullptr;
    TzwToolbarBtn* btnConf_Enter = nullptr;
    QLabel* LabelMemberIntheRoom = nullptr;
    QTreeWidget* ListViewConfCallList = nullptr;
    void zwToolbarBtnConfCreateMouseDown();
    void zwToolbarBtnConfEnterMouseDown();
    void cxTabConf_CreateShow();
    void btnConf_CreateClick();
    void btnConf_CancelClick();
    void btnConf_SendEmailClick();
    void btnClearClick();
    void btnConf_EnterClick();
    // tag 1: the Create page's room number takes the pick, else the Enter
    // page's.
    void btnConfRoomListClick(int tag);
    // The PBX's confirmation of a created room: line 1 room number, 2 CO
    // number, 3 access code.
    void SetConfRoomInfo(int kind, const QString& text);
    // The terminal fills the fields of both pages on the same confirmation.
    void ShowConfRoomFields(const QString& roomNumber, const QString& didNumber,
                            const QString& enterRoomNumber, const QString& enterAccessCode);
    // One member of the joined room: Position 1 starts the list anew,
    // Count 0 empties it.
    void UpdateConfMemberList(bool isStation, const QString& number, int position, int count);
    bool ConfCallListHasRows() const;
    void ClearConfCallList();
    // The room-list buttons and the room-number widths by PBX.
    void AdaptConfRoomToSystemType(int systemType, bool newerGeneration);

    // --- mail -------------------------------------------------------------
    // Opens a mailto: link in the user's mail program (never a shell).
    void SendEmail(const QString& to, const QString& subject, const QString& body, const QString& attachName,
                   const QString& attachPath);

protected:
    void showEvent(QShowEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;
    void dragEnterEvent(QDragEnterEvent* e) override;
    void dropEvent(QDropEvent* e) override;

private:
    // The pages' controls; the parts the start needs are made by the
    // Build*Data steps in the constructor.
    void Build();
    void BuildPhonebookData();
    void BuildCallLogData();
    void BuildRecListData();
    void BuildSchDialData();
    bool BackUpPhoneBook();
    void StartExchangeRun(std::unique_ptr<TExchangeRun> run);
    void BuildFrame();
    void BuildPhonebookPage();
    void LayoutPhonebookPage();
    void ApplyPhonebookLanguage();
    void BuildCallLogPage();
    void LayoutCallLogPage();
    void ApplyCallLogLanguage();
    void DialCallLogRow(vplat::Bookmark row);
    void BuildRecListPage();
    void LayoutRecListPage();
    void ApplyRecListLanguage();
    void BuildSchDialPage();
    void LayoutSchDialPage();
    void ApplySchDialLanguage();
    void BuildConfRoomPage();
    void LayoutConfRoomPage();
    void ApplyConfRoomLanguage();
    void ShowConfSubPage(bool create);
    void OpenScheduleInput(const QString& name, const QStringList& numbers, const QString& number,
                           const QString& company, const QDateTime& when, bool edit);
    // The input dialog's OK: false keeps the dialog open.
    bool SaveSchedulePlan();
    void AskNextPlan();
    void SetRecListControlsEnabled(bool enabled);
    void SetDeleteControlsEnabled(bool enabled);
    void ShowPlayButton(bool play);
    void CloseMediaPlayer();
    // Deletes a recording's file, only inside the recordings folder.
    void DeleteRecordingFile(const QString& path);
    bool PhonebookEventFilter(QObject* watched, QEvent* e);
    void LayoutFrame();
    bool OpenTable(vplat::Dataset* ds, const char* file, const vplat::FieldList& fields, const QString& path);
    void RestoreGridLayouts();
    void StoreGridLayouts();
    void SelectFirstRow(QTableView* view);
    void PhonebookFilterChanged();
    void KeepFixedColumnsInFront();
    void SendContactNumber(int mode, int kind);
    vplat::Record RecordOf(const DETAIL_INFO& detail, vplat::Bookmark base) const;
    // A phonebook write failed (disk full, file locked): traced, and told
    // unless silent.
    void ReportWriteFailure(bool silent);
    void BorderPressed(QWidget* handle, Qt::Edges edges, const QPoint& globalPos);

    std::unique_ptr<TChildLayout> m_ownLayout;
    // The plan the input dialog edits, and the due plans waiting for the
    // question to close.
    struct TSchedulePlan {
        QString Name, Number, Company;
    };
    vplat::Bookmark m_editedPlan = vplat::kNoBookmark;
    std::deque<TSchedulePlan> m_waitingPlans;
    QHash<vplat::Bookmark, QPointer<TFormDetailInfo>> m_editLocks;
    bool m_standardFormatRevealed = false;
    bool m_destroyed = false;
    bool m_fixingColumns = false;
    // A border drag the window manager could not take (sizing by hand).
    QWidget* m_sizingHandle = nullptr;
    Qt::Edges m_sizingEdges;
    QPoint m_sizingStart;
    QSize m_sizingStartSize;
    mutable ui::TLaterBuild fBuild;
};

extern TFormToolbarWin* FormToolbarWin;

// Creates FormToolbarWin (the start-up's row) and points the terminal's
// contacts services at it.
QWidget* CreateFormToolbarWin();
