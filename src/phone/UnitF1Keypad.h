// The pop-up keypad: a small topmost dial pad that the main window opens
// under its call box. Each key is pressed on the PBX at once (SendKeyEvent,
// one key) and its character is echoed into the main window's call box;
// Enter or Esc empties the call box and closes the pad, and so does a click
// elsewhere (the pad loses activation).
//
// The dial-pad helpers below are shared with the on-screen phone: a key's
// Tag is its key index (0..9 the digits, 10 '*', 11 '#'), which the key
// worker turns into the PBX's key code.
//
// Threads: UI thread only.
#pragma once
#include <QChar>
#include <QString>
#include <QWidget>
#include <array>

class QKeyEvent;
class QTimer;
class TzwImageBtn;

// The dial-pad key index of a keyboard key, or -1: the digits of the main
// keyboard and of the numeric pad; with Shift alone the keyboard's 3 is '#'
// (11) and its 8 is '*' (10), as the characters '#' and '*' are themselves.
int DialKeyIndexOf(int key, Qt::KeyboardModifiers modifiers);
// The character of a key index ('0'..'9', '*', '#'); a null character for
// another index.
QChar DialKeyCharacter(int index);
// The letters printed under a digit key ("ABC" under 2).
QString DialKeyLetters(int index);
// The component name of a key ("zwImageBtnKey5", "zwImageBtnKeyS" for '*',
// "zwImageBtnKeyP" for '#').
const char* DialKeyName(int index);
// The key indexes of a dial pad's four rows of three.
constexpr int kDialPadGrid[4][3] = {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}, {10, 0, 11}};

// The twelve keys of a dial pad (the keypad's and the on-screen phone's):
// by index and by component name, and the keyboard on them.
class TDialPad {
public:
    // Keys by index: 0..9, 10 '*', 11 '#'.
    std::array<TzwImageBtn*, 12> Keys{};
    TzwImageBtn* zwImageBtnKey0 = nullptr;
    TzwImageBtn* zwImageBtnKey1 = nullptr;
    TzwImageBtn* zwImageBtnKey2 = nullptr;
    TzwImageBtn* zwImageBtnKey3 = nullptr;
    TzwImageBtn* zwImageBtnKey4 = nullptr;
    TzwImageBtn* zwImageBtnKey5 = nullptr;
    TzwImageBtn* zwImageBtnKey6 = nullptr;
    TzwImageBtn* zwImageBtnKey7 = nullptr;
    TzwImageBtn* zwImageBtnKey8 = nullptr;
    TzwImageBtn* zwImageBtnKey9 = nullptr;
    TzwImageBtn* zwImageBtnKeyS = nullptr;
    TzwImageBtn* zwImageBtnKeyP = nullptr;

    // The named members follow Keys (after the keys are made).
    void NameKeys();
    // A key down: the pad's key shows pressed; false when it is not the
    // pad's. A key up: that key shows normal again and its index is the one
    // to press (the key that went down, also when Shift was let go first);
    // -1 when it is not the pad's. Auto-repeats press nothing more.
    bool KeyDown(const QKeyEvent* event);
    int KeyUp(const QKeyEvent* event);
    // The keyboard lost the pad (hidden): nothing is held down.
    void ForgetPressedKey() { m_pressedIndex = -1; }

private:
    int m_pressedIndex = -1;
};

class TFormF1Keypad : public QWidget, public TDialPad {
    Q_OBJECT
public:
    explicit TFormF1Keypad(QWidget* parent = nullptr);
    ~TFormF1Keypad() override;

    QTimer* TimerCheckMouseLeave = nullptr;

    // A click and a double click on a key (by its Tag).
    void KeyClick(int tag);
    void KeyDblClick(int tag);
    void TimerCheckMouseLeaveTimer();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void changeEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    // Appends the key's character to the main window's call box.
    void Echo(int tag);
    // Closes the pad by Enter or Esc: the call box is emptied and focused.
    void CloseByKey();
};

extern TFormF1Keypad* FormF1Keypad;
// Creates the pad at start-up (once).
TFormF1Keypad* CreateFormF1Keypad();
