#include "contacts/UnitLDAP.h"

#include "core/SettingKeys.h"
#include "core/Udebug.h"
#include "core/UnitBtnEvent.h"
#include "core/UnitCommonProc.h"
#include "core/UnitLanguage.h"
#include "ui/PhoneGlyphs.h"
#include "ui/WidgetFactory.h"
#include "ui/zwImageBtn.h"
#include "ui/zwToolbarBtn.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QRegularExpressionValidator>
#include <QScreen>
#include <QStackedWidget>
#include <QTimer>
#include <QTreeWidget>
#include <thread>

TFormLDAP* FormLDAP = nullptr;

namespace {

constexpr int kWidth = 306;
constexpr int kHeight = 424;
constexpr int kPageTop = 60;
constexpr int kPageHeight = 326;
constexpr int kLookPressed = 3;

QString Flag(bool on)
{
    return on ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
}

QString T(const char* key)
{
    return GetText(QLatin1String(key));
}

// A magnifying glass: the search button's picture.
skin::GlyphPainter SearchGlyph()
{
    return [](QPainter& p, const QRectF& r, const QColor& ink) {
        const qreal s = std::min(r.width(), r.height()) * 0.62;
        const QRectF lens(r.center().x() - s * 0.55, r.center().y() - s * 0.55, s * 0.75, s * 0.75);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(skin::RoundStroke(ink, std::max<qreal>(1.6, s * 0.12)));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(lens);
        const QPointF from = lens.center() + QPointF(lens.width() * 0.36, lens.height() * 0.36);
        p.drawLine(from, from + QPointF(s * 0.36, s * 0.36));
    };
}

void AcceptDigitsOnly(QLineEdit* e)
{
    e->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), e));
}

} // namespace

TFormLDAP::TFormLDAP(QWidget* parent) : QWidget(parent, Qt::Window | Qt::FramelessWindowHint)
{
    setObjectName("FormLDAP");
    ui::StyleClient(this, skin::kPanelBack);
    resize(kWidth, kHeight);
    TimerSearchKey = new QTimer(this);
    TimerSearchKey->setObjectName("TimerSearchKey");
    TimerSearchKey->setInterval(100);
    TimerSearchKey->setSingleShot(true);
    connect(TimerSearchKey, &QTimer::timeout, this, &TFormLDAP::TimerSearchKeyTimer);

    // Centred on the desktop.
    if (QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - QPoint(kWidth / 2, kHeight / 2));
    RegisterCaptionRoutine(QStringLiteral("TFormLDAP"), [this] {
        // An unbuilt window takes the captions when it is built.
        if (fBuild.Built())
            ApplyLanguage();
    });
    fBuild.Set(this, [this] { Build(); });
}

void TFormLDAP::Build()
{
    Frame = std::make_unique<ui::TSkinFrame>(ui::MakeSkinFrame(this));
    LabelTitle = Frame->LabelTitle;
    Frame->zwImageBtnClose->OnClick = [this] { zwImageBtnCloseClick(); };

    zwToolbarBtnLDAPSearch = ui::MakeToolbarButton(this, "zwToolbarBtnLDAPSearch", QRect(8, 32, 90, 24));
    zwToolbarBtnLDAPSetting = ui::MakeToolbarButton(this, "zwToolbarBtnLDAPSetting", QRect(100, 32, 90, 24));
    // The pages switch on mouse down, as tabs do.
    zwToolbarBtnLDAPSearch->OnMouseDown = [this](const TMouseMessage&) { ShowSearchPage(); };
    zwToolbarBtnLDAPSetting->OnMouseDown = [this](const TMouseMessage&) { ShowSettingPage(); };

    cxPageControlLDAP
        = ui::Make<QStackedWidget>(this, "cxPageControlLDAP", QRect(0, kPageTop, kWidth, kPageHeight));
    cxTabLDAP_Search = new QWidget(cxPageControlLDAP);
    cxTabLDAP_Search->setObjectName("cxTabLDAP_Search");
    cxTabLDAP_Setting = new QWidget(cxPageControlLDAP);
    cxTabLDAP_Setting->setObjectName("cxTabLDAP_Setting");
    cxPageControlLDAP->addWidget(cxTabLDAP_Search);
    cxPageControlLDAP->addWidget(cxTabLDAP_Setting);
    BuildSearchPage();
    BuildSettingPage();

    btnApply = ui::MakeToolbarButton(this, "btnApply", QRect(kWidth - 2 * 75 - 14, kHeight - 32, 75, 25));
    btnOK = ui::MakeToolbarButton(this, "btnOK", QRect(kWidth - 75 - 8, kHeight - 32, 75, 25));
    btnApply->OnClick = [this] { btnApplyClick(); };
    btnOK->OnClick = [this] { btnOKClick(); };

    PanelWait = ui::Make<QWidget>(this, "PanelWait", QRect(40, kPageTop + 110, kWidth - 80, 48));
    PanelWait->setAutoFillBackground(true);
    {
        QPalette pal = PanelWait->palette();
        pal.setColor(QPalette::Window, skin::kBandBack);
        PanelWait->setPalette(pal);
    }
    LabelWait
        = ui::MakeLabel(PanelWait, "LabelWait", QString(), QRect(0, 0, kWidth - 80, 48), skin::kInkOnDark);
    LabelWait->setAlignment(Qt::AlignCenter);
    PanelWait->hide();

    Frame->Raise();
    ListViewLDAPResultList->clear();
    ApplyLanguage();
    ShowSearchPage();
}

TFormLDAP::~TFormLDAP()
{
    UnregisterCaptionRoutine(QStringLiteral("TFormLDAP"));
    if (FormLDAP == this)
        FormLDAP = nullptr;
}

void TFormLDAP::BuildSearchPage()
{
    QWidget* page = cxTabLDAP_Search;
    Label_input_keyword = ui::MakeLabel(page, "Label_input_keyword", QString(), QRect(10, 4, 286, 16));
    Edit_searchwork = ui::MakeEdit(page, "Edit_searchwork", 100, QRect(10, 22, 254, 23));
    Edit_searchwork->installEventFilter(this);
    btnLdapSearch = ui::MakeImageButton(page, "btnLdapSearch", QRect(268, 21, 28, 25), SearchGlyph());
    btnLdapSearch->OnClick = [this] { btnLdapSearchClick(); };

    Label_SearchResult = ui::MakeLabel(page, "Label_SearchResult", QString(), QRect(10, 52, 286, 16));
    ListViewLDAPResultList = ui::Make<QTreeWidget>(page, "ListViewLDAPResultList", QRect(10, 70, 286, 118));
    ListViewLDAPResultList->setColumnCount(7);
    ListViewLDAPResultList->setRootIsDecorated(false);
    ListViewLDAPResultList->setUniformRowHeights(true);
    ListViewLDAPResultList->setSelectionMode(QAbstractItemView::SingleSelection);
    ListViewLDAPResultList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ListViewLDAPResultList->header()->setDefaultSectionSize(80);
    ListViewLDAPResultList->header()->setStretchLastSection(false);
    connect(ListViewLDAPResultList, &QTreeWidget::currentItemChanged, this,
            [this] { ListViewLDAPResultListChange(); });

    GroupBox_CurNameAndCompany
        = ui::Make<QGroupBox>(page, "GroupBox_CurNameAndCompany", QRect(10, 194, 286, 130));
    struct Row {
        QLabel** label;
        const char* labelName;
        QLineEdit** edit;
        const char* editName;
        TzwImageBtn** call;
        const char* callName;
    } rows[] = {
        {&Label_Department, "Label_Department", &Edit_Department, "Edit_Department", nullptr, nullptr},
        {&Label_Jobtitle, "Label_Jobtitle", &Edit_JobTitle, "Edit_JobTitle", nullptr, nullptr},
        {&Label_Telephone, "Label_Telephone", &Edit_Telephone, "Edit_Telephone", &btnMakeCallTel,
         "btnMakeCallTel"},
        {&Label_cell, "Label_cell", &Edit_Cell, "Edit_Cell", &btnMakeCallCell, "btnMakeCallCell"},
        {&Label_email, "Label_email", &Edit_Email, "Edit_Email", nullptr, nullptr},
    };
    int y = 20;
    for (const Row& r : rows) {
        *r.label = ui::MakeLabel(GroupBox_CurNameAndCompany, r.labelName, QString(), QRect(8, y + 2, 84, 18));
        const int editWidth = r.call ? 152 : 184;
        *r.edit = ui::MakeEdit(GroupBox_CurNameAndCompany, r.editName, 255, QRect(94, y, editWidth, 21));
        (*r.edit)->setReadOnly(true);
        if (r.call)
            *r.call = ui::MakeImageButton(GroupBox_CurNameAndCompany, r.callName, QRect(250, y - 1, 28, 23),
                                          skin::HandsetGlyph(skin::kKeyAnswer, false));
        y += 21;
    }
    btnMakeCallTel->OnClick = [this] { btnMakeCallTelClick(); };
    btnMakeCallCell->OnClick = [this] { btnMakeCallCellClick(); };
}

void TFormLDAP::BuildSettingPage()
{
    QWidget* page = cxTabLDAP_Setting;
    Label_ServerName = ui::MakeLabel(page, "Label_ServerName", QString(), QRect(10, 4, 286, 16));
    Edit_ServerName = ui::MakeEdit(page, "Edit_ServerName", 100, QRect(10, 22, 286, 23));
    Label_SearchBase = ui::MakeLabel(page, "Label_SearchBase", QString(), QRect(10, 52, 286, 16));
    Edit_SearchBase = ui::MakeEdit(page, "Edit_SearchBase", 100, QRect(10, 70, 286, 23));

    GroupBox_LoginInfo = ui::Make<QGroupBox>(page, "GroupBox_LoginInfo", QRect(10, 102, 286, 96));
    CheckBox_Login = ui::MakeCheck(GroupBox_LoginInfo, "CheckBox_Login", QString(), QRect(10, 20, 266, 20));
    Label_directoryID
        = ui::MakeLabel(GroupBox_LoginInfo, "Label_directoryID", QString(), QRect(10, 46, 96, 18));
    // A bind DN ("cn=...,ou=...,dc=...") rarely fits in 20 characters.
    Edit_directoryID = ui::MakeEdit(GroupBox_LoginInfo, "Edit_directoryID", 255, QRect(108, 44, 168, 21));
    Label_directoryPw
        = ui::MakeLabel(GroupBox_LoginInfo, "Label_directoryPw", QString(), QRect(10, 70, 96, 18));
    Edit_directoryPw = ui::MakeEdit(GroupBox_LoginInfo, "Edit_directoryPw", 20, QRect(108, 68, 168, 21));
    Edit_directoryPw->setEchoMode(QLineEdit::Password);
    connect(CheckBox_Login, &QCheckBox::clicked, this, &TFormLDAP::CheckBox_LoginClick);

    GroupBox_Option = ui::Make<QGroupBox>(page, "GroupBox_Option", QRect(10, 206, 286, 116));
    CheckBox_ssl = ui::MakeCheck(GroupBox_Option, "CheckBox_ssl", QString(), QRect(10, 20, 266, 20));
    Label_port = ui::MakeLabel(GroupBox_Option, "Label_port", QString(), QRect(10, 46, 136, 18));
    Edit_Port = ui::MakeEdit(GroupBox_Option, "Edit_Port", 8, QRect(150, 44, 70, 21));
    Label_maxResult = ui::MakeLabel(GroupBox_Option, "Label_maxResult", QString(), QRect(10, 70, 136, 18));
    Edit_maxResult = ui::MakeEdit(GroupBox_Option, "Edit_maxResult", 2, QRect(150, 68, 40, 21));
    Label_Timeout = ui::MakeLabel(GroupBox_Option, "Label_Timeout", QString(), QRect(10, 94, 136, 18));
    Edit_timeout = ui::MakeEdit(GroupBox_Option, "Edit_timeout", 2, QRect(150, 92, 40, 21));
    for (QLineEdit* e : {Edit_Port, Edit_maxResult, Edit_timeout})
        AcceptDigitsOnly(e);
    connect(CheckBox_ssl, &QCheckBox::clicked, this, &TFormLDAP::CheckBox_sslClick);
}

void TFormLDAP::ApplyLanguage()
{
    EnsureBuilt();
    const QString colon = QStringLiteral(" :");
    LabelTitle->setText(T("menu_tools_ldap_search"));
    zwToolbarBtnLDAPSearch->SetCaption(T("ldap_search"));
    zwToolbarBtnLDAPSetting->SetCaption(T("ldap_setting"));
    Label_input_keyword->setText(T("ldap_search_input_key"));
    Edit_searchwork->setPlaceholderText(T("ldap_search_input_key"));
    btnLdapSearch->setToolTip(T("ldap_search_search"));
    Label_SearchResult->setText(T("ldap_search_result"));
    ListViewLDAPResultList->setHeaderLabels({T("column_name"), T("column_company"), T("column_department"),
                                             T("column_jobtitle"), T("ldap_search_tel"), T("column_cellular"),
                                             T("column_email")});
    Label_Department->setText(T("column_department") + colon);
    Label_Jobtitle->setText(T("column_jobtitle") + colon);
    Label_Telephone->setText(T("ldap_search_tel") + colon);
    Label_cell->setText(T("column_cellular") + colon);
    Label_email->setText(T("column_email") + colon);
    btnMakeCallTel->setToolTip(T("com_make_a_call"));
    btnMakeCallCell->setToolTip(T("com_make_a_call"));
    Label_ServerName->setText(T("ldap_setting_server_name"));
    Label_SearchBase->setText(T("ldap_setting_search_base"));
    GroupBox_LoginInfo->setTitle(T("ldap_setting_login_info"));
    CheckBox_Login->setText(T("ldap_setting_login_need"));
    Label_directoryID->setText(T("ldap_setting_login_id") + colon);
    Label_directoryPw->setText(T("ldap_setting_login_pw") + colon);
    GroupBox_Option->setTitle(T("ldap_setting_options"));
    CheckBox_ssl->setText(T("ldap_setting_ssl"));
    Label_port->setText(T("ldap_setting_port") + colon);
    Label_maxResult->setText(T("ldap_setting_max_result") + colon);
    Label_Timeout->setText(T("ldap_setting_time_out") + colon);
    btnApply->SetCaption(T("com_btn_apply"));
    btnOK->SetCaption(T("com_btn_ok"));
    LabelWait->setText(T("ldap_setting_wait"));
}

void TFormLDAP::showEvent(QShowEvent* e)
{
    QWidget::showEvent(e);
    LoadSettings();
    ShowSearchPage();
}

bool TFormLDAP::eventFilter(QObject* watched, QEvent* e)
{
    if (watched == Edit_searchwork && e->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(e)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            TimerSearchKey->stop();
            TimerSearchKey->start();
            return true;
        }
    }
    return QWidget::eventFilter(watched, e);
}

void TFormLDAP::EnableLogin(bool on)
{
    for (QWidget* w : std::initializer_list<QWidget*>{Label_directoryID, Label_directoryPw, Edit_directoryID,
                                                      Edit_directoryPw})
        w->setEnabled(on);
}

void TFormLDAP::LoadSettings()
{
    EnsureBuilt();
    Edit_ServerName->setText(ReadOption(optiondata::L_SeverName));
    Edit_SearchBase->setText(ReadOption(optiondata::L_SearchBase));
    const bool login = ReadOption(optiondata::L_Login) == QLatin1String("TRUE");
    CheckBox_Login->setChecked(login);
    EnableLogin(login);
    Edit_directoryID->setText(ReadOption(optiondata::L_DirectoryID));
    Edit_directoryPw->setText(ReadDirectoryPassword(ReadOption(optiondata::L_DirectoryPW)));
    // SSL before the port: an empty port shows the default of the SSL box.
    CheckBox_ssl->setChecked(ReadOption(optiondata::L_SSL) == QLatin1String("TRUE"));
    const QString port = ReadOption(optiondata::L_Port);
    Edit_Port->setText(!port.isEmpty()                 ? port
                           : CheckBox_ssl->isChecked() ? QStringLiteral("636")
                                                       : QStringLiteral("389"));
    const QString most = ReadOption(optiondata::L_MaxResult);
    Edit_maxResult->setText(most.isEmpty() ? QStringLiteral("99") : most);
    const QString timeout = ReadOption(optiondata::L_TimeOut);
    Edit_timeout->setText(timeout.isEmpty() ? QStringLiteral("60") : timeout);
}

bool TFormLDAP::SaveSettings()
{
    EnsureBuilt();
    WriteOption(optiondata::L_SeverName, Edit_ServerName->text());
    WriteOption(optiondata::L_SearchBase, Edit_SearchBase->text());
    WriteOption(optiondata::L_Login, Flag(CheckBox_Login->isChecked()));
    WriteOption(optiondata::L_DirectoryID, Edit_directoryID->text());
    WriteOption(optiondata::L_DirectoryPW,
                StoreDirectoryPassword(Edit_directoryPw->text(), ReadOption(optiondata::L_DirectoryPW)));
    WriteOption(optiondata::L_SSL, Flag(CheckBox_ssl->isChecked()));
    WriteOption(optiondata::L_Port, Edit_Port->text());
    WriteOption(optiondata::L_MaxResult, Edit_maxResult->text());
    WriteOption(optiondata::L_TimeOut, Edit_timeout->text());
    return true;
}

void TFormLDAP::ShowSearchPage()
{
    EnsureBuilt();
    zwToolbarBtnLDAPSearch->LockState(kLookPressed);
    zwToolbarBtnLDAPSetting->UnlockState();
    cxPageControlLDAP->setCurrentWidget(cxTabLDAP_Search);
    btnApply->hide();
}

void TFormLDAP::ShowSettingPage()
{
    EnsureBuilt();
    zwToolbarBtnLDAPSetting->LockState(kLookPressed);
    zwToolbarBtnLDAPSearch->UnlockState();
    cxPageControlLDAP->setCurrentWidget(cxTabLDAP_Setting);
    btnApply->show();
}

void TFormLDAP::btnOKClick()
{
    EnsureBuilt();
    SaveSettings();
    close();
}

void TFormLDAP::btnApplyClick()
{
    EnsureBuilt();
    SaveSettings();
    ShowSearchPage();
}

void TFormLDAP::zwImageBtnCloseClick()
{
    close();
}

void TFormLDAP::CheckBox_LoginClick()
{
    EnsureBuilt();
    EnableLogin(CheckBox_Login->isChecked());
}

void TFormLDAP::CheckBox_sslClick()
{
    EnsureBuilt();
    Edit_Port->setText(CheckBox_ssl->isChecked() ? QStringLiteral("636") : QStringLiteral("389"));
}

void TFormLDAP::btnLdapSearchClick()
{
    EnsureBuilt();
    DoSearch(Edit_searchwork->text(), false);
}

void TFormLDAP::TimerSearchKeyTimer()
{
    EnsureBuilt();
    TimerSearchKey->stop();
    DoSearch(Edit_searchwork->text(), false);
}

void TFormLDAP::DoSearch(const QString& keyword, bool show)
{
    EnsureBuilt();
    if (m_searching) {
        AddTrace(QStringLiteral("LDAP : a search is still running; this one is dropped"));
        return;
    }
    if (show) {
        this->show();
        raise();
        activateWindow();
    }
    Edit_searchwork->setText(keyword);
    QCoreApplication::processEvents();
    if (keyword.trimmed().isEmpty()) {
        Edit_searchwork->setFocus();
        Edit_searchwork->selectAll();
        ShowMsg(T("ldap_search_key_more_2"), QString(), 0);
        return;
    }
    const struct {
        QLineEdit* edit;
        const char* text;
    } required[] = {{Edit_ServerName, "ldap_search_no_server"}, {Edit_SearchBase, "ldap_search_no_base"}};
    for (const auto& r : required) {
        if (r.edit->text().trimmed().isEmpty()) {
            ShowSettingPage();
            r.edit->setFocus();
            ShowMsg(T(r.text), QString(), 0);
            return;
        }
    }

    PanelWait->show();
    PanelWait->raise();
    QCoreApplication::processEvents();
    TLdapParams params;
    params.Server = Edit_ServerName->text();
    params.Base = Edit_SearchBase->text();
    params.Login = CheckBox_Login->isChecked();
    params.LoginId = Edit_directoryID->text();
    params.Password = Edit_directoryPw->text();
    params.Ssl = CheckBox_ssl->isChecked();
    params.Port = LdapPortOf(Edit_Port->text(), params.Ssl);
    params.SizeLimit = LdapMaxResultOf(Edit_maxResult->text());
    params.TimeLimit = LdapTimeOutOf(Edit_timeout->text());
    m_searching = true;
    // The worker owns its session; the results come back through the
    // application object, which outlives this window, and are dropped when
    // the window has gone meanwhile.
    QPointer<TFormLDAP> self(this);
    std::thread([params, keyword, self] {
        auto result = std::make_shared<TResult>();
        {
            ldapSearch search;
            search.SetParams(params);
            result->Rc = search.Search(keyword);
            result->Entries = search.Entries();
            result->Messages = search.Messages();
        }
        // No application any more: the program is ending, nobody waits.
        QCoreApplication* app = QCoreApplication::instance();
        if (!app)
            return;
        QMetaObject::invokeMethod(
            app,
            [self, result] {
                if (self)
                    self->ShowResults(*result);
            },
            Qt::QueuedConnection);
    }).detach();
}

void TFormLDAP::ShowResults(const TResult& result)
{
    for (const QString& m : result.Messages)
        ShowMsg(m, QString(), 0);
    ListViewLDAPResultList->clear();
    for (const ldapEntry& e : result.Entries) {
        auto* row = new QTreeWidgetItem(ListViewLDAPResultList);
        const QString texts[] = {e.GetCn(),     e.GetO(),   e.GetOu(), e.GetTitle(), e.GetTelephoneNumber(),
                                 e.GetMobile(), e.GetMail()};
        for (int c = 0; c < 7; ++c)
            row->setText(c, texts[c]);
    }
    PanelWait->hide();
    m_searching = false;
    QCoreApplication::processEvents();
    const int count = int(result.Entries.size());
    Label_SearchResult->setText(T("ldap_search_result") + QStringLiteral("(%1)").arg(count));
    if (count == 0) {
        ClearDetails();
        if (result.Rc != -1)
            ShowMsg(T("ldap_search_no_result"), QString(), 0);
    } else {
        ListViewLDAPResultList->setCurrentItem(ListViewLDAPResultList->topLevelItem(0));
        ListViewLDAPResultListChange();
    }
    emit SearchFinished();
}

void TFormLDAP::ClearDetails()
{
    GroupBox_CurNameAndCompany->setTitle(QString());
    for (QLineEdit* e : {Edit_Department, Edit_JobTitle, Edit_Telephone, Edit_Cell, Edit_Email})
        e->clear();
}

void TFormLDAP::ListViewLDAPResultListChange()
{
    EnsureBuilt();
    QTreeWidgetItem* row = ListViewLDAPResultList->currentItem();
    if (!row || !row->isSelected())
        return;
    const QString company = row->text(1);
    GroupBox_CurNameAndCompany->setTitle(
        company.isEmpty() ? row->text(0) : row->text(0) + QStringLiteral(" (") + company + QLatin1Char(')'));
    Edit_Department->setText(row->text(2));
    Edit_JobTitle->setText(row->text(3));
    Edit_Telephone->setText(row->text(4));
    Edit_Cell->setText(row->text(5));
    Edit_Email->setText(row->text(6));
    for (QLineEdit* e : {Edit_Department, Edit_JobTitle, Edit_Telephone, Edit_Cell, Edit_Email})
        e->setCursorPosition(0);
}

void TFormLDAP::Dial(const QString& number)
{
    // Nothing to dial for a person without that number.
    if (number.trimmed().isEmpty())
        return;
    SendKeyEvent(kBtnModeDialKeys, 0, number, 1, kBtnKindPlain);
}

void TFormLDAP::btnMakeCallTelClick()
{
    EnsureBuilt();
    Dial(Edit_Telephone->text());
}

void TFormLDAP::btnMakeCallCellClick()
{
    EnsureBuilt();
    Dial(Edit_Cell->text());
}

QWidget* CreateFormLDAP()
{
    if (!FormLDAP)
        FormLDAP = new TFormLDAP();
    return FormLDAP;
}
