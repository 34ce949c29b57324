/*
 * Shows a small twelve-key pad that stays on top and turns mouse clicks and keyboard strokes into
 * the same key events. One index runs through all of it: 0 to 9 are the digits, 10 is '*' and 11
 * is '#'. A keyboard press only shows the pressed look, and the release appends the character to
 * the main window's call box and sends the event. The pad hides itself when it loses activation or
 * on Enter or Escape, and hideEvent does the tidying for every way of hiding.
 */
#include "phone/UnitF1Keypad.h"

#include "core/UnitBtnEvent.h"
#include "core/UnitGlobals.h"
#include "phone/UnitDialbeamMain.h"
#include "ui/PhoneGlyphs.h"
#include "ui/WidgetFactory.h"
#include "ui/zwImageBtn.h"

#include <QComboBox>
#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QTimer>

TFormF1Keypad* FormF1Keypad = nullptr;

// Maps a Qt key to a pad index, or -1 for a key the pad does not take. Shift+3 gives 11 and
// Shift+8 gives 10, whether Qt reports the symbol or the digit, while Shift+5 gives -1.
int DialKeyIndexOf(int key, Qt::KeyboardModifiers modifiers)
{
    // Ctrl, Alt and the like rule a key out, so Ctrl+3 stays free for other uses and is not
    // dialed.
    const Qt::KeyboardModifiers others = modifiers & ~(Qt::KeypadModifier | Qt::ShiftModifier);
    if (others != Qt::NoModifier)
        return -1;
    const bool shift = modifiers & Qt::ShiftModifier;
    const bool keypad = modifiers & Qt::KeypadModifier;
    if (key == Qt::Key_NumberSign)
        return 11;
    if (key == Qt::Key_Asterisk)
        return 10;
    if (key >= Qt::Key_0 && key <= Qt::Key_9) {
        const int digit = key - Qt::Key_0;
        if (shift && digit == 3)
            return 11;
        if (shift && digit == 8)
            return 10;
        return shift ? -1 : digit;
    }
    // With Num Lock on, Shift turns the numeric pad's 3 and 8 into Page
    // Down and Up; they still stand for '#' and '*'.
    if (keypad && shift && key == Qt::Key_PageDown)
        return 11;
    if (keypad && shift && key == Qt::Key_Up)
        return 10;
    return -1;
}

QChar DialKeyCharacter(int index)
{
    if (index >= 0 && index <= 9)
        return QChar(u'0' + index);
    if (index == 10)
        return QChar(u'*');
    if (index == 11)
        return QChar(u'#');
    return QChar();
}

// Digits 0 and 1 give an empty text, as do '*', '#' and an index out of range.
QString DialKeyLetters(int index)
{
    static const char* const kLetters[10]
        = {"", "", "ABC", "DEF", "GHI", "JKL", "MNO", "PQRS", "TUV", "WXYZ"};
    return index >= 0 && index <= 9 ? QString::fromLatin1(kLetters[index]) : QString();
}

const char* DialKeyName(int index)
{
    // The order is that of the pad index, so the name ending in S belongs to '*' and the one
    // ending in P to '#'. NameKeys relies on the same order.
    static const char* const kNames[12]
        = {"zwImageBtnKey0", "zwImageBtnKey1", "zwImageBtnKey2", "zwImageBtnKey3",
           "zwImageBtnKey4", "zwImageBtnKey5", "zwImageBtnKey6", "zwImageBtnKey7",
           "zwImageBtnKey8", "zwImageBtnKey9", "zwImageBtnKeyS", "zwImageBtnKeyP"};
    return index >= 0 && index < 12 ? kNames[index] : "";
}

// Makes the named members point to the buttons already in Keys, so it must run after all twelve
// entries are filled.
void TDialPad::NameKeys()
{
    TzwImageBtn** named[12] = {&zwImageBtnKey0, &zwImageBtnKey1, &zwImageBtnKey2, &zwImageBtnKey3,
                               &zwImageBtnKey4, &zwImageBtnKey5, &zwImageBtnKey6, &zwImageBtnKey7,
                               &zwImageBtnKey8, &zwImageBtnKey9, &zwImageBtnKeyS, &zwImageBtnKeyP};
    for (int i = 0; i < 12; ++i)
        *named[i] = Keys[i];
}

bool TDialPad::KeyDown(const QKeyEvent* event)
{
    const int index = DialKeyIndexOf(event->key(), event->modifiers());
    if (index < 0)
        return false;
    // A held key repeats its press. The repeats are still reported as handled, but they leave the
    // picture and the remembered index alone.
    if (!event->isAutoRepeat()) {
        m_pressedIndex = index;
        Keys[index]->PutPictureUp(zwLookPress);
    }
    return true;
}

// Finishes a key stroke and returns the index to send, or -1 when there is nothing to send.
// Repeated releases of a held key are skipped, so holding 5 sends one event, at the real release.
int TDialPad::KeyUp(const QKeyEvent* event)
{
    int index = DialKeyIndexOf(event->key(), event->modifiers());
    if (event->isAutoRepeat() || (index < 0 && m_pressedIndex < 0))
        return -1;
    // The index remembered by KeyDown wins over the one decoded from the release, because that is
    // the button drawn as pressed.
    if (m_pressedIndex >= 0)
        index = m_pressedIndex;
    m_pressedIndex = -1;
    Keys[index]->PutPictureUp(zwLookNormal);
    return index;
}

namespace {

// The last column ends at 79 + 36 = 115 and the last row at 78 + 23 = 101, inside the fixed size
// of 120 by 106.
constexpr int kColumns[3] = {4, 41, 79};
constexpr int kRows[4] = {4, 28, 53, 78};
constexpr int kKeyWidth = 36;
constexpr int kKeyHeight = 23;

} // namespace

TFormF1Keypad::TFormF1Keypad(QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
{
    setObjectName("FormF1Keypad");
    // Qt then leaves the pad out when it decides whether the last window has closed.
    setAttribute(Qt::WA_QuitOnClose, false);
    ui::StyleClient(this, skin::kPanelBack);
    setFixedSize(120, 106);
    setFocusPolicy(Qt::StrongFocus);

    for (int row = 0; row < 4; ++row) {
        for (int col = 0; col < 3; ++col) {
            const int index = kDialPadGrid[row][col];
            const QString ch(DialKeyCharacter(index));
            TzwImageBtn* key = ui::MakeImageButton(this, DialKeyName(index),
                                                   QRect(kColumns[col], kRows[row], kKeyWidth, kKeyHeight),
                                                   skin::DialKeyGlyph(ch, QString()));
            key->Tag = index;
            // The index is captured by value, since the loop variable is gone by the time a click
            // arrives.
            connect(key, &TzwImageBtn::clicked, this, [this, index] { KeyClick(index); });
            connect(key, &TzwImageBtn::doubleClicked, this, [this, index] { KeyDblClick(index); });
            Keys[index] = key;
        }
    }
    NameKeys();

    TimerCheckMouseLeave = new QTimer(this);
    TimerCheckMouseLeave->setObjectName("TimerCheckMouseLeave");
    TimerCheckMouseLeave->setInterval(100);
    connect(TimerCheckMouseLeave, &QTimer::timeout, this, &TFormF1Keypad::TimerCheckMouseLeaveTimer);
}

TFormF1Keypad::~TFormF1Keypad()
{
    if (FormF1Keypad == this)
        FormF1Keypad = nullptr;
}

// Creates the pad at first use and hands out the same one afterwards. The destructor clears the
// pointer, so a call after that makes a new pad.
TFormF1Keypad* CreateFormF1Keypad()
{
    if (!FormF1Keypad)
        FormF1Keypad = new TFormF1Keypad();
    return FormF1Keypad;
}

// Appends to what the call box holds: "12" and tag 3 give "123". Without a main window or call box
// it does nothing, and the callers still send their key event.
void TFormF1Keypad::Echo(int tag)
{
    if (!FormDialbeamMain || !FormDialbeamMain->cxComboBoxCallBox)
        return;
    QComboBox* box = FormDialbeamMain->cxComboBoxCallBox;
    box->setEditText(box->currentText() + DialKeyCharacter(tag));
}

void TFormF1Keypad::KeyClick(int tag)
{
    Echo(tag);
    SendKeyEvent(kBtnModeKey, static_cast<uint8_t>(tag), QString(), 1, kBtnKindPlain);
}

void TFormF1Keypad::KeyDblClick(int tag)
{
    Echo(tag);
    TzwImageBtn* key = Keys[tag];
    key->PutPictureUp(zwLookPress);
    SendKeyEvent(kBtnModeKey, static_cast<uint8_t>(tag), QString(), 1, kBtnKindPlain);
    key->PutPictureUp(zwLookNormal);
}

// Enter and Escape both end here, so either one discards the number typed so far and gives the
// call box the focus before the pad hides.
void TFormF1Keypad::CloseByKey()
{
    if (FormDialbeamMain && FormDialbeamMain->cxComboBoxCallBox) {
        FormDialbeamMain->cxComboBoxCallBox->setEditText(QString());
        FormDialbeamMain->cxComboBoxCallBox->setFocus();
    }
    hide();
}

void TFormF1Keypad::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Escape) {
        CloseByKey();
        event->accept();
        return;
    }
    if (!KeyDown(event)) {
        QWidget::keyPressEvent(event);
        return;
    }
    event->accept();
}

void TFormF1Keypad::keyReleaseEvent(QKeyEvent* event)
{
    const int index = KeyUp(event);
    if (index < 0) {
        QWidget::keyReleaseEvent(event);
        return;
    }
    // The character and the event go out at release, not at press, so a keyboard stroke counts
    // once however long it is held.
    Echo(index);
    SendKeyEvent(kBtnModeKey, static_cast<uint8_t>(index), QString(), 1, kBtnKindPlain);
    event->accept();
}

void TFormF1Keypad::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    TimerCheckMouseLeave->start();
}

void TFormF1Keypad::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    TimerCheckMouseLeave->stop();
    // A key still down when the pad hides has its release delivered elsewhere, so the press is
    // dropped here instead of waiting for KeyUp.
    ForgetPressedKey();
    // However the pad went away, the main window's keypad button lets go of
    // its pressed look.
    if (FormDialbeamMain && FormDialbeamMain->zwImageBtnPad) {
        FormDialbeamMain->zwImageBtnPad->UnlockState();
        FormDialbeamMain->zwImageBtnPad->Tag = 0;
    }
}

void TFormF1Keypad::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // Qt sends this event on gaining activation as well as on losing it, hence the test of
    // isActiveWindow.
    if (event->type() == QEvent::ActivationChange && isVisible() && !isActiveWindow())
        hide();
}

void TFormF1Keypad::TimerCheckMouseLeaveTimer()
{
    // Stopped during the work and restarted at the end, so the next tick comes 100 ms after this
    // one is done. An early return leaves it stopped until showEvent starts it again.
    TimerCheckMouseLeave->stop();
    if (!isVisible() || gClosing.load())
        return;
    TFormDialbeamMain::ResetButtonHover(this);
    TimerCheckMouseLeave->start();
}

void TFormF1Keypad::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), skin::kPanelBack);
    p.setPen(skin::kFrameLine);
    // A one-pixel outline reaches one pixel past the rectangle's width and height. Taking one off
    // each keeps the right and bottom lines at 119 and 105, inside the widget.
    p.drawRect(rect().adjusted(0, 0, -1, -1));
}
