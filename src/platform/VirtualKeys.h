// Windows virtual-key codes, the numbers stored files and companion records
// use for keys: one table from Qt's keys to these codes and back, and the
// 16-bit shortcut value built on them (the code in the low byte plus 0x2000
// for Shift, 0x4000 for Ctrl, 0x8000 for Alt), as the hot-key file and the
// sharing frames hold it.
//
// Digits and the operator keys of the numeric keypad have codes of their
// own (0x60..0x6F): Qt reports them as the main keyboard's keys with the
// keypad modifier, so that modifier selects the keypad code. Punctuation
// keys have the codes of a US keyboard's keys (0xBA..0xDE); the shifted
// symbols of the digit row count as their digit, as a US keyboard types
// them. Plain functions over constant tables, any thread.
#pragma once
#include <QKeyCombination>
#include <cstdint>

namespace vplat {

inline constexpr uint16_t kShortCutShift = 0x2000;
inline constexpr uint16_t kShortCutCtrl = 0x4000;
inline constexpr uint16_t kShortCutAlt = 0x8000;
inline constexpr uint16_t kShortCutKeyMask = 0x00FF;

// The virtual-key code of a Qt key (Qt::Key values); keypad: the key came
// from the numeric keypad. 0 when the key has no code (a dead key, a
// character of another layout, Qt::Key_unknown).
uint8_t VirtualKeyOfQtKey(int qtKey, bool keypad = false);

// The Qt key of a code, and whether it is a keypad key; Qt::Key_unknown
// (0x01FFFFFF) for a code the table does not hold.
struct QtKeyOfCode {
    int key;
    bool keypad;
};
QtKeyOfCode QtKeyOfVirtualKey(uint8_t code);

// A shortcut value of a key with its modifiers (Shift, Ctrl, Alt; the
// keypad modifier chooses the keypad's code; Meta is not part of a
// shortcut value). 0 when the key has no code.
uint16_t ShortCutOfKey(QKeyCombination key);

// The key and modifiers of a shortcut value; an empty combination
// (Qt::Key_unknown, no modifiers) for 0 or a code without a key.
QKeyCombination KeyOfShortCut(uint16_t shortCut);

// The modifier bits of a shortcut value for a set of Qt modifiers.
uint16_t ShortCutModifiers(Qt::KeyboardModifiers modifiers);

} // namespace vplat
