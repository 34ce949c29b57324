// The LDAP window: a search page (keyword, results, the selected person's
// details and two call buttons) and a settings page (server, search base,
// log-in, SSL, port, maximum results, time-out), switched by two skinned
// buttons above them.
//
// A search runs on a worker thread while PanelWait shows; it ends within
// the time-out of the settings (each step of it does) and hands its results
// back to the UI thread by a queued call, so the program keeps working
// while the server is slow or silent. One search at a time: a search asked
// while one runs is dropped (traced).
#pragma once
#include <QString>
#include <QStringList>
#include <QWidget>
#include <memory>
#include <vector>

#include "contacts/UnitLDAPCore.h"
#include "ui/LaterBuild.h"

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QStackedWidget;
class QTimer;
class QTreeWidget;
class TzwImageBtn;
class TzwToolbarBtn;
namespace ui {
struct TSkinFrame;
}

class TFormLDAP : public QWidget {
    Q_OBJECT
public:
    explicit TFormLDAP(QWidget* parent = nullptr);
    ~TFormLDAP() override;
    // Made at start-up, it builds its controls later (ui::TLaterBuild);
    // every entry point that reaches them calls this first.
    void EnsureBuilt() { fBuild.Run(); }
    bool Built() const { return fBuild.Built(); }

    std::unique_ptr<ui::TSkinFrame> Frame;
    QLabel* LabelTitle = nullptr;
    TzwToolbarBtn* zwToolbarBtnLDAPSearch = nullptr;
    TzwToolbarBtn* zwToolbarBtnLDAPSetting = nullptr;
    QStackedWidget* cxPageControlLDAP = nullptr;
    QWidget* cxTabLDAP_Search = nullptr;
    QWidget* cxTabLDAP_Setting = nullptr;

    // Search page
    QLabel* Label_input_keyword = nullptr;
    QLineEdit* Edit_searchwork = nullptr;
    TzwImageBtn* btnLdapSearch = nullptr;
    QLabel* Label_SearchResult = nullptr;
    // Columns: name, company, department, job title, telephone, mobile, e-mail.
    QTreeWidget* ListViewLDAPResultList = nullptr;
    QGroupBox* GroupBox_CurNameAndCompany = nullptr;
    QLabel* Label_Department = nullptr;
    QLabel* Label_Jobtitle = nullptr;
    QLabel* Label_Telephone = nullptr;
    QLabel* Label_cell = nullptr;
    QLabel* Label_email = nullptr;
    QLineEdit* Edit_Department = nullptr;
    QLineEdit* Edit_JobTitle = nullptr;
    QLineEdit* Edit_Telephone = nullptr;
    QLineEdit* Edit_Cell = nullptr;
    QLineEdit* Edit_Email = nullptr;
    TzwImageBtn* btnMakeCallTel = nullptr;
    TzwImageBtn* btnMakeCallCell = nullptr;

    // Settings page
    QLabel* Label_ServerName = nullptr;
    QLabel* Label_SearchBase = nullptr;
    QLineEdit* Edit_ServerName = nullptr;
    QLineEdit* Edit_SearchBase = nullptr;
    QGroupBox* GroupBox_LoginInfo = nullptr;
    QCheckBox* CheckBox_Login = nullptr;
    QLabel* Label_directoryID = nullptr;
    QLabel* Label_directoryPw = nullptr;
    QLineEdit* Edit_directoryID = nullptr;
    QLineEdit* Edit_directoryPw = nullptr;
    QGroupBox* GroupBox_Option = nullptr;
    QCheckBox* CheckBox_ssl = nullptr;
    QLabel* Label_port = nullptr;
    QLabel* Label_maxResult = nullptr;
    QLabel* Label_Timeout = nullptr;
    QLineEdit* Edit_Port = nullptr;
    QLineEdit* Edit_maxResult = nullptr;
    QLineEdit* Edit_timeout = nullptr;

    TzwToolbarBtn* btnApply = nullptr; // settings page only
    TzwToolbarBtn* btnOK = nullptr;
    QWidget* PanelWait = nullptr;
    QLabel* LabelWait = nullptr;
    // 100 ms, once: Enter in the keyword edit.
    QTimer* TimerSearchKey = nullptr;

    void ApplyLanguage();
    void LoadSettings();
    bool SaveSettings();
    // keyword as given (the call box trims its text first); show brings the
    // window up first.
    void DoSearch(const QString& keyword, bool show);
    void ShowSearchPage();
    void ShowSettingPage();
    bool Searching() const { return m_searching; }

    void btnOKClick();
    void btnApplyClick();
    void zwImageBtnCloseClick();
    void CheckBox_LoginClick();
    void CheckBox_sslClick();
    void btnLdapSearchClick();
    void TimerSearchKeyTimer();
    void ListViewLDAPResultListChange();
    void btnMakeCallTelClick();
    void btnMakeCallCellClick();

signals:
    // A search's results are in the list (or it failed and said why).
    void SearchFinished();

protected:
    void showEvent(QShowEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void Build();
    struct TResult {
        int Rc = 0;
        std::vector<ldapEntry> Entries;
        QStringList Messages;
    };
    void BuildSearchPage();
    void BuildSettingPage();
    void EnableLogin(bool on);
    void ShowResults(const TResult& result);
    void ClearDetails();
    void Dial(const QString& number);

    bool m_searching = false;
    ui::TLaterBuild fBuild;
};

extern TFormLDAP* FormLDAP;
QWidget* CreateFormLDAP();
