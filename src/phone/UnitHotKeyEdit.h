// The hot-key edit: one key with its modifiers, typed by pressing it. It
// holds a 16-bit shortcut value (virtual-key code plus 0x2000 Shift, 0x4000
// Ctrl, 0x8000 Alt; 0 none) and shows it as "Ctrl + Alt + L". While it has
// the focus it takes every key, so a shortcut of the window behind it never
// runs; Tab (to move on) and Esc (the window's) pass. Backspace or Delete
// without a modifier clears it; a key without a virtual-key code changes
// nothing.
#pragma once
#include <QLineEdit>
#include <cstdint>

class THotKey : public QLineEdit {
    Q_OBJECT
public:
    explicit THotKey(QWidget* parent = nullptr);

    uint16_t HotKey() const { return m_value; }
    void SetHotKey(uint16_t value);

    // "Ctrl + Alt + L" of a value, the modifiers of an unfinished one
    // ("Ctrl + Alt + "), "None" for 0.
    static QString Text(uint16_t value);

signals:
    void hotKeyChanged(uint16_t value);

protected:
    bool event(QEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void keyReleaseEvent(QKeyEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;

private:
    void ShowValue();

    uint16_t m_value = 0;
};
