/*
 * Runs the network settings window: it loads the saved mode, address, adapter and log-in profiles
 * when it is shown and writes them back on OK. The controls are made late, so the click and change
 * handlers call EnsureBuilt before they touch one. TProfileFields bundles the profile controls so
 * that filling and reading them follows one path, and m_loading keeps the profile list's change
 * handler quiet during a refill. New, Edit and Delete work on the stored profiles at once and then
 * reload the window. An adapter changed after the protocol is up goes through
 * EndProgramForAdapterChange instead of a plain close.
 */
#include "phone/UnitNetSettingSimple.h"

#include "core/SettingKeys.h"
#include "core/Udebug.h"
#include "core/UnitAdapters.h"
#include "core/UnitCommonProc.h"
#include "core/UnitGlobals.h"
#include "core/UnitLanguage.h"
#include "core/UnitLogin.h"
#include "phone/UnitDialbeamMain.h"
#include "phone/UnitProfileSetting.h"
#include "ui/zwImageBtn.h"
#include "ui/zwToolbarBtn.h"

#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMetaObject>
#include <QRadioButton>
#include <QRegularExpressionValidator>

TFormNetSettingSimple* FormNetSettingSimple = nullptr;

// ---------------------------------------------------------------------------
// The profile part of both network windows

void RefuseFieldSeparator(QLineEdit* edit)
{
    // The pattern has to match the whole text, so a typed or pasted "#" is turned away while an
    // empty text passes. The edit is the validator's parent and deletes it.
    edit->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[^#]*")), edit));
}

TProfileListing TProfileFields::Fill()
{
    // Clearing, adding and selecting can each signal an index change; without the caller's loading
    // flag the change handler would overwrite the fields from a half-filled list.
    Profiles->clear();
    const TProfileListing l = LoadProfileListing();
    Profiles->addItems(l.Names);
    // A list that gets items selects its first: nothing is selected unless
    // it is the current profile.
    Profiles->setCurrentIndex(l.CurrentIndex);
    return l;
}

// Any mode text other than exactly "LOCAL" checks Remote, an empty one included. LoadProfiles
// leans the other way and checks Local unless the setting is exactly "REMOTE".
void TProfileFields::Show(const TLoginProfile& p)
{
    (p.Mode == QLatin1String("LOCAL") ? Local : Remote)->setChecked(true);
    SystemIP->setText(p.SystemIP);
    UserID->setText(p.UserID);
    Password->setText(p.Password);
}

QString TProfileFields::Mode() const
{
    return Local->isChecked() ? QStringLiteral("LOCAL") : QStringLiteral("REMOTE");
}

// The address is a parameter because the callers differ: OK passes gZaroIpText, while Edit passes
// the text as it stands in the field.
TLoginProfile TProfileFields::Compose(const QString& systemIp) const
{
    return {Profiles->currentText(), Mode(), systemIp, UserID->text(), Password->text()};
}

// ---------------------------------------------------------------------------
// The window

TFormNetSettingSimple::TFormNetSettingSimple()
    : TOptionForm("FormNetSettingSimple", "TFormNetSettingSimple", {248, 322}, true)
{
    FormNetSettingSimple = this;
    OnEscape = [this] { btnCancelClick(); };
    OnEnter = [this] { btnOKClick(); };
    // No control of Build's exists yet when the constructor returns; the member pointers stay null
    // until the build routine has run.
    FinishFormLater([this] { Build(); });
}

void TFormNetSettingSimple::Build()
{
    const QColor muted = skin::kInkMuted;
    LabelProfile = ui::MakeLabel(this, "LabelProfile", QString(), QRect(14, 38, 78, 21));
    cxComboboxProfile = ui::Make<QComboBox>(this, "cxComboboxProfile", QRect(92, 38, 86, 21));
    cxComboboxProfile->setMaxVisibleItems(10);
    btnSetting_New
        = ui::MakeImageButton(this, "btnSetting_New", QRect(181, 39, 19, 19), skin::TextGlyph("+"));
    btnSetting_Edit = ui::MakeImageButton(this, "btnSetting_Edit", QRect(202, 39, 19, 19),
                                          skin::TextGlyph(QString(QChar(0x270E))));
    btnSetting_Del = ui::MakeImageButton(this, "btnSetting_Del", QRect(223, 39, 19, 19),
                                         skin::TextGlyph(QString(QChar(0x2212))));
    Label_userID = ui::MakeLabel(this, "Label_userID", QString(), QRect(14, 68, 78, 20));
    Edit_UserID = ui::MakeEdit(this, "Edit_UserID", 20, QRect(92, 68, 150, 20));
    Label_pw = ui::MakeLabel(this, "Label_pw", QString(), QRect(14, 94, 78, 20));
    Edit_Pw = ui::MakeEdit(this, "Edit_Pw", 20, QRect(92, 94, 150, 20));
    Edit_Pw->setEchoMode(QLineEdit::Password);
    radioLocal = ui::MakeRadio(this, "radioLocal", QString(), QRect(14, 120, 110, 20), skin::kInkOption);
    radioRemote = ui::MakeRadio(this, "radioRemote", QString(), QRect(128, 120, 114, 20), skin::kInkOption);
    radioLocal->setChecked(true);
    LabelSystemIPAddress = ui::MakeLabel(this, "LabelSystemIPAddress", QString(), QRect(14, 146, 78, 20));
    EditSystemIP = ui::MakeEdit(this, "EditSystemIP", 50, QRect(92, 146, 150, 20));
    // The password edit gets no such validator: Compose puts the password last, so there is no
    // later field to shift.
    RefuseFieldSeparator(Edit_UserID);
    RefuseFieldSeparator(EditSystemIP);
    LabelYourCurIP = ui::MakeLabel(this, "LabelYourCurIP", QString(), QRect(14, 176, 104, 16), muted);
    LabelYourCurIPReal = ui::MakeLabel(this, "LabelYourCurIPReal", QString(), QRect(118, 176, 124, 16));
    LabelYourCurMac = ui::MakeLabel(this, "LabelYourCurMac", QString(), QRect(14, 194, 104, 16), muted);
    LabelYourCurMacReal = ui::MakeLabel(this, "LabelYourCurMacReal", QString(), QRect(118, 194, 124, 16));
    LabelSelectNetworkAdt = ui::MakeLabel(this, "LabelSelectNetworkAdt", QString(), QRect(14, 218, 228, 16));
    ComboBoxMacAddrList = ui::Make<QComboBox>(this, "ComboBoxMacAddrList", QRect(14, 236, 228, 22));
    btnOK = ui::MakeToolbarButton(this, "btnOK", QRect(44, 280, 75, 27));
    btnCancel = ui::MakeToolbarButton(this, "btnCancel", QRect(129, 280, 75, 27));
    PanelFocus = ui::Make<QWidget>(this, "PanelFocus", QRect(2, 300, 10, 10));
    ButtonOK = AddFocusStandIn(btnOK, PanelFocus, "ButtonOK", 1, 1, [this] { btnOKClick(); });
    ButtonCancel = AddFocusStandIn(btnCancel, PanelFocus, "ButtonCancel", 5, 1, [this] { btnCancelClick(); });
    ui::MakeCover(PanelFocus, "Panel1", QRect(0, 0, 10, 10));

    // The adapters of the machine, as the start-up found them.
    for (const AdapterTableRow& row : gAdapterTable) {
        // The loop must stop at the first unnamed row, not skip it, because a list index is used
        // directly as an index into gAdapterTable. With rows A, B, unnamed, C the list holds A at
        // 0 and B at 1.
        if (row.name.isEmpty())
            break;
        ComboBoxMacAddrList->addItem(row.caption);
    }

    btnOK->OnClick = [this] { btnOKClick(); };
    btnCancel->OnClick = [this] { btnCancelClick(); };
    zwImageBtnClose->OnClick = [this] { btnCancelClick(); };
    btnSetting_New->OnClick = [this] { btnSetting_NewClick(); };
    btnSetting_Edit->OnClick = [this] { btnSetting_EditClick(); };
    btnSetting_Del->OnClick = [this] { btnSetting_DelClick(); };
    connect(cxComboboxProfile, &QComboBox::currentIndexChanged, this,
            [this] { cxComboboxProfilePropertiesChange(); });
    // Connected only after the adapters were added: the first addItem selects row 0 and would
    // otherwise run the handler in the middle of the build.
    connect(ComboBoxMacAddrList, &QComboBox::currentIndexChanged, this,
            [this] { ComboBoxMacAddrListChange(); });
}

TFormNetSettingSimple::~TFormNetSettingSimple()
{
    // The global is cleared only while it still points here, so a newer window that took it over
    // keeps it.
    if (FormNetSettingSimple == this)
        FormNetSettingSimple = nullptr;
}

TProfileFields TFormNetSettingSimple::Fields()
{
    // Before the build the struct would be filled with null pointers.
    EnsureBuilt();
    return {cxComboboxProfile, Edit_UserID, Edit_Pw, radioLocal, radioRemote, EditSystemIP};
}

// Touches the controls without EnsureBuilt, so it may run only once they exist; FinishForm and the
// caption routine of the base class both keep to that.
void TFormNetSettingSimple::ApplyLanguage()
{
    LabelTitle->setText(GetText("login_network_setting"));
    LabelProfile->setText(GetText("net_profile_name"));
    btnSetting_New->setToolTip(GetText("net_add_new_profile"));
    btnSetting_Edit->setToolTip(GetText("net_edit_a_profile"));
    btnSetting_Del->setToolTip(GetText("net_delete_a_profile"));
    Label_userID->setText(GetText("login_userid"));
    Label_pw->setText(GetText("login_userpw"));
    radioLocal->setText(GetText("net_local_mode"));
    radioRemote->setText(GetText("net_remote_mode"));
    LabelSystemIPAddress->setText(GetText("net_system_ip"));
    LabelYourCurIP->setText(GetText("net_your_current_ip_addr"));
    LabelYourCurMac->setText(GetText("net_your_current_mac_addr"));
    LabelSelectNetworkAdt->setText(GetText("net_adapter_selection"));
    btnOK->SetCaption(GetText("com_btn_ok"));
    btnCancel->SetCaption(GetText("com_btn_cancel"));
}

void TFormNetSettingSimple::LoadProfiles()
{
    EnsureBuilt();
    m_loading = true;
    const TProfileListing l = Fields().Fill();
    m_loading = false;
    (ReadSetting(ipkts::REMOTEMODE) == QLatin1String("REMOTE") ? radioRemote : radioLocal)->setChecked(true);
    // Mode and address come from the settings and are filled in even without a current profile;
    // user ID and password are blanked in that case.
    gZaroIpText = ReadSetting(ipkts::ZAROIPADDRESS);
    EditSystemIP->setText(gZaroIpText);
    Edit_UserID->setText(l.HasCurrent ? l.Current.UserID : QString());
    Edit_Pw->setText(l.HasCurrent ? l.Current.Password : QString());
}

void TFormNetSettingSimple::showEvent(QShowEvent* e)
{
    TOptionForm::showEvent(e);
    FormShow();
}

// Releases the main window's button however the window goes, be it by OK, Cancel or the button
// itself.
void TFormNetSettingSimple::hideEvent(QHideEvent* e)
{
    TOptionForm::hideEvent(e);
    if (FormDialbeamMain && FormDialbeamMain->zwToolbarBtnNetSetting)
        FormDialbeamMain->zwToolbarBtnNetSetting->UnlockState();
}

void TFormNetSettingSimple::FormShow()
{
    EnsureBuilt();
    LoadProfiles();
    QString adapter = ReadSetting(ipkts::NETWORKADAPTER);
    if (adapter.isEmpty()) {
        // An empty setting, which OK also writes when no row is selected, is replaced with the
        // default name and saved at once.
        adapter = kDefaultAdapterName;
        WriteSetting(ipkts::NETWORKADAPTER, adapter);
    }
    // Row 0 stands in when the saved adapter is not in the list. With A, B, C listed, a saved B
    // gives 1 and a saved D gives 0.
    int index = 0;
    for (int i = 0; i < ComboBoxMacAddrList->count(); ++i) {
        if (gAdapterTable[i].name == adapter) {
            index = i;
            break;
        }
    }
    // Selecting here is no choice of the user's: the list's change handler
    // only shows the row, so it may run.
    ComboBoxMacAddrList->setCurrentIndex(ComboBoxMacAddrList->count() > 0 ? index : -1);
    // Called outright because setCurrentIndex signals nothing when the index stays the same, for
    // example 0 after the build, and the labels would stay empty.
    ComboBoxMacAddrListChange();
}

void TFormNetSettingSimple::cxComboboxProfilePropertiesChange()
{
    EnsureBuilt();
    const QString name = cxComboboxProfile->currentText();
    if (m_loading || name.trimmed().isEmpty())
        return;
    // Only the fields change here; the stored settings wait for OK. When the read fails the fields
    // keep their contents.
    TLoginProfile p;
    if (ReadLoginProfile(FindProfileSlot(name), p))
        Fields().Show(p);
}

void TFormNetSettingSimple::ComboBoxMacAddrListChange()
{
    EnsureBuilt();
    // Cleared first, so that without a selection no address of an earlier row is left behind.
    LabelYourCurIPReal->clear();
    LabelYourCurMacReal->clear();
    const int i = ComboBoxMacAddrList->currentIndex();
    if (i < 0 || i >= kAdapterTableRows)
        return;
    LabelYourCurIPReal->setText(gAdapterTable[i].ip);
    LabelYourCurMacReal->setText(gAdapterTable[i].mac);
}

// Saves in a fixed order: mode, address, the selected profile, then the adapter. What comes before
// the adapter question stays saved even when the user answers it with Cancel.
void TFormNetSettingSimple::btnOKClick()
{
    EnsureBuilt();
    const TProfileFields f = Fields();
    WriteSetting(ipkts::REMOTEMODE, f.Mode());
    const QString ip = EditSystemIP->text();
    // A text that is no usable address changes nothing, without a word:
    // the previous address stays.
    if (ip.isEmpty() || PbxAddressTextValid(ip))
        SetZaroAddress(ip);
    // The profile takes gZaroIpText and not the typed text, so an address refused above does not
    // get into it.
    if (!cxComboboxProfile->currentText().isEmpty())
        RewriteProfilesNamed(cxComboboxProfile->currentText(), f.Compose(gZaroIpText), true);

    const int i = ComboBoxMacAddrList->currentIndex();
    const bool chosen = i >= 0 && i < kAdapterTableRows;
    const QString name = chosen ? gAdapterTable[i].name : QString();
    // Before the protocol is initialised a choice can simply be stored. Afterwards only a name
    // that differs from gLoginAdapterName matters, and it is stored only when the user agrees to
    // end the program.
    if (!gProtocolInitialised) {
        WriteSetting(ipkts::NETWORKADAPTER, name);
        WriteSetting(ipkts::REGISTEREDDESCRIPT, chosen ? gAdapterTable[i].description : QString());
    } else if (name != gLoginAdapterName) {
        // Hidden before the question and not shown again: on Cancel the method returns with the
        // adapter setting and the log-in page untouched.
        hide();
        if (!AskOkCancel(GetText("net_adapter_message01")))
            return;
        WriteSetting(ipkts::NETWORKADAPTER, name);
        WriteSetting(ipkts::REGISTEREDDESCRIPT, chosen ? gAdapterTable[i].description : QString());
        EndProgramForAdapterChange(this);
        return;
    }

    // An empty user ID leaves both fields of the log-in page alone, so a password is not copied
    // without its ID.
    const QString userId = Edit_UserID->text();
    if (!userId.isEmpty() && FormDialbeamMain) {
        FormDialbeamMain->cxTextEditUserID->setText(userId);
        FormDialbeamMain->cxTextEditPW->setText(Edit_Pw->text());
    }
    close();
}

void TFormNetSettingSimple::btnCancelClick()
{
    EnsureBuilt();
    close();
}

TFormProfileSetting* TFormNetSettingSimple::Editor()
{
    return FormProfileSetting ? FormProfileSetting : new TFormProfileSetting();
}

// The editor opens offset into this window: with the window at (100, 200) it stands at (113, 228).
// Any result other than 2 counts as accepted.
bool TFormNetSettingSimple::RunProfileEditor(TFormProfileSetting* editor)
{
    editor->move(pos() + QPoint(13, 28));
    return editor->ShowModal() != 2;
}

void TFormNetSettingSimple::btnSetting_NewClick()
{
    EnsureBuilt();
    TFormProfileSetting* editor = Editor();
    editor->NewProfile = true;
    editor->ResetFields();
    if (RunProfileEditor(editor)) {
        // Copied before ResetFields, so that the reset cannot touch the values still to be
        // written.
        const TLoginProfile p = editor->Result;
        editor->ResetFields();
        // Slot 0 means that no slot is free: the user gets a message and the entry is dropped. A
        // profile without a name is dropped silently.
        const int slot = FirstFreeProfileSlot();
        if (slot == 0)
            ShowMsg(GetText("net_profile_message01"), QString(), 2);
        else if (!p.Name.isEmpty())
            WriteLoginProfile(slot, p);
    }
    // Runs after Cancel too, so unsaved edits in this window's fields are replaced by the stored
    // values.
    LoadProfiles();
}

void TFormNetSettingSimple::btnSetting_EditClick()
{
    EnsureBuilt();
    TFormProfileSetting* editor = Editor();
    editor->NewProfile = false;
    editor->OldName = cxComboboxProfile->currentText();
    editor->Fill(Fields().Compose(EditSystemIP->text()));
    if (RunProfileEditor(editor)) {
        const TLoginProfile p = editor->Result;
        // The slot is looked up by the old name, so a rename overwrites in place: "Office" changed
        // to "Home" goes into the slot of "Office". With no such slot or an empty new name nothing
        // is written.
        const int slot = FindProfileSlot(editor->OldName);
        if (slot != 0 && !p.Name.isEmpty())
            WriteLoginProfile(slot, p);
    }
    LoadProfiles();
}

void TFormNetSettingSimple::btnSetting_DelClick()
{
    EnsureBuilt();
    if (!cxComboboxProfile->currentText().isEmpty()) {
        const QString name = cxComboboxProfile->currentText();
        // Searches afresh after each clear, so duplicates of the name go as well. The loop relies
        // on a cleared slot no longer being found under that name.
        for (int slot = FindProfileSlot(name); slot != 0; slot = FindProfileSlot(name))
            ClearProfileSlot(slot);
    }
    LoadProfiles();
}

// ---------------------------------------------------------------------------
// The adapter change and the main window's network button

void EndProgramForAdapterChange(QWidget* window)
{
    window->hide();
    window->close();
    if (FormDialbeamMain)
        FormDialbeamMain->hide();
    Logout();
    // Set before the close is queued, so it is already true when the main window closes.
    gAdapterChanged = true;
    AddTrace(QStringLiteral("Network adapter changed: the program ends"));
    if (FormDialbeamMain)
        QMetaObject::invokeMethod(FormDialbeamMain, &QWidget::close, Qt::QueuedConnection);
}

void ToggleNetSettingUnder(TzwToolbarBtn* button)
{
    TFormNetSettingSimple* w = FormNetSettingSimple;
    if (!w || !button)
        return;
    if (w->isVisible()) {
        button->UnlockState();
        w->hide();
        return;
    }
    // The window's right edge meets the button's. A button 40 wide and 25 high at (500, 100) gives
    // (540, 125); with the window's width of 248 it is placed at (292, 125).
    const QPoint below = button->mapToGlobal(QPoint(button->width(), button->height()));
    w->move(below.x() - w->width(), below.y());
    w->show();
    button->LockState(zwLookPress);
    w->raise();
    w->activateWindow();
}
