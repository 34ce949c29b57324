/*
 * Connects a USB headset to the terminal and holds the dialog that selects it. The constructor
 * starts the stored headset at once, while the controls wait for Build, so the headset works
 * before the dialog is ever shown. Two families of types share the single port m_port, each with
 * its own connected flag, and ApplyHeadset switches between them. Input from the port goes through
 * OnInput and becomes key events for the terminal; the terminal's calls go the other way and set
 * the headset's lamps. Saving the dialog writes the settings and restarts the headset only when
 * something changed.
 */
#include "phone/UnitHookSwitchSetting.h"

#include "core/Services.h"

#include "core/Udebug.h"
#include "core/UnitBtnEvent.h"
#include "core/UnitCommonProc.h"
#include "core/UnitGlobals.h"
#include "core/UnitLanguage.h"
#include "core/UnitLogin.h"
#include "phone/UnitCallAssistance.h"
#include "phone/UnitDialbeamMain.h"
#include "ui/WidgetFactory.h"
#include "ui/zwImageBtn.h"
#include "ui/zwToolbarBtn.h"

#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>

TFormHookSwitchSetting* FormHookSwitchSetting = nullptr;

namespace {

constexpr int kWidth = 300;
constexpr int kPlainHeight = 154;
constexpr int kFlashHeight = 224;

// The index is the headset type, so the order must match TypeOfSetting. Type 4 has no entry;
// m_keep9330 stands in for it. ApplyCaptions fills in the text of entry 0.
const char* const kListTexts[]
    = {"", "Audio 910 - Plantronics", "CS 50/60 USB - Plantronics", "GN 8120 USB - GN Netcom"};

bool Plantronics(int type)
{
    return type == 1 || type == 2;
}

bool Gn(int type)
{
    return type == 3 || type == 4;
}

// The dialog shows the flash numbers' boxes only for the "50/60".
int ClientHeightOf(int type)
{
    return type == 2 ? kFlashHeight : kPlainHeight;
}

} // namespace

// Matches the stored text exactly; anything else, an empty setting included, is type 0, no
// headset.
int TFormHookSwitchSetting::TypeOfSetting(const QString& value)
{
    if (value == QLatin1String("910"))
        return 1;
    if (value == QLatin1String("50/60"))
        return 2;
    if (value == QLatin1String("8120"))
        return 3;
    if (value == QLatin1String("9330"))
        return 4;
    return 0;
}

// The reverse of TypeOfSetting: 2 gives "50/60" and back. Type 0 and numbers outside 0..4 give an
// empty text, which reads back as 0.
QString TFormHookSwitchSetting::SettingOfType(int type)
{
    const char* const values[] = {"", "910", "50/60", "8120", "9330"};
    return type >= 0 && type <= 4 ? QString::fromLatin1(values[type]) : QString();
}

// Any text but an empty one or exactly "FALSE" counts as on; the dialog writes "TRUE" or "FALSE".
bool TFormHookSwitchSetting::InjectOn(const QString& value)
{
    return !value.isEmpty() && value != QLatin1String("FALSE");
}

TFormHookSwitchSetting::TFormHookSwitchSetting(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint)
{
    setObjectName("FormHookSwitchSetting");
    setWindowTitle(QStringLiteral("Vocantra"));
    setAttribute(Qt::WA_QuitOnClose, false);
    ui::StyleClient(this, skin::kPanelBack);

    // The configured headset starts with the window.
    DeviceConnected = DeviceAttached = AudioEnabled = AudioRequested = false;
    HookSwitchEnabled = InjectOn(ReadSetting(QStringLiteral("HEADSET_INJECT")));
    const int type = TypeOfSetting(ReadSetting(QStringLiteral("HEADSET_TYPE")));
    // Kept even when the headset is switched off, so that the dialog can still show the stored
    // choice.
    ActiveType = type;
    if (type == 0)
        HookSwitchEnabled = false;
    else if (HookSwitchEnabled)
        ApplyHeadset(type, true, 0, false);
    // The window gets its final size here, before the controls exist; the build lays them out for
    // the same type.
    setFixedSize(kWidth, ClientHeightOf(ActiveType));

    FormHookSwitchSetting = this;
    RegisterCaptionRoutine(QStringLiteral("TFormHookSwitchSetting"), [this] { ApplyLanguage(); });
    fBuild.Set(this, [this] { Build(); });
}

void TFormHookSwitchSetting::Build()
{
    ui::TSkinFrame frame = ui::MakeSkinFrame(this);
    LabelTitle = frame.LabelTitle;
    zwImageBtnClose = frame.zwImageBtnClose;
    // The lambda keeps its own copy of the frame, since SetClientHeight needs it long after this
    // method has returned.
    m_layoutFrame = [frame](const QSize& s) mutable { frame.Layout(s); };
    connect(zwImageBtnClose, &TzwImageBtn::clicked, this, &QWidget::close);

    Label_YourHeadSet
        = ui::MakeLabel(this, "Label_YourHeadSet", QStringLiteral("Headset"), QRect(14, 38, 272, 18));
    cxComboBoxHeadsetLists = ui::Make<QComboBox>(this, "cxComboBoxHeadsetLists", QRect(14, 58, 272, 22));
    for (const char* t : kListTexts)
        cxComboBoxHeadsetLists->addItem(QString::fromLatin1(t));
    CheckBoxEnableHookSwitch
        = ui::MakeCheck(this, "CheckBoxEnableHookSwitch", QStringLiteral("Enable"), QRect(14, 88, 272, 20));
    Panel1 = ui::Make<QWidget>(this, "Panel1", QRect(8, 114, 284, 68));
    LabelFlash1 = ui::MakeLabel(Panel1, "LabelFlash1", QString(), QRect(6, 6, 120, 22));
    EditFlashNum1 = ui::Make<QComboBox>(Panel1, "EditFlashNum1", QRect(128, 6, 150, 22));
    LabelFlash2 = ui::MakeLabel(Panel1, "LabelFlash2", QString(), QRect(6, 38, 120, 22));
    EditFlashNum2 = ui::Make<QComboBox>(Panel1, "EditFlashNum2", QRect(128, 38, 150, 22));
    for (QComboBox* box : {EditFlashNum1, EditFlashNum2}) {
        // The boxes take a typed number as well as a favourite. NoInsert keeps typed numbers out
        // of the list, where an entry without favourite data would leave an empty number when
        // picked.
        box->setEditable(true);
        box->setInsertPolicy(QComboBox::NoInsert);
        // A picked favourite leaves only its number in the box.
        connect(box, &QComboBox::activated, this,
                [box](int i) { box->setEditText(box->itemData(i).value<TCallAssistInfo>().Number); });
        // Double clicks land on the inner line edit, not on the combo box, so the filter has to
        // sit there.
        box->lineEdit()->installEventFilter(this);
    }
    // Made at their size: the layouts only move them.
    btnSave = ui::MakeToolbarButton(this, "btnSave", QRect(kWidth - 176, kPlainHeight - 36, 78, 25),
                                    QStringLiteral("OK"));
    btnCancel = ui::MakeToolbarButton(this, "btnCancel", QRect(kWidth - 92, kPlainHeight - 36, 78, 25),
                                      QStringLiteral("Cancel"));
    connect(btnSave, &TzwToolbarBtn::clicked, this, &TFormHookSwitchSetting::btnSaveClick);
    connect(btnCancel, &TzwToolbarBtn::clicked, this, &QWidget::close);
    connect(cxComboBoxHeadsetLists, &QComboBox::activated, this,
            &TFormHookSwitchSetting::cxComboBoxHeadsetListsChange);
    frame.Raise();
    ApplyCaptions();
    LayoutForType(ActiveType);
}

TFormHookSwitchSetting::~TFormHookSwitchSetting()
{
    // The caption routine and the port's events hold this pointer, so both are let go before the
    // members are destroyed.
    UnregisterCaptionRoutine(QStringLiteral("TFormHookSwitchSetting"));
    m_port.reset();
    if (FormHookSwitchSetting == this)
        FormHookSwitchSetting = nullptr;
}

TFormHookSwitchSetting* CreateFormHookSwitchSetting()
{
    // The constructor sets FormHookSwitchSetting itself, which is why the result of new is not
    // stored here.
    if (!FormHookSwitchSetting)
        new TFormHookSwitchSetting(); // built now, or after the start when made by it
    else
        FormHookSwitchSetting->EnsureBuilt();
    return FormHookSwitchSetting;
}

void TFormHookSwitchSetting::ApplyLanguage()
{
    if (fBuild.Built()) // else the build sets them
        ApplyCaptions();
}

void TFormHookSwitchSetting::ApplyCaptions()
{
    LabelTitle->setText(GetText("hook_switch_setting"));
    Label_YourHeadSet->setText(GetText("hook_switch_selection"));
    cxComboBoxHeadsetLists->setItemText(0, GetText("hook_switch_no_device"));
    CheckBoxEnableHookSwitch->setText(GetText("hook_switch_enable"));
    LabelFlash1->setText(GetText("text_cs50_assinged_num") + QStringLiteral("1"));
    LabelFlash2->setText(GetText("text_cs50_assinged_num") + QStringLiteral("2"));
    btnSave->SetCaption(GetText("com_btn_ok"));
    btnCancel->SetCaption(GetText("com_btn_cancel"));
}

// ---------------------------------------------------------------------------
// Starting and stopping

void TFormHookSwitchSetting::ApplyHeadset(int newType, bool enable, int oldType, bool stopOld)
{
    GnNoMuteKey = false;
    // The old headset has to stop first. Types of one family share a connected flag: going from 3
    // to 4 without the stop, the start would find GnConnected set and do nothing. Across families,
    // both use m_port, and a late stop would close the new port.
    if (stopOld) {
        if (Plantronics(oldType))
            PlantronicsConnect(false);
        else if (Gn(oldType))
            dllGNCtrl(kGnStart, 1);
    }
    if (enable) {
        if (Plantronics(newType))
            PlantronicsConnect(true);
        else if (Gn(newType))
            dllGNCtrl(kGnStart, 0);
        // Set after the reset at the top, so type 4 alone ignores the mute key in GnEventCallback.
        if (newType == 4)
            GnNoMuteKey = true;
        ActiveType = newType;
        HookSwitchEnabled = true;
    } else {
        if (Plantronics(newType))
            PlantronicsConnect(false);
        else if (Gn(newType))
            dllGNCtrl(kGnStart, 1);
        ActiveType = 0;
        HookSwitchEnabled = false;
    }
}

// Opens or closes the port for types 1 and 2. Repeated calls do nothing, as DeviceConnected guards
// both ways.
void TFormHookSwitchSetting::PlantronicsConnect(bool open)
{
    if (open) {
        if (DeviceConnected)
            return;
        DeviceConnected = true;
        vplat::HeadsetPort::Events ev;
        ev.attached = [this] { OnDeviceAttached(); };
        ev.detached = [this] { OnDeviceDetached(); };
        ev.input = [this](vplat::HeadsetControl c, bool down) { OnInput(c, down); };
        m_port = vplat::OpenHeadset(std::move(ev));
        // Without a port the flag is taken back, so a later call can try again.
        if (!m_port)
            DeviceConnected = false;
        return;
    }
    if (!DeviceConnected)
        return;
    DeviceConnected = false;
    // Cleared by hand, so SetHeadsetAudio stays shut until the next port reports an attached
    // headset.
    DeviceAttached = false;
    m_port.reset();
}

// The control point of types 3 and 4. With kGnStart, parameter 0 opens the port and 1 closes it,
// each only when that changes something. The other commands set a lamp, need an open port and
// ignore the parameter.
void TFormHookSwitchSetting::dllGNCtrl(int command, int parameter)
{
    if (command == kGnStart) {
        if (parameter == 0 && !GnConnected) {
            vplat::HeadsetPort::Events ev;
            ev.input = [this](vplat::HeadsetControl c, bool down) { OnInput(c, down); };
            m_port = vplat::OpenHeadset(std::move(ev));
            GnConnected = m_port != nullptr;
        } else if (parameter == 1 && GnConnected) {
            m_port.reset();
            GnConnected = false;
        }
        return;
    }
    if (!GnConnected || !m_port)
        return;
    switch (command) {
    case kGnLinkOn:
    case kGnLinkOff:
        m_port->SetLamp(vplat::HeadsetLamp::OffHook, command == kGnLinkOn);
        break;
    case kGnMuteOn:
    case kGnMuteOff:
        m_port->SetLamp(vplat::HeadsetLamp::Mute, command == kGnMuteOn);
        break;
    default:
        break;
    }
}

// ---------------------------------------------------------------------------
// The terminal's calls

void TFormHookSwitchSetting::SetHeadsetLink(bool on)
{
    // Types 1 and 2 get their signal through SetHeadsetAudio instead, and type 4 gets no lamps.
    if (HookSwitchEnabled && ActiveType == 3)
        dllGNCtrl(on ? kGnLinkOn : kGnLinkOff, 0);
}

void TFormHookSwitchSetting::SetHeadsetMute(bool on)
{
    if (HookSwitchEnabled && ActiveType == 3)
        dllGNCtrl(on ? kGnMuteOn : kGnMuteOff, 0);
}

void TFormHookSwitchSetting::ResetHeadset()
{
    if (!HookSwitchEnabled || ActiveType != 3)
        return;
    dllGNCtrl(kGnLinkOff, 0);
    dllGNCtrl(kGnMuteOff, 0);
}

// Works for types 1 and 2 only, since nothing else sets DeviceConnected, and only while the
// headset is attached.
void TFormHookSwitchSetting::SetHeadsetAudio(bool on)
{
    if (!DeviceConnected || !DeviceAttached || !m_port)
        return;
    // A repeated "on" is dropped, but "off" is always sent, so the ring lamp can be cleared
    // whatever AudioEnabled says.
    if (AudioEnabled && on)
        return;
    AudioRequested = on;
    // The ring lamp is the headset's audio; the headset reports it back.
    m_port->SetLamp(vplat::HeadsetLamp::Ring, on);
    OnAudioEnabledChanged(on);
}

// ---------------------------------------------------------------------------
// The headset's events

void TFormHookSwitchSetting::OnInput(vplat::HeadsetControl control, bool down)
{
    using C = vplat::HeadsetControl;
    if (Plantronics(ActiveType)) {
        // Each change of the hook switch is one press of the talk button.
        if (control == C::HookSwitch)
            OnTalkPressed();
        else if (control == C::Flash && down)
            OnFlashPressed(0);
        else if (control == C::Programmable && down)
            OnSmartPressed();
        return;
    }
    if (Gn(ActiveType)) {
        if (control == C::HookSwitch)
            GnEventCallback(kGnEventHook);
        else if (control == C::PhoneMute && down)
            GnEventCallback(kGnEventMute);
    }
}

void TFormHookSwitchSetting::OnDeviceAttached()
{
    DeviceAttached = true;
    AddTrace(QStringLiteral("OnDeviceAttached"));
}

void TFormHookSwitchSetting::OnDeviceDetached()
{
    DeviceAttached = false;
    AddTrace(QStringLiteral("OnDeviceDetached"));
}

void TFormHookSwitchSetting::OnAudioEnabledChanged(bool enabled)
{
    AudioEnabled = enabled;
    AddTrace(enabled ? QStringLiteral("bAudioEnabled = true") : QStringLiteral("bAudioEnabled = false"));
}

void TFormHookSwitchSetting::OnTalkPressed()
{
    AddTrace(QStringLiteral("OnTalkPressed"));
    // The audio state is reset before the speaker key goes out. If AudioEnabled stayed true, the
    // next SetHeadsetAudio(true) would be dropped as a repeat.
    if (m_port && DeviceAttached) {
        m_port->SetLamp(vplat::HeadsetLamp::Ring, false);
        OnAudioEnabledChanged(false);
    }
    AudioRequested = false;
    SendKeyEvent(kBtnModeKey, kKeySpeaker, QString(), 1, kBtnKindPlain);
}

void TFormHookSwitchSetting::OnFlashPressed(int button)
{
    if (button != 0 && button != 1)
        return;
    AddTrace(QStringLiteral("OnFlashPressed %1").arg(button + 1));
    // Read on each press, so a number saved in the dialog counts at once, without restarting the
    // headset.
    const QString number
        = ReadSetting(button == 0 ? QStringLiteral("CS50_NUM_1") : QStringLiteral("CS50_NUM_2"));
    SendKeyEvent(kBtnModeDialKeys, 0, number, 1, kBtnKindPlain);
}

void TFormHookSwitchSetting::OnSmartPressed()
{
    AddTrace(QStringLiteral("OnSmartPressed"));
    // Before the terminal is registered, the button starts the login instead of acting on the main
    // window.
    if (!gRegistered) {
        StartLoginDelay();
        return;
    }
    if (FormDialbeamMain)
        FormDialbeamMain->cxLabelMainBtnClick(1);
}

int TFormHookSwitchSetting::GnEventCallback(int event)
{
    if (event == kGnEventHook)
        SendKeyEvent(kBtnModeKey, kKeySpeaker, QString(), 1, kBtnKindPlain);
    else if (event == kGnEventMute && !GnNoMuteKey)
        SendKeyEvent(kBtnModeKey, kKeyMute, QString(), 1, kBtnKindPlain);
    return 0;
}

// ---------------------------------------------------------------------------
// The dialog

void TFormHookSwitchSetting::SetClientHeight(int h)
{
    EnsureBuilt();
    setFixedSize(kWidth, h);
    m_layoutFrame(size());
    btnSave->move(kWidth - 176, h - 36);
    btnCancel->move(kWidth - 92, h - 36);
}

void TFormHookSwitchSetting::LayoutForType(int type)
{
    EnsureBuilt();
    const bool flash = type == 2;
    Panel1->setVisible(flash);
    EditFlashNum1->setVisible(flash);
    EditFlashNum2->setVisible(flash);
    SetClientHeight(ClientHeightOf(type));
    CheckBoxEnableHookSwitch->setEnabled(type != 0);
}

// The type the dialog stands for. An empty selection has index -1 and counts as 0, unless
// m_keep9330 says that it means type 4.
int TFormHookSwitchSetting::ListedType() const
{
    fBuild.Run();
    return m_keep9330 ? 4 : std::max(0, cxComboBoxHeadsetLists->currentIndex());
}

void TFormHookSwitchSetting::cxComboBoxHeadsetListsChange()
{
    EnsureBuilt();
    // Picking any entry gives up the stored "9330". The check mark goes too, so the user has to
    // enable the new headset deliberately.
    m_keep9330 = false;
    CheckBoxEnableHookSwitch->setChecked(false);
    LayoutForType(ListedType());
}

// Refills the dialog from the running state and the settings each time it is shown, so edits
// dropped by an earlier close do not come back.
void TFormHookSwitchSetting::showEvent(QShowEvent* e)
{
    EnsureBuilt();
    QWidget::showEvent(e);
    ApplyLanguage();
    for (QComboBox* box : {EditFlashNum1, EditFlashNum2}) {
        box->clear();
        for (const TCallAssistInfo& f : FavoriteEntries())
            box->addItem(CallAssistItemText(f), QVariant::fromValue(f));
    }
    // A stored "9330" has no entry: nothing is selected and Save keeps it.
    m_keep9330 = ActiveType == 4;
    // Setting the index from code does not emit activated, so cxComboBoxHeadsetListsChange does
    // not run and m_keep9330 survives.
    cxComboBoxHeadsetLists->setCurrentIndex(m_keep9330 ? -1 : ActiveType);
    LayoutForType(ListedType());
    CheckBoxEnableHookSwitch->setChecked(HookSwitchEnabled);
    // These come after the lists are filled: the first entry added to an empty combo box becomes
    // current and would otherwise show up as the number.
    EditFlashNum1->setEditText(ReadSetting(QStringLiteral("CS50_NUM_1")).trimmed());
    EditFlashNum2->setEditText(ReadSetting(QStringLiteral("CS50_NUM_2")).trimmed());
}

void TFormHookSwitchSetting::btnSaveClick()
{
    EnsureBuilt();
    const int listed = ListedType();
    if (CheckBoxEnableHookSwitch->isChecked()) {
        WriteSetting(QStringLiteral("HEADSET_INJECT"), QStringLiteral("TRUE"));
        // Four cases: another type while running swaps the headsets, the same type is left running
        // undisturbed, a stopped headset is started, and an unchecked box stops the one that runs.
        // The stop uses ActiveType rather than the listed type, because the user may have picked
        // another entry meanwhile.
        if (HookSwitchEnabled && ActiveType != listed)
            ApplyHeadset(listed, true, ActiveType, true);
        else if (!HookSwitchEnabled)
            ApplyHeadset(listed, true, 0, false);
    } else {
        WriteSetting(QStringLiteral("HEADSET_INJECT"), QStringLiteral("FALSE"));
        if (HookSwitchEnabled)
            ApplyHeadset(ActiveType, false, 0, false);
    }
    // Has to follow ApplyHeadset, which needs the old value and sets 0 on a stop. Switching off
    // type 2 thus ends with ActiveType 2 and HookSwitchEnabled false, and the dialog still shows
    // the choice next time.
    ActiveType = listed;
    WriteSetting(QStringLiteral("HEADSET_TYPE"), SettingOfType(listed));
    WriteSetting(QStringLiteral("CS50_NUM_1"), EditFlashNum1->currentText().trimmed());
    WriteSetting(QStringLiteral("CS50_NUM_2"), EditFlashNum2->currentText().trimmed());
    close();
}

// Opens the number check just below the box. Without the contacts services, or when the check
// returns false, the text stays as it was.
void TFormHookSwitchSetting::ConfirmFlashNumber(QComboBox* box)
{
    if (!gContactsServices)
        return;
    QString confirmed;
    const QPoint at = box->mapToGlobal(QPoint(0, box->height()));
    if (gContactsServices->ConfirmNumber(box->currentText().trimmed(), at, confirmed))
        box->setEditText(confirmed);
}

bool TFormHookSwitchSetting::eventFilter(QObject* watched, QEvent* e)
{
    if (e->type() == QEvent::MouseButtonDblClick) {
        for (QComboBox* box : {EditFlashNum1, EditFlashNum2})
            if (watched == box->lineEdit()) {
                ConfirmFlashNumber(box);
                // The double click ends here, so the line edit does not also select a word.
                return true;
            }
    }
    return QWidget::eventFilter(watched, e);
}

void TFormHookSwitchSetting::keyPressEvent(QKeyEvent* e)
{
    // Esc closes without saving; both Enter keys act as the OK button.
    if (e->key() == Qt::Key_Escape) {
        close();
        return;
    }
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
        btnSaveClick();
        return;
    }
    QWidget::keyPressEvent(e);
}

void TFormHookSwitchSetting::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), skin::kPanelBack);
    p.setPen(skin::kFrameLine);
    // A one-pixel pen draws the right and bottom lines at x + width and y + height. For a width of
    // 300 that is x = 300, just outside the window, hence one less each way.
    p.drawRect(rect().adjusted(0, 0, -1, -1));
}
