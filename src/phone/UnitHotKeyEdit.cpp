/*
 * Turns key presses into one 16-bit shortcut value and shows it as text. A key first meets the
 * ShortcutOverride check in event(), then keyPressEvent(), which clears the value, stores a new
 * one through SetHotKey() or shows the modifiers held so far. The text is only a view of m_value,
 * so ShowValue() puts it back whenever a combination is left unfinished.
 */
#include "phone/UnitHotKeyEdit.h"

#include "platform/VirtualKeys.h"

#include <QKeyEvent>
#include <QKeySequence>

namespace {

bool IsModifierKey(int key)
{
    return key == Qt::Key_Shift || key == Qt::Key_Control || key == Qt::Key_Alt || key == Qt::Key_Meta
        || key == Qt::Key_AltGr;
}

QString ModifierText(uint16_t value)
{
    QString t;
    if (value & vplat::kShortCutCtrl)
        t += QStringLiteral("Ctrl + ");
    if (value & vplat::kShortCutShift)
        t += QStringLiteral("Shift + ");
    if (value & vplat::kShortCutAlt)
        t += QStringLiteral("Alt + ");
    return t;
}

} // namespace

THotKey::THotKey(QWidget* parent) : QLineEdit(parent)
{
    setReadOnly(true);
    setContextMenuPolicy(Qt::NoContextMenu);
    ShowValue();
}

void THotKey::SetHotKey(uint16_t value)
{
    // The text is rewritten even for an equal value, since it may show half-typed modifiers; the
    // signal goes out only on a change, when HotKey() already gives the new value.
    const bool changed = value != m_value;
    m_value = value;
    ShowValue();
    if (changed)
        emit hotKeyChanged(value);
}

QString THotKey::Text(uint16_t value)
{
    if (value == 0)
        return QStringLiteral("None");
    const QKeyCombination key = vplat::KeyOfShortCut(value);
    // Only the keypad flag stays in the sequence, as ModifierText() writes the others: 49228 is
    // 0xC04C, so "Ctrl + Alt + " and then "L".
    const QString keyText = key.key() == Qt::Key_unknown
        ? QString()
        : QKeySequence((key.keyboardModifiers() & Qt::KeypadModifier) | key.key())
              .toString(QKeySequence::NativeText);
    return ModifierText(value) + keyText;
}

void THotKey::ShowValue()
{
    setText(Text(m_value));
}

bool THotKey::event(QEvent* e)
{
    // Ahead of the window's shortcuts: the key is this edit's.
    if (e->type() == QEvent::ShortcutOverride) {
        const int key = static_cast<QKeyEvent*>(e)->key();
        // Accepting the override makes Qt send the key on as an ordinary key press.
        if (key != Qt::Key_Escape && key != Qt::Key_Tab && key != Qt::Key_Backtab) {
            e->accept();
            return true;
        }
    }
    return QLineEdit::event(e);
}

void THotKey::keyPressEvent(QKeyEvent* e)
{
    const int key = e->key();
    const Qt::KeyboardModifiers mods = e->modifiers();
    if ((key == Qt::Key_Tab || key == Qt::Key_Backtab) && !(mods & (Qt::ControlModifier | Qt::AltModifier))) {
        QLineEdit::keyPressEvent(e);
        return;
    }
    if (key == Qt::Key_Escape) {
        e->ignore();
        return;
    }
    e->accept();
    if (IsModifierKey(key)) {
        // The modifiers held so far, until a key completes them.
        setText(ModifierText(vplat::ShortCutModifiers(mods)));
        return;
    }
    // With a modifier held, Backspace and Delete can themselves be assigned.
    const bool plain = !(mods & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier));
    if ((key == Qt::Key_Backspace || key == Qt::Key_Delete) && plain) {
        SetHotKey(0);
        return;
    }
    const uint16_t value = vplat::ShortCutOfKey(e->keyCombination());
    if (value != 0)
        SetHotKey(value);
    else
        ShowValue();
}

void THotKey::keyReleaseEvent(QKeyEvent* e)
{
    e->accept();
    // Modifiers let go without a key: the value stands again.
    if (IsModifierKey(e->key()))
        ShowValue();
}

void THotKey::focusOutEvent(QFocusEvent* e)
{
    // Modifiers released after the focus has gone are not seen here, so their text is dropped now.
    ShowValue();
    QLineEdit::focusOutEvent(e);
}
