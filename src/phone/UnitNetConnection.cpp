/*
 * Lets the user choose a login profile, the PBX address and the network adapter, and starts a new
 * registration with them. Each showing refills the controls from the stored settings and the
 * adapter globals. Retry registers with the entered address and multicast without one; both stop
 * the register timer, store the mode and profile, take over the login fields and restart the timer
 * before closing. Choosing another adapter takes a separate path that stores the choice and hands
 * over to EndProgramForAdapterChange.
 */
#include "phone/UnitNetConnection.h"

#include "core/SettingKeys.h"
#include "core/UIpktsCore.h"
#include "core/Udebug.h"
#include "core/UnitAdapters.h"
#include "core/UnitCommonProc.h"
#include "core/UnitGlobals.h"
#include "core/UnitLanguage.h"
#include "core/UnitLogin.h"
#include "core/UnitProfileStore.h"
#include "core/UnitRegisterTimer.h"
#include "core/UnitSessionTimer.h"
#include "phone/UnitDialbeamMain.h"
#include "phone/UnitNetSettingSimple.h"
#include "sigtrel/Sigtrel.h"
#include "ui/zwImageBtn.h"
#include "ui/zwToolbarBtn.h"

#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>

TFormNetConnection* FormNetConnection = nullptr;

namespace {

constexpr int kRegisterStartMs = 500;

// Builds "address(description)" for one adapter, or an empty text if it has no usable address. The
// bounds tests allow for lists that are shorter than the adapter count.
QString AdapterCaption(int i)
{
    const QString ip = i < gAdapterIps.size() ? gAdapterIps[i] : QString();
    if (ip.isEmpty() || ip == QLatin1String("0.0.0.0"))
        return QString();
    return ip + QLatin1Char('(') + (i < gAdapterDescs.size() ? gAdapterDescs[i] : QString())
        + QLatin1Char(')');
}

// A new registration's flags, as the restart of a cycle clears them.
void ClearRegistrationFlags()
{
    g_bSetCallID.store(false);
    gAppendStationIdIE.store(false);
    g_bSetCadence.store(false);
}

void StartRegisterTimer()
{
    // The interval is set first, so the timer already has the half second delay when it is
    // enabled.
    RegisterTimer()->SetInterval(kRegisterStartMs);
    RegisterTimer()->SetEnabled(true);
}

} // namespace

TFormNetConnection::TFormNetConnection() : TOptionForm("FormNetConnection", "TFormNetConnection", {295, 317})
{
    // The close button of the base form is reused under this window's own name rather than a
    // second one being made.
    zwBtnClose = zwImageBtnClose;
    zwBtnClose->setObjectName(QStringLiteral("zwBtnClose"));
    FormNetConnection = this;
    OnEscape = [this] { btnCloseClick(); };
    OnEnter = [this] { btnRetryClick(); };
    FinishFormLater([this] { Build(); });
}

void TFormNetConnection::Build()
{
    const QColor muted = skin::kInkMuted;
    // Makes one label and field pair on the same height. The pointers come in by reference, so the
    // call fills the members themselves; with y 68 the label spans x 14 to 110 and the field
    // starts at 112.
    auto row = [this](const char* labelName, QLabel*& label, const char* editName, QLineEdit*& edit, int y,
                      int max) {
        label = ui::MakeLabel(this, labelName, QString(), QRect(14, y, 96, 20));
        edit = ui::MakeEdit(this, editName, max, QRect(112, y, 169, 20));
    };
    LabelProfile = ui::MakeLabel(this, "LabelProfile", QString(), QRect(14, 38, 96, 21));
    cxComboboxProfile = ui::Make<QComboBox>(this, "cxComboboxProfile", QRect(112, 38, 169, 21));
    row("Label_userID", Label_userID, "Edit_UserID", Edit_UserID, 68, 20);
    row("Label_pw", Label_pw, "Edit_Pw", Edit_Pw, 94, 20);
    Edit_Pw->setEchoMode(QLineEdit::Password);
    radioLocal = ui::MakeRadio(this, "radioLocal", QString(), QRect(14, 120, 130, 20), skin::kInkOption);
    radioRemote = ui::MakeRadio(this, "radioRemote", QString(), QRect(146, 120, 135, 20), skin::kInkOption);
    row("LabelCurrentSystemIP", LabelCurrentSystemIP, "EditCurrentSystemIP", EditCurrentSystemIP, 146, 50);
    RefuseFieldSeparator(Edit_UserID);
    RefuseFieldSeparator(EditCurrentSystemIP);
    LabelYourCurIP = ui::MakeLabel(this, "LabelYourCurIP", QString(), QRect(14, 176, 130, 16), muted);
    LabelYourCurIPReal = ui::MakeLabel(this, "LabelYourCurIPReal", QString(), QRect(146, 176, 135, 16));
    LabelYourCurMac = ui::MakeLabel(this, "LabelYourCurMac", QString(), QRect(14, 194, 130, 16), muted);
    LabelYourCurMacReal = ui::MakeLabel(this, "LabelYourCurMacReal", QString(), QRect(146, 194, 135, 16));
    LabelSelectNetworkAdt = ui::MakeLabel(this, "LabelSelectNetworkAdt", QString(), QRect(14, 218, 267, 16));
    ComboBoxMacAddrList = ui::Make<QComboBox>(this, "ComboBoxMacAddrList", QRect(14, 236, 267, 22));
    btnMultiCast = ui::MakeToolbarButton(this, "btnMultiCast", QRect(14, 276, 85, 27));
    btnRetry = ui::MakeToolbarButton(this, "btnRetry", QRect(105, 276, 85, 27));
    btnClose = ui::MakeToolbarButton(this, "btnClose", QRect(196, 276, 85, 27));

    btnMultiCast->OnClick = [this] { btnMultiCastClick(); };
    btnRetry->OnClick = [this] { btnRetryClick(); };
    btnClose->OnClick = [this] { btnCloseClick(); };
    zwBtnClose->OnClick = [this] { btnCloseClick(); };
    // This signal also fires when code fills the list, so the handler relies on m_loading to tell
    // the filling from a choice.
    connect(cxComboboxProfile, &QComboBox::currentIndexChanged, this,
            [this] { cxComboboxProfilePropertiesChange(); });
    // Only the user's choice asks about a new adapter, not the filling.
    connect(ComboBoxMacAddrList, &QComboBox::activated, this, [this] { ComboBoxMacAddrListChange(); });
}

TFormNetConnection::~TFormNetConnection()
{
    if (FormNetConnection == this)
        FormNetConnection = nullptr;
}

// Bundles the profile controls for the shared profile helpers. The build has to come first, or the
// bundle would hold null pointers.
TProfileFields TFormNetConnection::Fields()
{
    EnsureBuilt();
    return {cxComboboxProfile, Edit_UserID, Edit_Pw, radioLocal, radioRemote, EditCurrentSystemIP};
}

void TFormNetConnection::ApplyLanguage()
{
    LabelTitle->setText(GetText("menu_file_connection"));
    btnClose->SetCaption(GetText("com_btn_close"));
    LabelProfile->setText(GetText("net_profile_name"));
    Label_userID->setText(GetText("login_userid"));
    Label_pw->setText(GetText("login_userpw"));
    radioLocal->setText(GetText("net_local_mode"));
    radioRemote->setText(GetText("net_remote_mode"));
    LabelCurrentSystemIP->setText(GetText("net_system_ip"));
    LabelYourCurIP->setText(GetText("net_your_current_ip_addr"));
    LabelYourCurMac->setText(GetText("net_your_current_mac_addr"));
    LabelSelectNetworkAdt->setText(GetText("net_adapter_selection"));
    btnMultiCast->SetCaption(GetText("com_btn_multicast"));
    btnRetry->SetCaption(GetText("com_btn_retry"));
}

void TFormNetConnection::showEvent(QShowEvent* e)
{
    TOptionForm::showEvent(e);
    FormShow();
}

void TFormNetConnection::LoadProfiles()
{
    EnsureBuilt();
    // Fill changes the combo box, which calls the change handler at once; the flag keeps that
    // handler from asking for a name or loading a profile halfway through.
    m_loading = true;
    const TProfileListing l = Fields().Fill();
    m_loading = false;
    (ReadSetting(ipkts::REMOTEMODE) == QLatin1String("LOCAL") ? radioLocal : radioRemote)->setChecked(true);
    // Mode and address come from the stored settings, not from the current profile; that one
    // supplies only the user ID and password, which are blank if there is none.
    gZaroIpText = ReadSetting(ipkts::ZAROIPADDRESS);
    EditCurrentSystemIP->setText(gZaroIpText);
    Edit_UserID->setText(l.HasCurrent ? l.Current.UserID : QString());
    Edit_Pw->setText(l.HasCurrent ? l.Current.Password : QString());
}

void TFormNetConnection::SelectAdapterInUse()
{
    EnsureBuilt();
    // An index outside the list selects nothing instead of a wrong row. Selecting from code does
    // not emit activated, so the adapter question is not asked.
    ComboBoxMacAddrList->setCurrentIndex(
        gAdapterIndex >= 0 && gAdapterIndex < ComboBoxMacAddrList->count() ? gAdapterIndex : -1);
}

void TFormNetConnection::FormShow()
{
    EnsureBuilt();
    gZaroIpText = ReadSetting(ipkts::ZAROIPADDRESS);
    EditCurrentSystemIP->setText(gZaroIpText);
    (ReadSetting(ipkts::REMOTEMODE) == QLatin1String("LOCAL") ? radioLocal : radioRemote)->setChecked(true);
    LoadProfiles();

    ComboBoxMacAddrList->clear();
    // Adapters without an address still get a row, though an empty one, so that row numbers match
    // the indexes of the adapter lists.
    for (int i = 0; i < gAdapterCount; ++i)
        ComboBoxMacAddrList->addItem(AdapterCaption(i));
    if (gAdapterCount > 0) {
        SelectAdapterInUse();
        ComboBoxMacAddrList->setToolTip(ComboBoxMacAddrList->currentText());
        // The default entry goes after the real adapters, at index gAdapterCount. With two
        // adapters the rows are 0 and 1 and the default is 2, so a stored default sets
        // gAdapterIndex to 2. On the next showing the first selection finds only two rows and
        // selects none; the second one, after this row is added, finds it.
        ComboBoxMacAddrList->addItem(kDefaultAdapterName);
        if (ReadSetting(ipkts::NETWORKADAPTER) == kDefaultAdapterName) {
            gAdapterIndex = gAdapterCount;
            SelectAdapterInUse();
        }
    }
    LabelYourCurIPReal->setText(gLocalIpText);
    LabelYourCurMacReal->setText(gLocalMacText);
}

void TFormNetConnection::cxComboboxProfilePropertiesChange()
{
    EnsureBuilt();
    if (m_loading)
        return;
    const QString name = cxComboboxProfile->currentText();
    if (name.trimmed().isEmpty()) {
        ShowMsg(GetText("error_enter_profile_name"), QString(), 2);
        return;
    }
    TLoginProfile p;
    // The fields change only if the profile could be read; otherwise they keep their contents.
    if (ReadLoginProfile(FindProfileSlot(name), p))
        Fields().Show(p);
}

void TFormNetConnection::TakeLoginFields()
{
    EnsureBuilt();
    // Without a user ID nothing is taken over, not even the password, so the previous login stays
    // in force as a pair.
    if (Edit_UserID->text().isEmpty())
        return;
    gLoginUserID = Edit_UserID->text();
    gLoginPassword = Edit_Pw->text();
    // The main window shows the same login, so its fields are kept in step with the globals.
    if (FormDialbeamMain) {
        FormDialbeamMain->cxTextEditUserID->setText(gLoginUserID);
        FormDialbeamMain->cxTextEditPW->setText(gLoginPassword);
    }
}

void TFormNetConnection::btnRetryClick()
{
    EnsureBuilt();
    // An empty address is allowed and merely skips the route below; one with text must parse. The
    // test comes before any change, so a refusal leaves the settings, profile and timer as they
    // were.
    const QString ip = EditCurrentSystemIP->text().trimmed();
    // An address that does not parse would be stored, routed and sent the
    // password to (a broadcast one to everyone): refused before anything.
    if (!ip.isEmpty() && !PbxAddressTextValid(ip)) {
        AddTrace(QStringLiteral("Retry refused: the system IP does not parse"));
        ShowMsg(GetText("log_in_failed_message"), QString(), 2);
        return;
    }
    ShowStationLabel(GetText("lcd_offline"), true);
    // Stopped first so that no timed attempt runs while the address, mode and login are being
    // replaced.
    RegisterTimer()->SetEnabled(false);
    gRegisterAttempts = 1;
    const TProfileFields f = Fields();
    WriteSetting(ipkts::REMOTEMODE, f.Mode());
    // Has to come before the profile, route and STUN steps, which read gZaroIpText and gZaroIp.
    SetZaroAddress(ip);
    if (!cxComboboxProfile->currentText().isEmpty())
        RewriteProfilesNamed(cxComboboxProfile->currentText(), f.Compose(gZaroIpText), true);
    if (!gZaroIpText.isEmpty())
        AddPbxRoute();
    RegisterTimer()->SetEnabled(false);
    ClearRegistrationFlags();
    gStunWanted = true;
    // The login is taken over before the timer starts, so the first attempt already finds the new
    // user ID and password.
    TakeLoginFields();
    StartRegisterTimer();
    // A STUN test that is still running is left to finish, so pressing Retry again does not start
    // another on top of it.
    if (dllPktCmnCheckSTUNEnabled() && dllPktCmnGetSTUNProcState() != PT_PKT_CMN_STUN_TEST_STATE_PROCEEDING)
        dllPktCmnStartSTUNProc(0, gZaroIp, kPbxPort);
    close();
}

void TFormNetConnection::btnMultiCastClick()
{
    EnsureBuilt();
    ShowStationLabel(GetText("lcd_offline"), true);
    RegisterTimer()->SetEnabled(false);
    const TProfileFields f = Fields();
    WriteSetting(ipkts::REMOTEMODE, f.Mode());
    // Multicast works without a known PBX, so the address is emptied here and the profile below is
    // stored with an empty one as well.
    SetZaroAddress(QString());
    // Whoever answers from the group's port is the PBX from now on.
    sigtrel::SetPbxAddress(0);
    ClearRegistrationFlags();
    gStunWanted = false;
    TakeLoginFields();
    // The old registration is dropped together with its station ID, so neither outlives the PBX it
    // came from.
    gRegistered = false;
    gStationId.store(kNoStationId);
    if (!cxComboboxProfile->currentText().isEmpty())
        RewriteProfilesNamed(cxComboboxProfile->currentText(), f.Compose(QString()), true);
    StartRegisterTimer();
    close();
}

void TFormNetConnection::ComboBoxMacAddrListChange()
{
    EnsureBuilt();
    const int i = ComboBoxMacAddrList->currentIndex();
    const QString name = i >= 0 && i < gAdapterNames.size() ? gAdapterNames[i] : QString();
    // Choosing the adapter already in use, or a row without a name, needs neither a question nor a
    // change.
    if (i == gAdapterIndex || name.isEmpty())
        return;
    if (!AskOkCancel(GetText("net_adapter_message01"))) {
        // The combo box already shows the new row, so a refusal has to put the selection back.
        SelectAdapterInUse();
        return;
    }
    // Name and description are stored before the handover, so that they are in the settings when
    // it begins.
    WriteSetting(ipkts::NETWORKADAPTER, name);
    WriteSetting(ipkts::REGISTEREDDESCRIPT, i < gAdapterDescs.size() ? gAdapterDescs[i] : QString());
    EndProgramForAdapterChange(this);
}

void TFormNetConnection::btnCloseClick()
{
    close();
}

void ShowNetConnectionUnlessVisible()
{
    if (!FormNetConnection || FormNetConnection->isVisible())
        return;
    // Centred before it is shown, so it does not appear elsewhere and jump. Showing it runs
    // FormShow, which refreshes the contents; a window already open is left alone, so text being
    // typed is not overwritten.
    ui::CentreOnMainWindow(FormNetConnection);
    FormNetConnection->show();
}
