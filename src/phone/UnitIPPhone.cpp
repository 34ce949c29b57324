/*
 * Shows a desk phone in a window and turns clicks and typed keys into key codes for
 * SendKeyEvent(). The way back is separate: a click does not touch the display or the lamps, which
 * change through ShowLcdLines() and ShowLamp(). The window, its timers and its layout binding
 * exist from the constructor on, while the controls come from Build(), possibly later, so methods
 * that need them ask for the build or check for it. The window's place is kept in the layout
 * record that Layout() returns, written while dragging and on closing.
 */
#include "phone/UnitIPPhone.h"

#include "core/UnitBtnEvent.h"
#include "core/UnitGlobals.h"
#include "core/UnitLanguage.h"
#include "phone/UnitF1Keypad.h"
#include "ui/PhoneGlyphs.h"
#include "ui/TitleBarDrag.h"
#include "ui/WidgetFactory.h"
#include "ui/zwImageBtn.h"
#include "ui/zwToolbarBtn.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QTimer>

TFormIPPhone* FormIPPhone = nullptr;

namespace {

// The LCD's glass: a lit display behind the two lines.
class TLcdGlass : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        skin::PaintLcdGlass(p, rect());
    }
};

constexpr int kClientWidth = 423;
constexpr int kClientHeight = 306;

// The key field: the dial pad on the left, the feature keys on the right.
constexpr QRect kBodyRect(20, 97, 383, 196);
// Columns 58 apart with keys 52 wide leave gaps of 6 pixels; rows 38 apart with keys 34 high leave
// 4.
constexpr int kPadColumns[3] = {40, 98, 156};
constexpr int kPadRows[4] = {102, 140, 178, 216};
constexpr int kPadKeyWidth = 52;
constexpr int kPadKeyHeight = 34;
constexpr int kFeatureColumns[2] = {234, 317};
constexpr int kFeatureRows[6] = {101, 123, 145, 167, 189, 211};
constexpr int kFeatureWidth = 77;
constexpr int kFeatureHeight = 25;
constexpr int kFeatureFace = 18; // the face inside the 25-pixel key, so rows 22 apart stand apart
constexpr QRect kSpeakerRect(234, 250, 77, 34);
constexpr QRect kHoldRect(317, 250, 77, 34);

// The design text is the caption a key carries during the build, until ApplyCaptions() replaces it
// with the text found under textKey.
struct FeatureKey {
    const char* name;
    const char* textKey;
    const char* design;
};
// In code order: 98 .. 109; left column first, then right.
constexpr FeatureKey kFeatureKeys[12] = {
    {"zwBtnTrans", "ipphone_trans", "TRANS"}, {"zwBtnRedial", "ipphone_redial", "REDIAL"},
    {"zwBtnFWD", "ipphone_fwd", "FWD"},       {"zwBtnConf", "ipphone_conf", "CONF"},
    {"zwBtnDND", "ipphone_dnd", "DND"},       {"zwBtnMSG_CB", "ipphone_callbk", "MSG/CB"},
    {"zwBtnMute", "ipphone_mute", "MUTE"},    {"zwBtnFlash", "ipphone_flash", "FLASH"},
    {"zwBtnICM", "ipphone_icm", "ICM"},       {"zwBtnPGM", "ipphone_pgm", "PGM"},
    {"zwBtnSpeed", "ipphone_speed", "SPEED"}, {"zwBtnSave", "ipphone_save", "SAVE"},
};
// Entry i of the table has code 98 + i and lamp 24 + i: zwBtnMute, entry 6, has code 104 and lamp
// 30. Reordering the table would change what the keys send.
constexpr int kFirstFeatureCode = 98;
constexpr int kFirstFeatureLamp = 24; // lamp n belongs to the key with code n + 74

} // namespace

TFormIPPhone::TFormIPPhone(QWidget* parent) : QWidget(parent, Qt::Window | Qt::FramelessWindowHint)
{
    setObjectName("FormIPPhone");
    setWindowTitle(QStringLiteral("Vocantra"));
    // Closing this window must not end the program, even when it is the last one visible.
    setAttribute(Qt::WA_QuitOnClose, false);
    ui::StyleClient(this);
    setFixedSize(kClientWidth, kClientHeight);

    TimerCheckMouseLeave = new QTimer(this);
    TimerCheckMouseLeave->setObjectName("TimerCheckMouseLeave");
    TimerCheckMouseLeave->setInterval(500);
    connect(TimerCheckMouseLeave, &QTimer::timeout, this, &TFormIPPhone::TimerCheckMouseLeaveTimer);
    TimerNotePosition = new QTimer(this);
    TimerNotePosition->setObjectName("TimerNotePosition");
    TimerNotePosition->setInterval(20);
    TimerNotePosition->setSingleShot(true);
    connect(TimerNotePosition, &QTimer::timeout, this, &TFormIPPhone::TimerNotePositionTimer);

    FormIPPhone = this;
    // Bound from the start: the layout restore places it unbuilt.
    if (FormDialbeamMain)
        FormDialbeamMain->BindLayoutChild(FormDialbeamMain->IpPhoneLayout, this);
    RegisterCaptionRoutine(QStringLiteral("TFormIPPhone"), [this] { ApplyLanguage(); });
    // Kept last, because Build() may run at once or only later; the timers, the binding and the
    // caption routine have to work without the controls.
    fBuild.Set(this, [this] { Build(); });
}

void TFormIPPhone::Build()
{
    ui::TSkinFrame frame = ui::MakeSkinFrame(this);
    ImageMain_top_center = frame.ImageMain_top_center;
    LabelTitle = frame.LabelTitle;
    btnClose = frame.zwImageBtnClose;
    btnClose->setObjectName("btnClose");
    m_titleDrag = frame.TitleDrag;
    LabelTitle->setText(QStringLiteral("IP Phone"));
    connect(btnClose, &TzwImageBtn::clicked, this, &TFormIPPhone::btnCloseClick);
    m_titleDrag->OnPressed = [this] {
        raise();
        activateWindow();
    };
    // The remembered place follows each step of a drag; the main window is asked to note the
    // positions only on release.
    m_titleDrag->OnMoved = [this] {
        Layout().RememberedLeft = x();
        Layout().RememberedTop = y();
    };
    m_titleDrag->OnReleased = [] {
        if (FormDialbeamMain)
            FormDialbeamMain->NoteChildPositions();
    };

    PanelPhoneLCD = ui::Make<TLcdGlass>(this, "PanelPhoneLCD", QRect(32, 42, 361, 50));
    const QFont lcd = skin::LcdFont(skin::kLcdPixelSize, true);
    // Positions inside the display count from the panel's corner, not the window's.
    cxLabelPhoneLCD1 = ui::MakeLabel(PanelPhoneLCD, "cxLabelPhoneLCD1", QStringLiteral("Loading ...."),
                                     QRect(12, 6, 300, 18));
    cxLabelPhoneLCD2 = ui::MakeLabel(PanelPhoneLCD, "cxLabelPhoneLCD2", QString(), QRect(12, 26, 300, 18));
    for (QLabel* l : {cxLabelPhoneLCD1, cxLabelPhoneLCD2})
        skin::StyleTextLabel(l, skin::kLcdGlassInk, lcd);
    zwBtnUP = ui::MakeImageButton(PanelPhoneLCD, "zwBtnUP", QRect(322, 4, 32, 20), skin::VolumeGlyph(true));
    zwBtnDown
        = ui::MakeImageButton(PanelPhoneLCD, "zwBtnDown", QRect(322, 26, 32, 20), skin::VolumeGlyph(false));
    zwBtnUP->Tag = kKeyVolumeUp;
    zwBtnDown->Tag = kKeyVolumeDown;

    BuildKeys();
    BuildFeatureKeys();

    // Speaker and hold are pairs of buttons in one place, a plain and a lit one. Both of a pair
    // carry the same Tag, so a click sends the same code whichever ShowLamp() has made visible.
    zwBtnSPK = ui::MakeImageButton(this, "zwBtnSPK", kSpeakerRect,
                                   skin::CaptionedGlyph(skin::SpeakerGlyph(), QStringLiteral("SPK")));
    zwBtnSPKOn = ui::MakeImageButton(
        this, "zwBtnSPKOn", kSpeakerRect,
        skin::LitGlyph(skin::CaptionedGlyph(skin::SpeakerGlyph(), QStringLiteral("SPK"))));
    zwBtnHold = ui::MakeImageButton(this, "zwBtnHold", kHoldRect,
                                    skin::CaptionedGlyph(skin::HoldGlyph(), QStringLiteral("HOLD")));
    zwBtnHoldOn = ui::MakeImageButton(
        this, "zwBtnHoldOn", kHoldRect,
        skin::LitGlyph(skin::CaptionedGlyph(skin::HoldGlyph(), QStringLiteral("HOLD"))));
    zwBtnSPK->Tag = zwBtnSPKOn->Tag = kKeySpeaker;
    zwBtnHold->Tag = zwBtnHoldOn->Tag = kKeyHold;
    zwBtnSPKOn->hide();
    zwBtnHoldOn->hide();
    for (TzwImageBtn* b : {zwBtnUP, zwBtnDown, zwBtnSPK, zwBtnSPKOn, zwBtnHold, zwBtnHoldOn}) {
        connect(b, &TzwImageBtn::clicked, this, [this, b] { KeyClick(b->Tag); });
        connect(b, &TzwImageBtn::doubleClicked, this, [this, b] { KeyDblClick(b); });
    }

    // These two are never shown in the window; they hold the lit and unlit pictures that
    // ShowLamp() copies to the feature lamps.
    ImageLedOn = ui::MakeImage(this, "ImageLedOn", skin::LampPicture(QSize(5, 15), true), QRect(0, 0, 5, 15));
    ImageLedOff
        = ui::MakeImage(this, "ImageLedOff", skin::LampPicture(QSize(5, 15), false), QRect(0, 0, 5, 15));
    ImageLedOn->hide();
    ImageLedOff->hide();

    // Out of sight, it takes the keyboard for the dial pad.
    EditPhoneKeyInput = ui::MakeEdit(this, "EditPhoneKeyInput", 1, QRect(-500, 0, 20, 20));
    // The filter sees the keys before the edit does, so dial keys can be handled without being
    // typed into it.
    EditPhoneKeyInput->installEventFilter(this);

    frame.Raise();
    // ApplyLanguage() does nothing before the build, so the current language is applied here.
    ApplyCaptions();
    // The move cursor of the title bar, which the main window sets on the
    // controls it finds.
    if (FormDialbeamMain)
        FormDialbeamMain->BindLayoutChild(FormDialbeamMain->IpPhoneLayout, this);
}

TFormIPPhone::~TFormIPPhone()
{
    // The registered routine holds a pointer to this window and must not outlive it.
    UnregisterCaptionRoutine(QStringLiteral("TFormIPPhone"));
    if (FormIPPhone == this)
        FormIPPhone = nullptr;
}

TFormIPPhone* CreateFormIPPhone()
{
    // The result of new is not lost: the constructor stores the window in FormIPPhone, which is
    // returned below.
    if (!FormIPPhone)
        new TFormIPPhone(); // built now, or after the start when made by it
    else
        FormIPPhone->EnsureBuilt();
    return FormIPPhone;
}

TChildLayout& TFormIPPhone::Layout() const
{
    // Without a main window the place is kept in the phone's own record, so callers need no null
    // check.
    return FormDialbeamMain ? FormDialbeamMain->IpPhoneLayout : m_ownLayout;
}

void TFormIPPhone::BuildKeys()
{
    for (int row = 0; row < 4; ++row) {
        for (int col = 0; col < 3; ++col) {
            // The grid gives the key for each place on the pad. This index is at once the slot in
            // Keys, the Tag and the code sent on a click.
            const int index = kDialPadGrid[row][col];
            TzwImageBtn* key = ui::MakeImageButton(
                this, DialKeyName(index), QRect(kPadColumns[col], kPadRows[row], kPadKeyWidth, kPadKeyHeight),
                skin::DialKeyGlyph(QString(DialKeyCharacter(index)), DialKeyLetters(index)));
            key->Tag = index;
            connect(key, &TzwImageBtn::clicked, this, [this, index] { KeyClick(index); });
            connect(key, &TzwImageBtn::doubleClicked, this, [this, key] { KeyDblClick(key); });
            Keys[index] = key;
        }
    }
    NameKeys();
}

void TFormIPPhone::BuildFeatureKeys()
{
    for (int i = 0; i < 12; ++i) {
        const FeatureKey& f = kFeatureKeys[i];
        // The first six entries fill the left column, the other six the right: entry 7,
        // zwBtnFlash, goes to column 7 / 6 = 1 and row 7 % 6 = 1, at x 317 and y 123.
        const QRect r(kFeatureColumns[i / 6], kFeatureRows[i % 6], kFeatureWidth, kFeatureHeight);
        auto* key = ui::Make<TzwToolbarBtn>(this, f.name, r);
        key->SetImageHeight(kFeatureFace);
        skin::ApplyToolbarButtonSkin(key);
        key->SetCaptionFont(skin::Font(skin::kTextPixelSize, true));
        // The caption stands clear of the lamp on the key's left edge.
        key->CaptionChild->setContentsMargins(12, 0, 2, 0);
        key->SetCaption(QString::fromLatin1(f.design));
        key->Loaded();
        key->Tag = kFirstFeatureCode + i;
        const int code = key->Tag;
        // The handler checks the message so that only the release of the left button sends the
        // code.
        key->OnMouseUp = [this, code](const TMouseMessage& m) {
            if (m.Msg == MSG_LBUTTONUP)
                FeatureKeyUp(code);
        };
        FeatureKeys[i] = key;

        // The key's lamp, in a small panel on its left edge; the mouse goes
        // through it to the key.
        auto* panel = ui::Make<QWidget>(this, "", QRect(r.left() + 6, r.top() + 3, 7, 19));
        panel->setAttribute(Qt::WA_TransparentForMouseEvents);
        const int lamp = kFirstFeatureLamp + i;
        QLabel* led = ui::MakeImage(panel, QStringLiteral("led%1").arg(lamp).toLatin1().constData(),
                                    skin::LampPicture(QSize(5, 15), false), QRect(1, 2, 5, 15));
        Lamps[i] = led;
    }
    // The named pointers rely on the order of kFeatureKeys and must change together with it.
    zwBtnTrans = FeatureKeys[0];
    zwBtnRedial = FeatureKeys[1];
    zwBtnFWD = FeatureKeys[2];
    zwBtnConf = FeatureKeys[3];
    zwBtnDND = FeatureKeys[4];
    zwBtnMSG_CB = FeatureKeys[5];
    zwBtnMute = FeatureKeys[6];
    zwBtnFlash = FeatureKeys[7];
    zwBtnICM = FeatureKeys[8];
    zwBtnPGM = FeatureKeys[9];
    zwBtnSpeed = FeatureKeys[10];
    zwBtnSave = FeatureKeys[11];
}

void TFormIPPhone::ApplyLanguage()
{
    if (fBuild.Built()) // else the build sets them
        ApplyCaptions();
}

void TFormIPPhone::ApplyCaptions()
{
    LabelTitle->setText(GetText("menu_view_ip_phone"));
    for (int i = 0; i < 12; ++i)
        FeatureKeys[i]->SetCaption(GetText(QLatin1String(kFeatureKeys[i].textKey)));
    for (TzwImageBtn* b : {zwBtnSPK, zwBtnSPKOn})
        b->setToolTip(GetText("ipphone_speaker"));
    for (TzwImageBtn* b : {zwBtnHold, zwBtnHoldOn})
        b->setToolTip(GetText("ipphone_hold"));
}

void TFormIPPhone::ShowLcdLines(const QString& line1, const QString& line2)
{
    EnsureBuilt();
    cxLabelPhoneLCD1->setText(line1);
    cxLabelPhoneLCD2->setText(line2);
}

// Covers lamps 24 to 35 and returns null for other numbers, which ShowLamp() uses to go on to the
// speaker and hold lamps. Lamp 30 gives index 6, the lamp of zwBtnMute.
QLabel* TFormIPPhone::LampImage(int lamp) const
{
    fBuild.Run();
    const int i = lamp - kFirstFeatureLamp;
    return i >= 0 && i < 12 ? Lamps[i] : nullptr;
}

void TFormIPPhone::ShowLamp(int lamp, bool lit)
{
    EnsureBuilt();
    if (QLabel* led = LampImage(lamp)) {
        led->setPixmap((lit ? ImageLedOn : ImageLedOff)->pixmap());
        return;
    }
    // Lamps 36 and 37 have no picture of their own: the lit button takes the place of the plain
    // one. Numbers beyond the known lamps change nothing.
    if (lamp == 36) {
        zwBtnSPK->setVisible(!lit);
        zwBtnSPKOn->setVisible(lit);
    } else if (lamp == 37) {
        zwBtnHold->setVisible(!lit);
        zwBtnHoldOn->setVisible(lit);
    }
}

void TFormIPPhone::KeyClick(int tag)
{
    // The code travels as one byte, so a Tag has to stay within 0 to 255; the feature keys end at
    // 109.
    SendKeyEvent(kBtnModeKey, static_cast<uint8_t>(tag), QString(), 1, kBtnKindPlain);
}

// Sends the same event as a single click, with the key put in its pressed look for the length of
// the call.
void TFormIPPhone::KeyDblClick(TzwImageBtn* key)
{
    EnsureBuilt();
    key->PutPictureUp(zwLookPress);
    SendKeyEvent(kBtnModeKey, static_cast<uint8_t>(key->Tag), QString(), 1, kBtnKindPlain);
    key->PutPictureUp(zwLookNormal);
}

void TFormIPPhone::FeatureKeyUp(int code)
{
    SendKeyEvent(kBtnModeKey, static_cast<uint8_t>(code), QString(), 1, kBtnKindPlain);
}

void TFormIPPhone::mousePressEvent(QMouseEvent* event)
{
    // A press on the phone's body hands the keyboard to the dial pad.
    EditPhoneKeyInput->setFocus();
    QWidget::mousePressEvent(event);
}

bool TFormIPPhone::eventFilter(QObject* watched, QEvent* event)
{
    // The result of PhoneKeyInput() decides whether the edit still gets the key: true keeps it
    // away.
    if (watched == EditPhoneKeyInput
        && (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease))
        return PhoneKeyInput(static_cast<QKeyEvent*>(event), event->type() == QEvent::KeyPress);
    return QWidget::eventFilter(watched, event);
}

// A dial key is sent on release, not on press: KeyDown() takes the press, and the code goes out
// once KeyUp() returns an index of 0 or more. On a negative index nothing is sent, but a release
// that belongs to a dial key is still kept from the edit.
bool TFormIPPhone::PhoneKeyInput(QKeyEvent* event, bool down)
{
    if (down)
        return KeyDown(event);
    const int index = KeyUp(event);
    if (index < 0)
        return DialKeyIndexOf(event->key(), event->modifiers()) >= 0;
    SendKeyEvent(kBtnModeKey, static_cast<uint8_t>(index), QString(), 1, kBtnKindPlain);
    EditPhoneKeyInput->clear();
    return true;
}

void TFormIPPhone::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Both timers start anew with each showing, since closing stops the first and the second fires
    // once.
    TimerCheckMouseLeave->start();
    TimerNotePosition->start();
}

void TFormIPPhone::closeEvent(QCloseEvent* event)
{
    if (!fBuild.Built()) { // never shown: the remembered place stays
        QWidget::closeEvent(event);
        return;
    }
    Layout().RememberedLeft = x();
    Layout().RememberedTop = y();
    TimerCheckMouseLeave->stop();
    QWidget::closeEvent(event);
}

void TFormIPPhone::btnCloseClick()
{
    // Only this button withdraws the mark that the window was open. A close by another way passes
    // through closeEvent(), which leaves PositionNoted as it is.
    Layout().PositionNoted = false;
    close();
}

void TFormIPPhone::TimerCheckMouseLeaveTimer()
{
    // The timer is stopped during the work and started again at the end, so ticks cannot overlap.
    // Once the window is hidden or the program is closing it stays stopped; the next showEvent()
    // starts it again.
    TimerCheckMouseLeave->stop();
    if (!isVisible() || gClosing.load())
        return;
    TFormDialbeamMain::ResetButtonHover(this);
    TimerCheckMouseLeave->start();
}

void TFormIPPhone::TimerNotePositionTimer()
{
    TimerNotePosition->stop();
    // Shown: it opens again after the next log-in. (Docking it to the
    // window it touches comes with the docking chains.)
    Layout().PositionNoted = true;
}

void TFormIPPhone::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), skin::kWindowBack);
    skin::PaintPhoneBody(p, kBodyRect);
    p.setPen(skin::kFrameLine);
    // A one-pixel outline reaches one pixel past the rectangle's width and height, so the
    // rectangle is made smaller to keep the right and bottom lines inside the window.
    p.drawRect(rect().adjusted(0, 0, -1, -1));
}
