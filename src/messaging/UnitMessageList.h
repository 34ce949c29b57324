// The message inbox: one window, kept for the whole run, with three pages
// (voice mail, station SMS, missed calls) chosen from a page list. It owns
// the SMS, missed-call and voice-mail tables (MessageTables.h); new rows go
// to the top and every grid shows the newest first.
//
// The SMS and missed-call pages are in UnitMessageList.cpp; the voice-mail
// page (station list, list rebuilt from the backed-up voice files, playback,
// delete, backup) in UnitMessageListVoiceMail.cpp.
//
// UI thread only.
#pragma once
#include "platform/Dataset.h"
#include "ui/LaterBuild.h"

#include <QDateTime>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <vector>

class QComboBox;
class QLabel;
class QListWidget;
class QPlainTextEdit;
class QStackedWidget;
class QTableView;
class QWidget;
class TSessionTimer;
class TWavPlayer;
class TzwImageBtn;
class TzwToolbarBtn;

namespace vui {
class DatasetModel;
}
namespace ui {
struct TSkinFrame;
}

// One station of the voice-mail station list and its message count.
struct TVMInfo {
    QString Station;
    int Count = 0;
};

class TFormMessageList : public QWidget {
public:
    // The tables open at once; the controls may come later (ui/LaterBuild.h).
    TFormMessageList();
    ~TFormMessageList() override;
    void EnsureBuilt() { fBuild.Run(); }

    // ---- The window and its tables ----
    std::unique_ptr<ui::TSkinFrame> Frame;
    QLabel* LabelTitle = nullptr;
    QListWidget* ListViewCallLeft = nullptr;
    QStackedWidget* cxPageControlMsgList = nullptr;
    QWidget* cxTabVM = nullptr;
    QWidget* cxTabSMS = nullptr;
    QWidget* cxTabMissCall = nullptr;
    QLabel* ImageResize = nullptr;

    vplat::Dataset* ClientDataSetMsgSMS = nullptr;
    vplat::Dataset* ClientDataSetMsgMissCall = nullptr;
    vplat::Dataset* ClientDataSetMsgVM = nullptr;
    vui::DatasetModel* DataSourceSMS = nullptr;
    vui::DatasetModel* DataSourceMissCall = nullptr;
    vui::DatasetModel* DataSourceVM = nullptr;

    // ---- SMS page ----
    QTableView* cxGridDBTableViewSMS = nullptr;
    TzwImageBtn* btnSMSCall = nullptr;
    TzwImageBtn* btnSMSReply = nullptr;
    TzwImageBtn* btnSMSRefresh = nullptr;
    TzwImageBtn* btnSMS_Delete = nullptr;
    TzwImageBtn* btnSMS_DeleteAll = nullptr;
    QWidget* PanelSMSMain = nullptr;
    QLabel* LabelSMSContent = nullptr;
    QPlainTextEdit* MemoSMSContent = nullptr;

    // ---- Missed-call page ----
    QTableView* cxGridDBTableViewMissCall = nullptr;
    TzwImageBtn* btnMissCallCall = nullptr;
    TzwImageBtn* btnMissedCallDelete = nullptr;
    TzwImageBtn* btnMissedCallDeleteAll = nullptr;

    // ---- Voice-mail page ----
    QComboBox* ComboBoxVMStation = nullptr;
    QLabel* LabelCurrentStaVMNumber = nullptr;
    TzwToolbarBtn* btnBackupStart = nullptr;
    TzwToolbarBtn* btnRemoveSystem = nullptr;
    TzwImageBtn* btnVMCall = nullptr;
    TzwImageBtn* btnVMRefresh = nullptr;
    TzwImageBtn* btnVM_Delete = nullptr;
    TzwImageBtn* btnVM_DeleteAll = nullptr;
    QTableView* cxGridDBTableViewVM = nullptr;
    TzwImageBtn* btnPlay = nullptr;
    TzwImageBtn* btnStop = nullptr;
    TzwImageBtn* btnNext = nullptr;
    TzwImageBtn* btnPrev = nullptr;
    QLabel* ImageMediaBg = nullptr;
    QLabel* ImageMediaLeft = nullptr;
    QLabel* ImageMediaTab = nullptr;
    QLabel* cxLabelTimeMinSec = nullptr;
    TWavPlayer* MediaPlayer1 = nullptr;
    TSessionTimer* TimerMedia = nullptr;
    TSessionTimer* TimerSecCounter = nullptr;
    TSessionTimer* TimerReadingProg = nullptr;
    TSessionTimer* TimerResize = nullptr;

    // The voice-mail page's state.
    bool Playing = false;
    bool PlayerClosed = true;
    bool RefreshAfterPlay = false;
    int PlayMinutes = 0;
    int PlaySeconds = 0;
    int PlayLength = 0; // ms
    int LastPercent = 0;

    // ---- Entries ----
    // Files one received SMS at the top ("mm/dd/yyyy hh:nn"); false, and
    // nothing filed, for a date text that does not hold a date there.
    bool AddReceivedSMS(const QString& date, const QString& name, const QString& number,
                        const QString& content);
    // Files one missed call and raises the missed-call counter.
    void AddMissedCall(const QString& name, const QString& number, const QString& coLine,
                       const QDateTime& start);
    // 0 voice mail, 1 SMS, 2 missed calls.
    void ShowMessagePage(int page);
    int CurrentPage() const;
    void ApplyLanguage();
    void BuildPageList();
    // The PBX's system type after the log-in: its SMS lists can be asked
    // for again on types 5 and 7, never on 1, 4 and 6.
    void AdaptToSystemType(int systemType);
    // The log-out: the window closes when shown, the station list empties.
    void LogOut();

    // SMS page
    void MarkSMSRead();
    void btnSMS_DeleteClick();
    void btnSMS_DeleteAllClick();
    void btnSMSCallClick();
    void SMSDoubleClick();
    void btnSMSReplyClick();
    void btnSMSRefreshClick();
    // Missed-call page
    void MarkMissCallRead();
    void btnMissedCallDeleteClick();
    void btnMissedCallDeleteAllClick();
    void btnMissCallCallClick();
    void MissCallDoubleClick();

    // ---- Voice-mail page ----
    // Stores a station's count and answers the sum; the list is rebuilt.
    int SetVoiceMailCount(const QString& station, int count);
    // The stations as listed, with their counts (none before the build).
    std::vector<TVMInfo> Stations() const;
    // The selected station's count; -1 when none is selected.
    int SelectedCount() const;
    void RebuildVoiceMailList();
    void AddVoiceMailRow(const QDateTime& when, const QString& name, const QString& number,
                         const QString& fileName, const QString& path);
    // The play controls: tag 1 play, 3 stop, 4 next, 5 previous.
    void PlayControlClick(int tag);
    void PlayVoiceMail(const QString& wavPath);
    void TimerMediaTimer();
    void TimerSecCounterTimer();
    void TimerReadingProgTimer();
    void DrawProgress(int percent);
    void btnBackupStartClick();
    // The backup helper has gone: the buttons come back, the list is read.
    void BackupEnded();
    void btnRemoveSystemClick();
    void btnVM_DeleteClick();
    void btnVM_DeleteAllClick();
    void btnVMCallClick();
    void VMDoubleClick();
    // The backup folder: the program folder's "JOVBackup".
    static QString BackupFolder();

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;
    void showEvent(QShowEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    void Build();
    void BuildSMSPage();
    void BuildMissCallPage();
    void BuildVoiceMailPage();
    void LayoutPages();
    void LayoutVoiceMailPage();
    void ApplyVoiceMailLanguage();
    void DialMissedCall(vplat::Bookmark b);
    void OpenTables();
    bool OpenTable(vplat::Dataset* ds, const char* file, const vplat::FieldList& fields);
    // Inserts values at the top of ds (before its first row).
    bool InsertAtTop(vplat::Dataset* ds, const vplat::Record& values);
    void MarkRead(vplat::Dataset* ds, QTableView* grid, vui::DatasetModel* model);
    // Deletes the selected rows (all: every row) after the question.
    bool DeleteRows(vplat::Dataset* ds, QTableView* grid, vui::DatasetModel* model, bool all);
    void ShowFocusedContent();
    void ClosePlayer();
    // The steps of a playback that has ended (stopped, or the player closed).
    void PlaybackEnded();
    void StopPlayback();
    void ConvertAndPlay(const QString& path);
    void ResetTimeLabel();
    void SetVoiceMailControlsEnabled(bool on);
    void DeleteVoiceFiles(const QString& path);
    bool m_firstShow = true;
    int m_lastMode = 0;
    bool m_backupRunning = false;
    ui::TLaterBuild fBuild;
};

extern TFormMessageList* FormMessageList;
TFormMessageList* CreateFormMessageList();
