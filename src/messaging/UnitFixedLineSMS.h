// Fixed-line SMS: text messages to and from outside numbers over the PBX's
// outside lines. The Sending page sends one message to its targets one
// after the other, each showing its own state (ready, sent, failed); the
// Received page is the inbox of received fixed-line SMS ("MsgFixedSMS.cds"),
// newest first.
//
// Sending is one target at a time: the next goes when the PBX has answered
// the one before (FixedSMSSent), or when its answer has not come within a
// minute (the target is then marked failed), so a lost answer never leaves
// the window stuck in sending. UI thread; the timeout runs on the program
// clock.
#pragma once
#include "phone/UnitOptionForm.h"
#include "platform/Dataset.h"

class QAction;
class QLineEdit;
class QPlainTextEdit;
class QStackedWidget;
class QTableView;
class QTreeWidget;
class QTreeWidgetItem;
class TSessionTimer;
namespace vui {
class DatasetModel;
}

// The received table's file below the program folder and its columns.
inline constexpr const char* kMsgFixedSMSFile = "\\Database\\MsgFixedSMS.cds";
vplat::FieldList MsgFixedSMSFields();

// "mm/dd/yyyy hh:nn" as a date and time with 0 seconds; invalid when the
// text is short, not numeric at its fixed places or no real date.
QDateTime ParseMessageDate(const QString& text);

// What NumberToDigits answers for a text that is a name, not a number.
inline constexpr char kGuessName[] = "I_GUESS_NAME";

class TFormFixedLineSMS : public TOptionForm {
    Q_OBJECT
public:
    TFormFixedLineSMS();
    ~TFormFixedLineSMS() override;

    // Target states: ready (no picture), sent (picture 0), failed (picture 1).
    enum TargetColumn { kStateColumn, kNameColumn, kNumberColumn };

    TzwToolbarBtn* btnSMSSendTab = nullptr;
    TzwToolbarBtn* btnSMSRevTab = nullptr;
    QStackedWidget* cxPageControlPSTNSMS = nullptr;
    QWidget* cxTabSheetSend = nullptr;
    QWidget* cxTabSheetRev = nullptr;

    // Sending page.
    QLabel* LabelOriginNumber = nullptr;
    QLineEdit* EditOriginNumber = nullptr;
    QLabel* LabelTargetNumber = nullptr;
    QLineEdit* EditTargetNumber = nullptr;
    TzwImageBtn* btnAddNew = nullptr;
    QTreeWidget* ListViewFixedSMSTargetList = nullptr;
    TzwImageBtn* btnListDel = nullptr;
    QLabel* LabelMessage = nullptr;
    QPlainTextEdit* MemoMessageSend = nullptr;
    TzwToolbarBtn* btnClear = nullptr;
    TzwToolbarBtn* btnSendNow = nullptr;
    TSessionTimer* TimerFixedSMSResult = nullptr;

    // Received page.
    vplat::Dataset* ClientDataSetMsgFixedSMS = nullptr;
    vui::DatasetModel* DataSourceMsgFixedSMS = nullptr;
    QTableView* cxGridDBTableViewFixedSMS = nullptr;
    TzwImageBtn* btnFixedSMSCall = nullptr;
    TzwImageBtn* btnFixedSMSReply = nullptr;
    TzwImageBtn* btnFixedSMS_Delete = nullptr;
    TzwImageBtn* btnFixedSMS_DeleteAll = nullptr;
    QLabel* LabelSMSContent = nullptr;
    QPlainTextEdit* MemoSMSContent = nullptr;
    TzwToolbarBtn* btnOK = nullptr;

    // The target being sent; -1 while no sending runs.
    int CurrentTarget = -1;

    void ApplyLanguage() override;

    // Sending page.
    static QString NumberToDigits(const QString& text);
    void AddFixedSMSTarget(const QString& number);
    void btnAddNewClick();
    void btnSendNowClick();
    void FixedSMSSent(bool ok);
    void btnListDelClick();
    void btnClearClick();
    // The state key of a target row ("fixed_sms_status_ready", ...).
    QString TargetState(int row) const;
    int TargetCount() const;
    // The PBX's limit of a message (0: none given, 160).
    void SetMessageMaxLength(int length);

    // Received page.
    bool AddReceivedFixedSMS(const QString& date, const QString& name, const QString& number,
                             const QString& text);
    void RowRead();
    void btnFixedSMS_DeleteClick();
    void btnFixedSMS_DeleteAllClick();
    void btnFixedSMSReplyClick();
    void btnFixedSMSCallClick();
    // The number a call back dials: the own area code cut from the front,
    // then "+cc " before it when a country code is set.
    static QString CallBackNumber(const QString& number);

    // Pages: 0 Sending, 1 Received.
    void ShowPage(int page);
    int CurrentPage() const;
    void ShowReceivedPage();

protected:
    void showEvent(QShowEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void Build();
    void BuildSendPage();
    void BuildReceivePage();
    void ApplyReceivedCaptions();
    // Clicks, arrow keys and double clicks of the received grid.
    bool ReceivedGridEvent(QObject* watched, QEvent* e);
    bool OpenReceivedTable();
    void AddTargetRow(const QString& number);
    void SetTargetState(int row, const char* state);
    void SetSendingControlsEnabled(bool on);
    void SendCurrent();
    // The missing answer of the current target counts as a failure.
    void ResultMissing();
    vplat::Bookmark FocusedRow() const;
    std::vector<vplat::Bookmark> SelectedRows() const;
    void ShowContentOf(vplat::Bookmark row);
};

extern TFormFixedLineSMS* FormFixedLineSMS;
TFormFixedLineSMS* CreateFormFixedLineSMS();

// The phonebook pop-up's fixed-line SMS item (UnitFixedLineSMSPhonebook.cpp):
// made on first use, nullptr without the phonebook; shown while the PBX
// offers fixed-line SMS. Its click hands the chosen contacts' first number
// longer than an extension to the window and shows it.
QAction* PhonebookFixedSmsItem();
void ShowPhonebookFixedSmsItem(bool shown);
void AddPhonebookSelectionToFixedSms();
