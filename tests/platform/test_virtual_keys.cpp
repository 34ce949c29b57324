// The virtual-key table: Qt keys to Windows codes and back, the keypad's
// own codes, the shortcut values of the hot-key file with their modifier
// bits, and keys without a code.
#include <gtest/gtest.h>

#include "platform/VirtualKeys.h"

using namespace vplat;

namespace {

// Fixed tables drive both directions of the key mapping. A Qt key and its keypad flag go through
// VirtualKeyOfQtKey to a one-byte code, and QtKeyOfVirtualKey must lead from that code to the same
// pair. On top of this, ShortCutOfKey packs modifiers and code into 16 bits and KeyOfShortCut
// unpacks them. Code 0 stands for "no code" on the way out and Qt::Key_unknown for "no key" on the
// way back. The tests share nothing but the constant tables, so they can run in any order.
struct KeyCase {
    int key;
    // Qt has one key value for both digit blocks, so this flag alone separates them: Key_0 gives
    // 0x30 without it and 0x60 with it.
    bool keypad;
    uint8_t code;
};

// Both ways: the key gives the code, and the code gives the key back.
const KeyCase kBothWays[] = {
    {Qt::Key_0, false, 0x30},          {Qt::Key_9, false, 0x39},           {Qt::Key_A, false, 0x41},
    {Qt::Key_L, false, 0x4C},          {Qt::Key_Z, false, 0x5A},           {Qt::Key_0, true, 0x60},
    {Qt::Key_7, true, 0x67},           {Qt::Key_Asterisk, true, 0x6A},     {Qt::Key_Plus, true, 0x6B},
    {Qt::Key_Minus, true, 0x6D},       {Qt::Key_Period, true, 0x6E},       {Qt::Key_Slash, true, 0x6F},
    {Qt::Key_F1, false, 0x70},         {Qt::Key_F11, false, 0x7A},         {Qt::Key_F24, false, 0x87},
    {Qt::Key_Backspace, false, 0x08},  {Qt::Key_Tab, false, 0x09},         {Qt::Key_Return, false, 0x0D},
    {Qt::Key_Escape, false, 0x1B},     {Qt::Key_Space, false, 0x20},       {Qt::Key_PageUp, false, 0x21},
    {Qt::Key_End, false, 0x23},        {Qt::Key_Left, false, 0x25},        {Qt::Key_Down, false, 0x28},
    {Qt::Key_Print, false, 0x2C},      {Qt::Key_Insert, false, 0x2D},      {Qt::Key_Delete, false, 0x2E},
    {Qt::Key_Semicolon, false, 0xBA},  {Qt::Key_Equal, false, 0xBB},       {Qt::Key_Comma, false, 0xBC},
    {Qt::Key_Minus, false, 0xBD},      {Qt::Key_Period, false, 0xBE},      {Qt::Key_Slash, false, 0xBF},
    {Qt::Key_QuoteLeft, false, 0xC0},  {Qt::Key_BracketLeft, false, 0xDB}, {Qt::Key_Backslash, false, 0xDC},
    {Qt::Key_Apostrophe, false, 0xDE}, {Qt::Key_Pause, false, 0x13},       {Qt::Key_NumLock, false, 0x90},
};

// One way: keys Qt reports for a key whose code stands above.
const KeyCase kOneWay[] = {
    {Qt::Key_Enter, false, 0x0D},  {Qt::Key_Enter, true, 0x0D},       {Qt::Key_Backtab, false, 0x09},
    {Qt::Key_Exclam, false, 0x31}, {Qt::Key_ParenRight, false, 0x30}, {Qt::Key_Plus, false, 0xBB},
    {Qt::Key_Colon, false, 0xBA},  {Qt::Key_Question, false, 0xBF},   {Qt::Key_Home, true, 0x24},
    {Qt::Key_Up, true, 0x26},
};

TEST(VirtualKeys, TableBothWays)
{
    // A row belongs in this table only if its code leads back to exactly this key and flag. A
    // second key with the same code has to go into kOneWay.
    for (const KeyCase& c : kBothWays) {
        EXPECT_EQ(c.code, VirtualKeyOfQtKey(c.key, c.keypad)) << std::hex << c.key;
        const QtKeyOfCode back = QtKeyOfVirtualKey(c.code);
        EXPECT_EQ(c.key, back.key) << std::hex << int(c.code);
        EXPECT_EQ(c.keypad, back.keypad) << std::hex << int(c.code);
    }
    // The way back is left out because the code already belongs to another key: 0x0D returns
    // Key_Return, so Key_Enter could not come back.
    for (const KeyCase& c : kOneWay)
        EXPECT_EQ(c.code, VirtualKeyOfQtKey(c.key, c.keypad)) << std::hex << c.key;
}

TEST(VirtualKeys, KeysWithoutACode)
{
    for (int key :
         {int(Qt::Key_unknown), int(Qt::Key_Dead_Acute), int(Qt::Key_Adiaeresis), int(Qt::Key_Eacute)})
        EXPECT_EQ(0, VirtualKeyOfQtKey(key)) << std::hex << key;
    // Several of these sit at the edges of used ranges: 0x3A follows the digit 9 (0x39), 0x40
    // precedes the letter A (0x41) and 0x88 follows F24 (0x87).
    for (int code : {0x00, 0x07, 0x3A, 0x40, 0x88, 0xFF})
        EXPECT_EQ(int(Qt::Key_unknown), QtKeyOfVirtualKey(uint8_t(code)).key) << code;
    // The whole value must be 0, not 0x4000: a modifier without a codable key is no shortcut.
    EXPECT_EQ(0, ShortCutOfKey(QKeyCombination(Qt::ControlModifier, Qt::Key_Dead_Grave)));
    EXPECT_EQ(Qt::Key_unknown, KeyOfShortCut(0).key());
    EXPECT_EQ(Qt::Key_unknown, KeyOfShortCut(0x4000 | 0x3A).key()) << "Ctrl and a code without a key";
}

struct ShortCutCase {
    Qt::KeyboardModifiers mods;
    Qt::Key key;
    // The low byte is the key code; above it 0x2000 is Shift, 0x4000 Ctrl and 0x8000 Alt.
    // Ctrl+Alt+L is 0xC000 + 0x4C = 49152 + 76 = 49228.
    uint16_t value;
};

// The defaults of the hot-key file, and the modifier bits alone and together.
const ShortCutCase kShortCuts[] = {
    {Qt::ControlModifier | Qt::AltModifier, Qt::Key_L, 49228},
    {Qt::ControlModifier | Qt::AltModifier, Qt::Key_G, 49223},
    {Qt::ControlModifier | Qt::AltModifier, Qt::Key_X, 49240},
    {Qt::ControlModifier | Qt::AltModifier, Qt::Key_S, 49235},
    {Qt::AltModifier, Qt::Key_T, 32852},
    {Qt::AltModifier, Qt::Key_H, 32840},
    {Qt::ShiftModifier, Qt::Key_F5, 0x2000 | 0x74},
    {Qt::ControlModifier, Qt::Key_1, 0x4000 | 0x31},
    {Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier, Qt::Key_Delete, 0xE000 | 0x2E},
    {Qt::NoModifier, Qt::Key_F1, 0x70},
    {Qt::ControlModifier | Qt::KeypadModifier, Qt::Key_3, 0x4000 | 0x63},
};

TEST(VirtualKeys, ShortCutValuesBothWays)
{
    for (const ShortCutCase& c : kShortCuts) {
        EXPECT_EQ(c.value, ShortCutOfKey(QKeyCombination(c.mods, c.key))) << c.value;
        const QKeyCombination back = KeyOfShortCut(c.value);
        EXPECT_EQ(c.key, back.key()) << c.value;
        // The keypad flag has no bit of its own in the value. Ctrl with keypad 3 is stored as
        // 0x4000 | 0x63, and KeyOfShortCut must derive KeypadModifier from the code 0x63 for this
        // comparison to hold.
        EXPECT_EQ(c.mods, back.keyboardModifiers()) << c.value;
    }
    // Meta is no part of a value.
    EXPECT_EQ(
        49228,
        ShortCutOfKey(QKeyCombination(Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier, Qt::Key_L)));
}

} // namespace
