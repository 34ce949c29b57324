// The skin's colours and metrics: the one place where the program names a
// colour. Windows take their backgrounds, inks, frame lines and title bars
// from here (directly or through the drawn pictures of SkinPictures.h), so
// changing the look is a change of this file; the render tests read the
// same constants to check that the look really shows.
#pragma once
#include <QColor>

namespace skin {

// --- colours of the windows ------------------------------------------------

inline constexpr QColor kAccent{0x3b, 0x78, 0xc9}; // title bars, focus and hover edges
inline constexpr QColor kAccentDark{0x2a, 0x5b, 0x9c};
inline constexpr QColor kInk{0x1f, 0x2a, 0x37}; // captions, texts and glyphs
inline constexpr QColor kInkDisabled{0x9c, 0xa5, 0xb0};
inline constexpr QColor kInkMuted{0x5d, 0x6b, 0x7c};   // secondary labels
inline constexpr QColor kInkAlert{0xc6, 0x28, 0x28};   // a value that is wrong (an adapter without address)
inline constexpr QColor kInkOption{0x5e, 0x6b, 0x12};  // mode choices of the option dialogs
inline constexpr QColor kInkOnDark{0xff, 0xff, 0xff};  // texts on title bars and bands
inline constexpr QColor kWindowBack{0xff, 0xff, 0xff}; // client areas
inline constexpr QColor kPanelBack{0xe2, 0xe3, 0xe5};  // tool panels and the small option dialogs
inline constexpr QColor kBandBack{0x6f, 0x7d, 0x8f};   // notice bands (white text) on the panels
inline constexpr QColor kFrameLine{0xb4, 0xc0, 0xd0};  // window edges
inline constexpr QColor kSeparator{0xe1, 0xe6, 0xed};  // lines between parts of a client area
inline constexpr QColor kMemoBack{0xfb, 0xfc, 0xfd};   // read-only text areas

// The title bar: a vertical gradient with a dark line under it.
inline constexpr QColor kTitleTop{0x4d, 0x8b, 0xda};
inline constexpr QColor kTitleBottom = kAccent;
inline constexpr QColor kTitleLine = kAccentDark;

// The face of a skinned button in one look: gradient top and bottom, edge.
struct Face {
    QColor Top;
    QColor Bottom;
    QColor Edge;
};
inline constexpr Face kFaceDisable{{0xf4, 0xf5, 0xf7}, {0xec, 0xee, 0xf1}, {0xcf, 0xd4, 0xdb}};
inline constexpr Face kFaceNormal{{0xfd, 0xfd, 0xfe}, {0xe3, 0xe8, 0xef}, {0xa6, 0xb2, 0xc3}};
inline constexpr Face kFaceOver{{0xff, 0xff, 0xff}, {0xd6, 0xe6, 0xf9}, kAccent};
inline constexpr Face kFacePress{{0xc3, 0xd7, 0xf1}, {0xdc, 0xe8, 0xf8}, kAccentDark};
// The light line inside the top edge of the normal and hover faces.
inline constexpr QColor kFaceGloss{0xff, 0xff, 0xff, 200};

// Looks 0 disabled, 1 normal, 2 hover, 3 pressed; another value: normal.
constexpr const Face& FaceOf(int look)
{
    switch (look) {
    case 0:
        return kFaceDisable;
    case 2:
        return kFaceOver;
    case 3:
        return kFacePress;
    default:
        return kFaceNormal;
    }
}

// Picture buttons on a title bar: no face, a veil under the hovered or
// pressed glyph, light ink.
inline constexpr QColor kTitleVeilOver{0xff, 0xff, 0xff, 70};
inline constexpr QColor kTitleVeilPress{0x00, 0x00, 0x00, 60};
inline constexpr QColor kTitleInkDisabled{0xff, 0xff, 0xff, 110};

// The message icons.
struct IconColours {
    QColor Top;
    QColor Bottom;
    QColor Edge;
    QColor Mark;
};
inline constexpr IconColours kIconInformation{
    {0x5a, 0x9b, 0xe6}, kAccentDark, {0x24, 0x50, 0x8a}, kInkOnDark};
inline constexpr IconColours kIconQuestion{
    {0x4c, 0xb8, 0x92}, {0x2b, 0x85, 0x66}, {0x23, 0x6e, 0x54}, kInkOnDark};
inline constexpr IconColours kIconWarning{
    {0xf8, 0xc4, 0x4f}, {0xe3, 0x95, 0x25}, {0xc0, 0x7a, 0x14}, {0x3a, 0x2a, 0x10}};

// The program's icon: a handset on a disc.
inline constexpr QColor kAppIconDisc{0x5a, 0x9c, 0xe8};
inline constexpr QColor kAppIconHandset = kInkOnDark;

// The splash picture.
inline constexpr QColor kSplashDeep{0x13, 0x2a, 0x4a};
inline constexpr QColor kSplashMid{0x1f, 0x4e, 0x86};
inline constexpr QColor kSplashAccent{0x3d, 0xa5, 0xe0};
inline constexpr QColor kSplashDiscLight{0x5c, 0xc0, 0xf0};
inline constexpr QColor kSplashTitle = kInkOnDark;
inline constexpr QColor kSplashSubtitle{0xc8, 0xdc, 0xf0};
inline constexpr QColor kSplashTrack{0xff, 0xff, 0xff, 40};
inline constexpr QColor kSplashBorder{0xff, 0xff, 0xff, 50};

// The station label of the telephone page: a status word, or the number.
inline constexpr QColor kStationStatusInk{0xfd, 0x47, 0x02};
inline constexpr QColor kStationNumberInk{0xbd, 0xd4, 0xa1};

// The telephone: the main window's LCD panel (a dark blue display with
// light texts), the on-screen phone's LCD (a lit green-grey glass with dark
// characters), the lamps, the clock digits and the month calendar.
inline constexpr QColor kLcdPanelBack{0x30, 0x4e, 0x88}; // also the schedule ticker's background
inline constexpr QColor kLcdPanelEdge{0x1c, 0x33, 0x5e};
inline constexpr QColor kLcdPanelInk = kInkOnDark;
inline constexpr QColor kLcdPanelInkDim{0xb7, 0xc8, 0xe4};
inline constexpr QColor kLcdGlassTop{0xd4, 0xe2, 0xb4};
inline constexpr QColor kLcdGlassBottom{0xbf, 0xd0, 0x9c};
inline constexpr QColor kLcdGlassEdge{0x6d, 0x7d, 0x52};
inline constexpr QColor kLcdGlassInk{0x1b, 0x26, 0x14};
// The message counters: a count above 0 is yellow and bold, none white.
inline constexpr QColor kCounterNewInk{0xff, 0xff, 0x00};
inline constexpr QColor kCounterNoneInk = kInkOnDark;
// Lamps: a lit red LED with a glow, a dark one in grey.
inline constexpr QColor kLampLitCore{0xff, 0x5a, 0x3c};
inline constexpr QColor kLampLitEdge{0xc2, 0x1d, 0x0c};
inline constexpr QColor kLampLitGlow{0xff, 0xd2, 0xc4};
inline constexpr QColor kLampDarkCore{0x8a, 0x8f, 0x96};
inline constexpr QColor kLampDarkEdge{0x5e, 0x63, 0x6b};
// The clock's segment digits on the LCD panel: lit segments and the faint
// unlit ones.
inline constexpr QColor kClockSegmentOn{0xe8, 0xf1, 0xff};
inline constexpr QColor kClockSegmentOff{0x3d, 0x5c, 0x96};
// Calendar cells: white days, Sundays red, Saturdays blue, today light
// green on green.
inline constexpr QColor kCalendarDayInk = kInkOnDark;
inline constexpr QColor kCalendarSundayInk{0xff, 0x00, 0x00};
inline constexpr QColor kCalendarSaturdayInk{0x27, 0x94, 0xf1};
inline constexpr QColor kCalendarTodayBack{0x00, 0x80, 0x00};
inline constexpr QColor kCalendarTodayInk{0xa4, 0xe4, 0x55};
// Call keys: answer green, hang up red, a key whose lamp is lit amber.
inline constexpr QColor kKeyAnswer{0x2e, 0x9b, 0x4f};
inline constexpr QColor kKeyHangup{0xd0, 0x3b, 0x2f};
inline constexpr QColor kKeyLit{0xe8, 0x8a, 0x12};
// The recording mark.
inline constexpr QColor kRecordMark{0xe5, 0x2b, 0x2b};
// The volume track and the level bar.
inline constexpr QColor kTrack{0x9f, 0xab, 0xbb};
inline constexpr QColor kTrackFill = kAccent;
// The on-screen phone's body around its keys.
inline constexpr QColor kPhoneBody{0xee, 0xf1, 0xf5};
inline constexpr QColor kPhoneBodyEdge{0xc9, 0xd1, 0xdc};

// --- metrics, in pixels ----------------------------------------------------

inline constexpr int kTitleBarHeight = 27;
inline constexpr int kTitleCornerWidth = 12; // the rounded end pieces of a title bar
inline constexpr int kTitleCornerRadius = 5;
inline constexpr int kTitleButtonSize = 18; // close and minimise on a title bar
inline constexpr int kTitleButtonTop = 5;
inline constexpr int kTitleButtonMargin = 14; // from the close button to the right edge
inline constexpr int kTitleButtonGap = 4;
inline constexpr int kTitleLabelLeft = 17;
inline constexpr int kTitleLabelTop = 7;
inline constexpr int kFrameLineWidth = 1;
inline constexpr int kSliceInset = 2; // a captioned button's slices stand this far inside it
inline constexpr int kFaceRadius = 4;
inline constexpr int kCaptionPixelSize = 12; // captions and titles (bold)
inline constexpr int kTextPixelSize = 11;    // labels and texts
inline constexpr int kLcdPixelSize = 13;     // the on-screen phone's LCD lines (fixed pitch)

} // namespace skin
