/*
 * Programs one flex button of the PBX by queuing the key presses a user would make on the phone.
 * ShowFlexButtonSet fills the dialog for a button and keeps its number in ProgrammedButton, which
 * btnOKClick later reads to choose the key to program. Saving checks the fields, queues the
 * sequences, then stores description and number in the settings without waiting for a reply from
 * the PBX. The window object can exist before its controls do, so the public methods that touch
 * controls call EnsureBuilt first. The free functions at the top choose a speed bin and write it
 * in the PBX's digits.
 */
#include "phone/UnitFlexButtonSet.h"

#include "core/SettingKeys.h"
#include "core/UnitBtnEvent.h"
#include "core/UnitCommonProc.h"
#include "core/UnitEventSession.h"
#include "core/UnitLanguage.h"
#include "phone/UnitFlexButtons.h"
#include "ui/WidgetFactory.h"
#include "ui/zwImageBtn.h"
#include "ui/zwToolbarBtn.h"

#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <set>

TFormFlexButtonSet* FormFlexButtonSet = nullptr;

namespace {

constexpr int kClientWidth = 265;
constexpr int kClientHeight = 143;

void Press(uint8_t key)
{
    SendKeyEvent(kBtnModeKey, key, QString(), 1, kBtnKindPlain);
}

void DialKeys(const QString& digits)
{
    SendKeyEvent(kBtnModeDialKeys, 0, digits, 1, kBtnKindPlain);
}

// SAVE, then the speaker key queued behind it without a tone.
void SaveAndHangUp()
{
    Press(kKeySave);
    SendKeyEvent(kBtnModeKey, kKeySpeaker, QString(), 0, kBtnKindQueuedSpeaker);
}

// An access code as the dialling uses it: "NULL" (the settings' word for a
// missing one) is none, not four characters to key.
QString AccessCode(const char* key)
{
    const QString v = ReadSetting(QString::fromLatin1(key));
    return v == QLatin1String("NULL") ? QString() : v;
}

} // namespace

// Collects the bins in use, then takes the first gap: with "SPD 00", "SPD 01" and "SPD 03" it
// returns 2. With all hundred in use it also returns -1.
int ProposeSpeedBin(const QStringList& pbxLabels)
{
    std::set<int> used;
    for (const QString& label : pbxLabels) {
        if (!label.startsWith(QLatin1String("SPD")))
            continue;
        bool ok = false;
        // "SPD 07" leaves " 07", which trims to 7. A bare "SPD" leaves nothing, so the conversion
        // fails and the whole proposal is given up rather than risk a bin that is taken.
        const int v = label.mid(3, 10).trimmed().toInt(&ok, 10);
        if (!ok)
            return -1;
        // A number outside 00..99 takes no bin from the range and is passed over.
        if (v >= 0 && v <= 99)
            used.insert(v);
    }
    for (int b = 0; b <= 99; ++b)
        if (!used.count(b))
            return b;
    return -1;
}

QString SpeedBinDigits(const QString& bin, const QString& coNumPlan)
{
    // Length less the (1-based) place of the first '0', plus one.
    const int first = int(coNumPlan.indexOf(QLatin1Char('0'))) + 1;
    // For the plan "8800" the first '0' is at place 3, so 4 - 3 + 1 = 2 digits and bin 7 becomes
    // "07". An empty plan gives 0 - 0 + 1 = 1 digit.
    const int digits = std::max(1, int(coNumPlan.size()) - first + 1);
    bool ok = false;
    const int value = bin.trimmed().toInt(&ok, 10);
    // The width is a minimum: a bin with more digits than the plan is written in full, not cut.
    // Text that is not a number counts as 0.
    return QStringLiteral("%1").arg(ok ? value : 0, digits, 10, QLatin1Char('0'));
}

TFormFlexButtonSet::TFormFlexButtonSet(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint)
{
    setObjectName("FormFlexButtonSet");
    setWindowTitle(QStringLiteral("Vocantra"));
    // Closing this dialog must not count as closing the application's last window.
    setAttribute(Qt::WA_QuitOnClose, false);
    ui::StyleClient(this, skin::kPanelBack);
    setFixedSize(kClientWidth, kClientHeight);

    FormFlexButtonSet = this;
    // The routine captures this object, so the destructor has to unregister it under the same
    // name.
    RegisterCaptionRoutine(QStringLiteral("TFormFlexButtonSet"), [this] { ApplyLanguage(); });
    fBuild.Set(this, [this] { Build(); });
}

void TFormFlexButtonSet::Build()
{
    ui::TSkinFrame frame = ui::MakeSkinFrame(this);
    LabelTitle = frame.LabelTitle;
    zwImageBtnClose = frame.zwImageBtnClose;
    connect(zwImageBtnClose, &TzwImageBtn::clicked, this, &QWidget::close);

    // One row each: the outside-line caption needs the whole width.
    CheckBoxCoCheck
        = ui::MakeCheck(this, "CheckBoxCoCheck", QStringLiteral("CO Call"), QRect(12, 29, 241, 18));
    LabelSpeed = ui::MakeLabel(this, "LabelSpeed", QStringLiteral("Speed Bin"), QRect(12, 49, 90, 20));
    ComboBoxSpeedNum = ui::Make<QComboBox>(this, "ComboBoxSpeedNum", QRect(104, 49, 64, 20));
    ComboBoxSpeedNum->setEditable(true);
    // The list offers 00 to 19; the box is editable, so a higher bin can be typed.
    for (int i = 0; i <= 19; ++i)
        ComboBoxSpeedNum->addItem(QString::asprintf("%.2d", i));
    // The line edit exists only once the box has been made editable, so this must follow
    // setEditable.
    ComboBoxSpeedNum->lineEdit()->setMaxLength(4);
    // No entry is chosen, which leaves the text empty; an empty text is what lets
    // CheckBoxCoCheckClick propose a bin.
    ComboBoxSpeedNum->setCurrentIndex(-1);
    LabelNumber = ui::MakeLabel(this, "LabelNumber", QStringLiteral("Phone Number"), QRect(12, 71, 90, 20));
    EditPhoneNumber = ui::MakeEdit(this, "EditPhoneNumber", 24, QRect(104, 71, 149, 20));
    LabelDescription
        = ui::MakeLabel(this, "LabelDescription", QStringLiteral("Description"), QRect(12, 93, 90, 20));
    EditDescription = ui::MakeEdit(this, "EditDescription", 12, QRect(104, 93, 149, 20));
    btnOK = ui::MakeToolbarButton(this, "btnOK", QRect(92, 116, 78, 23), QStringLiteral("Save"));
    btnClose = ui::MakeToolbarButton(this, "btnClose", QRect(175, 116, 78, 23), QStringLiteral("Close"));
    connect(btnOK, &TzwToolbarBtn::clicked, this, [this] { btnOKClick(); });
    connect(btnClose, &TzwToolbarBtn::clicked, this, &QWidget::close);
    // clicked is emitted for the user's clicks and not for setChecked, so ShowFlexButtonSet calls
    // the handler itself.
    connect(CheckBoxCoCheck, &QCheckBox::clicked, this, &TFormFlexButtonSet::CheckBoxCoCheckClick);
    frame.Raise();
    ApplyCaptions();
}

TFormFlexButtonSet::~TFormFlexButtonSet()
{
    UnregisterCaptionRoutine(QStringLiteral("TFormFlexButtonSet"));
    // The global is cleared only while it still points to this window.
    if (FormFlexButtonSet == this)
        FormFlexButtonSet = nullptr;
}

TFormFlexButtonSet* CreateFormFlexButtonSet()
{
    // The constructor stores the new window in FormFlexButtonSet itself, so the result of new need
    // not be kept.
    if (!FormFlexButtonSet)
        new TFormFlexButtonSet(); // built now, or after the start when made by it
    else
        FormFlexButtonSet->EnsureBuilt();
    return FormFlexButtonSet;
}

void TFormFlexButtonSet::ApplyLanguage()
{
    if (fBuild.Built()) // else the build sets them
        ApplyCaptions();
}

void TFormFlexButtonSet::ApplyCaptions()
{
    CheckBoxCoCheck->setText(GetText("flex_co_call"));
    LabelSpeed->setText(GetText("flex_speed_bin"));
    LabelNumber->setText(GetText("flex_phone_number"));
    LabelDescription->setText(GetText("com_description"));
    btnOK->SetCaption(GetText("com_btn_save"));
    btnClose->SetCaption(GetText("com_btn_close"));
    zwImageBtnClose->setToolTip(GetText("com_btn_close"));
    // Until ShowFlexButtonSet has named a button the title has no number to show; afterwards a
    // language change keeps it.
    if (ProgrammedButton > 0)
        LabelTitle->setText(GetText("flex_flexible_button")
                            + QString::asprintf(" - FLEX %.2d", ProgrammedButton));
}

void TFormFlexButtonSet::ShowFlexButtonSet(int n, const QString& description, const QString& pbxLabel,
                                           const QString& number, int spdBin)
{
    EnsureBuilt();
    ProgrammedButton = n;
    if (FormFlexButtons) {
        const QWidget* f = FormFlexButtons;
        // Centres the dialog on the flex-button window: with that one at x = 100 and 423 wide, x
        // becomes 100 + 211 - 132 = 179.
        move(f->x() + f->width() / 2 - width() / 2, f->y() + f->height() / 2 - height() / 2);
    }
    LabelTitle->setText(GetText("flex_flexible_button") + QString::asprintf(" - FLEX %.2d", n));
    // Must be set before CheckBoxCoCheckClick runs below: a known bin is kept, an empty text asks
    // for a proposal.
    ComboBoxSpeedNum->setEditText(spdBin < 0 ? QString() : QString::asprintf("%.2d", spdBin));
    const bool co = pbxLabel.startsWith(QLatin1String("SPD"));
    CheckBoxCoCheck->setChecked(co);
    CheckBoxCoCheckClick();
    EditPhoneNumber->setText(number);
    EditDescription->setText(description);
    show();
    raise();
    activateWindow();
}

void TFormFlexButtonSet::CheckBoxCoCheckClick()
{
    EnsureBuilt();
    if (!CheckBoxCoCheck->isChecked()) {
        // The bin's text stays in the disabled box, so ticking the check again brings it back;
        // btnOKClick does not use it while the check is off.
        ComboBoxSpeedNum->setEnabled(false);
        return;
    }
    ComboBoxSpeedNum->setEnabled(true);
    // A bin already entered is not replaced, and without the flex-button window there are no
    // labels to judge by.
    if (!ComboBoxSpeedNum->currentText().isEmpty() || !FormFlexButtons)
        return;
    QStringList labels;
    for (int n = 1; n <= TFormFlexButtons::ButtonCount; ++n)
        labels << FormFlexButtons->Button(n)->FlexPbxLabel->text();
    const int bin = ProposeSpeedBin(labels);
    // Without a proposal the box stays empty, and btnOKClick then refuses to save until a bin is
    // typed.
    if (bin >= 0)
        ComboBoxSpeedNum->setEditText(QString::asprintf("%.2d", bin));
}

bool TFormFlexButtonSet::btnOKClick()
{
    EnsureBuilt();
    const bool co = CheckBoxCoCheck->isChecked();
    const QString bin = ComboBoxSpeedNum->currentText().trimmed();
    const QString number = EditPhoneNumber->text().trimmed();
    // An outside-line key needs both the bin and the number; an inside one needs just the number.
    if (co && (bin.isEmpty() || number.isEmpty())) {
        ShowMsg(GetText("flex_message01"), QString(), 2);
        return false;
    }
    if (!co && number.isEmpty()) {
        ShowMsg(GetText("flex_message02"), QString(), 2);
        return false;
    }
    const QString description = EditDescription->text();
    const int n = ProgrammedButton;
    // The presses are only queued: the key worker sends them in this order
    // and paces them itself.
    if (co) {
        const QString s = SpeedBinDigits(bin, gCoNumPlan);
        Press(kKeyProgram);
        Press(kKeySpeed);
        // First sequence: the number goes into the speed bin. With bin digits "07", access codes
        // "9" and none, and number "1234", the digits keyed are "0791234".
        DialKeys((s + AccessCode("COACCESSCODE") + AccessCode("PBXACCESSCODE")).trimmed() + number);
        SaveAndHangUp();
        // Second sequence: the flex key is programmed to dial that bin. It follows the first one's
        // SAVE and speaker key, which end the earlier programming.
        Press(kKeyProgram);
        Press(FlexKeyCode(n));
        Press(kKeySpeed);
        DialKeys(s);
        SaveAndHangUp();
    } else {
        Press(kKeyProgram);
        // An inside number goes straight on the key, with no speed bin between.
        Press(FlexKeyCode(n));
        DialKeys(number);
        SaveAndHangUp();
    }
    WriteSetting(FlexTagKey(n), description);
    if (FormFlexButtons)
        FormFlexButtons->Button(n)->FlexDescLabel->setText(description);
    WriteSetting(FlexNumKey(n), number);
    close();
    return true;
}

void TFormFlexButtonSet::keyPressEvent(QKeyEvent* e)
{
    if (e->key() == Qt::Key_Escape) {
        close();
        return;
    }
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
        btnOKClick();
        return;
    }
    QWidget::keyPressEvent(e);
}

void TFormFlexButtonSet::showEvent(QShowEvent* e)
{
    QWidget::showEvent(e);
    // The check box must exist by now; ShowFlexButtonSet sees to that by building before it shows
    // the window.
    CheckBoxCoCheck->setFocus();
}

void TFormFlexButtonSet::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), skin::kPanelBack);
    p.setPen(skin::kFrameLine);
    // A one-pixel pen draws the right and bottom lines just past the rectangle, so it is made one
    // pixel smaller to stay inside the window.
    p.drawRect(rect().adjusted(0, 0, -1, -1));
}
