/*
 * Translates Qt keys to one-byte key codes and back, and packs a code with modifier bits into a
 * 16-bit shortcut value. Both directions handle digits, letters and function keys by arithmetic
 * and then search constant tables; kKeys serves both ways, kAliases only the way from Qt. A round
 * trip can therefore end at another Qt key: Key_Enter becomes 0x0D, which comes back as
 * Key_Return. ShortCutOfKey and KeyOfShortCut build on these two lookups, with 0 standing for no
 * key. Nothing here changes at run time, so calls need no order.
 */
#include "platform/VirtualKeys.h"

#include <iterator>

namespace vplat {

namespace {

// The keypad flag is part of the match, so one Qt key can have two codes: Key_Asterisk is 0x6A
// with the flag and 0x38 without it.
struct KeyRow {
    uint8_t code;
    int key;
    bool keypad;
};

// Both ways: each code's key. Letters and digits follow from their ranges.
constexpr KeyRow kKeys[] = {
    {0x08, Qt::Key_Backspace, false},    {0x09, Qt::Key_Tab, false},
    {0x0C, Qt::Key_Clear, false},        {0x0D, Qt::Key_Return, false},
    {0x10, Qt::Key_Shift, false},        {0x11, Qt::Key_Control, false},
    {0x12, Qt::Key_Alt, false},          {0x13, Qt::Key_Pause, false},
    {0x14, Qt::Key_CapsLock, false},     {0x1B, Qt::Key_Escape, false},
    {0x20, Qt::Key_Space, false},        {0x21, Qt::Key_PageUp, false},
    {0x22, Qt::Key_PageDown, false},     {0x23, Qt::Key_End, false},
    {0x24, Qt::Key_Home, false},         {0x25, Qt::Key_Left, false},
    {0x26, Qt::Key_Up, false},           {0x27, Qt::Key_Right, false},
    {0x28, Qt::Key_Down, false},         {0x29, Qt::Key_Select, false},
    {0x2B, Qt::Key_Execute, false},      {0x2C, Qt::Key_Print, false},
    {0x2D, Qt::Key_Insert, false},       {0x2E, Qt::Key_Delete, false},
    {0x2F, Qt::Key_Help, false},         {0x5B, Qt::Key_Meta, false},
    {0x5D, Qt::Key_Menu, false},         {0x5F, Qt::Key_Sleep, false},
    {0x6A, Qt::Key_Asterisk, true},      {0x6B, Qt::Key_Plus, true},
    {0x6C, Qt::Key_Comma, true},         {0x6D, Qt::Key_Minus, true},
    {0x6E, Qt::Key_Period, true},        {0x6F, Qt::Key_Slash, true},
    {0x90, Qt::Key_NumLock, false},      {0x91, Qt::Key_ScrollLock, false},
    {0xA6, Qt::Key_Back, false},         {0xA7, Qt::Key_Forward, false},
    {0xA8, Qt::Key_Refresh, false},      {0xA9, Qt::Key_Stop, false},
    {0xAA, Qt::Key_Search, false},       {0xAB, Qt::Key_Favorites, false},
    {0xAC, Qt::Key_HomePage, false},     {0xAD, Qt::Key_VolumeMute, false},
    {0xAE, Qt::Key_VolumeDown, false},   {0xAF, Qt::Key_VolumeUp, false},
    {0xB0, Qt::Key_MediaNext, false},    {0xB1, Qt::Key_MediaPrevious, false},
    {0xB2, Qt::Key_MediaStop, false},    {0xB3, Qt::Key_MediaPlay, false},
    {0xB4, Qt::Key_LaunchMail, false},   {0xBA, Qt::Key_Semicolon, false},
    {0xBB, Qt::Key_Equal, false},        {0xBC, Qt::Key_Comma, false},
    {0xBD, Qt::Key_Minus, false},        {0xBE, Qt::Key_Period, false},
    {0xBF, Qt::Key_Slash, false},        {0xC0, Qt::Key_QuoteLeft, false},
    {0xDB, Qt::Key_BracketLeft, false},  {0xDC, Qt::Key_Backslash, false},
    {0xDD, Qt::Key_BracketRight, false}, {0xDE, Qt::Key_Apostrophe, false},
};

// One way only: keys Qt reports for a key that has a code above (Enter of
// the keypad, the shifted symbols of a US keyboard, Shift+Tab).
constexpr KeyRow kAliases[] = {
    {0x0D, Qt::Key_Enter, false},      {0x09, Qt::Key_Backtab, false},    {0x2C, Qt::Key_SysReq, false},
    {0x31, Qt::Key_Exclam, false},     {0x32, Qt::Key_At, false},         {0x33, Qt::Key_NumberSign, false},
    {0x34, Qt::Key_Dollar, false},     {0x35, Qt::Key_Percent, false},    {0x36, Qt::Key_AsciiCircum, false},
    {0x37, Qt::Key_Ampersand, false},  {0x38, Qt::Key_Asterisk, false},   {0x39, Qt::Key_ParenLeft, false},
    {0x30, Qt::Key_ParenRight, false}, {0xBA, Qt::Key_Colon, false},      {0xBB, Qt::Key_Plus, false},
    {0xBC, Qt::Key_Less, false},       {0xBD, Qt::Key_Underscore, false}, {0xBE, Qt::Key_Greater, false},
    {0xBF, Qt::Key_Question, false},   {0xC0, Qt::Key_AsciiTilde, false}, {0xDB, Qt::Key_BraceLeft, false},
    {0xDC, Qt::Key_Bar, false},        {0xDD, Qt::Key_BraceRight, false}, {0xDE, Qt::Key_QuoteDbl, false},
    {0x0D, Qt::Key_Enter, true},       {0x2E, Qt::Key_Delete, true},      {0x2D, Qt::Key_Insert, true},
    {0x23, Qt::Key_End, true},         {0x24, Qt::Key_Home, true},        {0x21, Qt::Key_PageUp, true},
    {0x22, Qt::Key_PageDown, true},    {0x25, Qt::Key_Left, true},        {0x26, Qt::Key_Up, true},
    {0x27, Qt::Key_Right, true},       {0x28, Qt::Key_Down, true},        {0x0C, Qt::Key_Clear, true},
};

// First codes of the ranges that are computed: 0x30..0x39, 0x41..0x5A, 0x60..0x69 and 0x70..0x87.
// No table row has a code inside them; such a row in kKeys would never be reached from its code.
constexpr uint8_t kDigit0 = 0x30;
constexpr uint8_t kLetterA = 0x41;
constexpr uint8_t kKeypad0 = 0x60;
constexpr uint8_t kF1 = 0x70;
constexpr int kFunctionKeys = 24;

// Returns the first row that matches both key and flag. 0 can mean "not found" because no row has
// the code 0.
template <size_t N> uint8_t Find(const KeyRow (&rows)[N], int key, bool keypad)
{
    for (const KeyRow& r : rows)
        if (r.key == key && r.keypad == keypad)
            return r.code;
    return 0;
}

} // namespace

// Tries the ranges, then the two tables. The call to itself at the end happens once at most, as it
// passes keypad as false: Key_Equal from the keypad has no row with the flag and ends as 0xBB.
uint8_t VirtualKeyOfQtKey(int key, bool keypad)
{
    // The flag selects the base: 7 is 0x37 on the main keyboard and 0x67 on the keypad.
    if (key >= Qt::Key_0 && key <= Qt::Key_9)
        return static_cast<uint8_t>((keypad ? kKeypad0 : kDigit0) + (key - Qt::Key_0));
    if (key >= Qt::Key_A && key <= Qt::Key_Z)
        return static_cast<uint8_t>(kLetterA + (key - Qt::Key_A));
    // Stops at F24, which is 0x87; Qt's higher function keys match nothing further down and give
    // 0.
    if (key >= Qt::Key_F1 && key < Qt::Key_F1 + kFunctionKeys)
        return static_cast<uint8_t>(kF1 + (key - Qt::Key_F1));
    if (const uint8_t code = Find(kKeys, key, keypad))
        return code;
    // No pair of key and flag stands in both tables. An alias that repeated a pair of kKeys would
    // never be found, since kKeys is searched first.
    if (const uint8_t code = Find(kAliases, key, keypad))
        return code;
    // A key of the keypad that has no keypad code of its own is its main
    // keyboard's key (the keypad's arrows with Num Lock off, for one).
    return keypad ? VirtualKeyOfQtKey(key, false) : 0;
}

QtKeyOfCode QtKeyOfVirtualKey(uint8_t code)
{
    if (code >= kDigit0 && code <= kDigit0 + 9)
        return {Qt::Key_0 + (code - kDigit0), false};
    if (code >= kLetterA && code <= kLetterA + 25)
        return {Qt::Key_A + (code - kLetterA), false};
    // The keypad's digits come back as the same Qt keys as the main ones; only the flag tells them
    // apart.
    if (code >= kKeypad0 && code <= kKeypad0 + 9)
        return {Qt::Key_0 + (code - kKeypad0), true};
    // 0x7B, for example, is 11 past kF1 and gives Key_F12.
    if (code >= kF1 && code < kF1 + kFunctionKeys)
        return {Qt::Key_F1 + (code - kF1), false};
    // kAliases is left out so that a code has a single answer: 0xBB gives Key_Equal, though
    // Key_Plus also maps to it.
    for (const KeyRow& r : kKeys)
        if (r.code == code)
            return {r.key, r.keypad};
    return {Qt::Key_unknown, false};
}

// Modifiers other than these three, Meta and the keypad flag among them, leave no bit behind.
uint16_t ShortCutModifiers(Qt::KeyboardModifiers modifiers)
{
    uint16_t bits = 0;
    if (modifiers & Qt::ShiftModifier)
        bits |= kShortCutShift;
    if (modifiers & Qt::ControlModifier)
        bits |= kShortCutCtrl;
    if (modifiers & Qt::AltModifier)
        bits |= kShortCutAlt;
    return bits;
}

uint16_t ShortCutOfKey(QKeyCombination key)
{
    const uint8_t code = VirtualKeyOfQtKey(key.key(), key.keyboardModifiers() & Qt::KeypadModifier);
    // Without this test, Shift with an unknown key would give 0x2000, a value with modifiers but
    // no key.
    if (code == 0)
        return 0;
    // The code fills the low byte and the modifier bits start at 0x2000, so they cannot collide:
    // Ctrl+Shift+A is 0x41 | 0x4000 | 0x2000 = 0x6041.
    return static_cast<uint16_t>(code | ShortCutModifiers(key.keyboardModifiers()));
}

QKeyCombination KeyOfShortCut(uint16_t shortCut)
{
    const QtKeyOfCode k = QtKeyOfVirtualKey(static_cast<uint8_t>(shortCut & kShortCutKeyMask));
    // A value with modifier bits but a low byte of 0 ends here as well, since code 0 belongs to no
    // key.
    if (shortCut == 0 || k.key == Qt::Key_unknown)
        return QKeyCombination(Qt::NoModifier, Qt::Key_unknown);
    Qt::KeyboardModifiers m;
    if (shortCut & kShortCutShift)
        m |= Qt::ShiftModifier;
    if (shortCut & kShortCutCtrl)
        m |= Qt::ControlModifier;
    if (shortCut & kShortCutAlt)
        m |= Qt::AltModifier;
    // Needed for the way back: 0x6B gives Key_Plus with the keypad modifier, and without it
    // ShortCutOfKey would return 0xBB.
    if (k.keypad)
        m |= Qt::KeypadModifier;
    return QKeyCombination(m, static_cast<Qt::Key>(k.key));
}

} // namespace vplat
