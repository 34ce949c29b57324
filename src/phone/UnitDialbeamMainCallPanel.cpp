// The main window's call panel: the call box and its history, the call
// keys, the LCD panel's action labels, the message counters, the switch of
// the list panel, the speaker-volume slider and the bottom tool bar; and
// what the key worker and the terminal have this window do (volume swap
// during key-by-key dialling, key tones, the speaker turned off, the call
// controls during a recording by another party).
#include "phone/UnitDialbeamMain.h"

#include "contacts/UnitToolbarWin.h"
#include "core/Udebug.h"
#include "core/UnitBtnEvent.h"
#include "core/UnitCallRecord.h"
#include "core/UnitCommonProc.h"
#include "core/UnitConference.h"
#include "core/UnitDisplayProc.h"
#include "core/UnitGlobals.h"
#include "core/UnitLanguage.h"
#include "core/UnitLogin.h"
#include "core/UnitRecordNotice.h"
#include "core/UnitRegister.h"
#include "core/UnitRequests.h"
#include "media/UnitGipsVoiceEngineLib.h"
#include "media/UnitTones.h"
#include "media/UnitVideoFrame.h"
#include "messaging/UnitSharingMaster.h"
#include "phone/UnitF1Keypad.h"
#include "phone/UnitFlexButtons.h"
#include "phone/UnitIPPhone.h"
#include "phone/UnitProgramStart.h"
#include "phone/UnitSimplePopup.h"
#include "platform/IniFile.h"
#include "qvrtp/Gipsve.h"
#include "ui/PhoneGlyphs.h"
#include "ui/WidgetFactory.h"
#include "ui/zwImageBtn.h"
#include "ui/zwToolbarBtn.h"

#include <QAction>
#include <QComboBox>
#include <QFile>
#include <QGuiApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QSlider>
#include <QTimer>
#include <QTreeWidget>
#include <cmath>

// ---------------------------------------------------------------------------
// Arithmetic of the panel

int SliderPositionToLevel(int kind, int d, int usableWidth)
{
    // Kind 1 has levels 0 to 10, other kinds 0 to 15. The width is cut into n equal steps. With a
    // width of 69 and kind 1 a step is about 6.27 pixels, so d = 30 lies between 4 and 5 steps and
    // gives level 4. The caller must keep d within 0 to usableWidth, because a d beyond the end
    // matches no case and gives 0.
    const int n = kind == 1 ? 11 : 16;
    const double w = usableWidth;
    const double s = w / n;
    const double dd = d;
    if (d == 0)
        return 0;
    // Level 1 covers two steps, less the first pixel: at a width of 69 and kind 1 that is d = 2 to
    // 12.
    if (dd > 1 && dd <= 2 * s)
        return 1;
    if ((n - 2) * s < dd && dd < w)
        return n - 2;
    // The top level belongs to the very last pixel position; one pixel before it still gives n -
    // 2.
    if (d == usableWidth)
        return n - 1;
    for (int i = 2; i <= n - 3; ++i)
        if (i * s < dd && dd <= (i + 1) * s)
            return i;
    // A move of a single pixel.
    return 0;
}

int VolumeSliderOffset(int level, int usableWidth)
{
    if (level <= 0)
        return 0;
    if (level >= 10)
        return usableWidth;
    // Levels 1 to 9 stand at elevenths of the width, and 10 goes right to the end. With a width of
    // 69, level 5 gives 31, level 9 gives 56 and level 10 gives 69.
    return static_cast<int>(std::lround(double(level) * usableWidth / 11));
}

QByteArray CallBoxHistoryText(const QStringList& entries)
{
    // A line break follows each entry, the last one included, which is what ParseCallBoxHistory
    // expects. An empty list gives an empty text.
    QByteArray text;
    for (const QString& e : entries)
        text += e.toUtf8() + "\r\n";
    return text;
}

QStringList ParseCallBoxHistory(const QByteArray& text)
{
    QString all = QString::fromUtf8(text);
    // The pairs go first; if lone carriage returns were replaced before them, each pair would turn
    // into two breaks and an empty entry. "a\r\nb\r\n" ends as the two entries a and b, and an
    // empty text ends as no entries. Blank lines between entries are kept.
    all.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    all.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    QStringList lines = all.split(QLatin1Char('\n'));
    // The text's last line break ends the last entry; it opens none.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

namespace {

// A step whose window or engine part is not in this build yet.
void LeftOut(const QString& step)
{
    AddTrace(step + QStringLiteral(": not available in this build"));
}

// The LCD panel's ground.
class TLcdPanel : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        skin::PaintLcdPanel(p, rect());
    }
};

// The call panel's places on the 423 x 306 telephone page.
constexpr QRect kPadRect(18, 49, 36, 23);
constexpr QRect kCallBoxRect(58, 49, 184, 23);
constexpr QRect kCallRect(248, 47, 73, 27);
constexpr QRect kClearRect(326, 47, 73, 27);
constexpr QRect kPanelCallMainRect(8, 79, 407, 137);
// This and the list panel's place are relative to PanelCallMain. The list starts 4 pixels after
// the LCD's 276, and 280 + 127 fills the parent's width of 407.
constexpr QRect kLcdRect(0, 0, 276, 137);
constexpr QRect kListPanelRect(280, 0, 127, 137);
constexpr int kCallKeyTop = 221;
// The lefts are 63 apart: the key width of 58 and a gap of 5.
constexpr int kCallKeyLefts[4] = {163, 226, 289, 352};
constexpr QSize kCallKeySize(58, 27);
constexpr QRect kTrackRect(56, 223, 94, 3);
// The tab's width comes off the track's when the slider is worked out: 94 - 25 leaves 69 pixels of
// travel.
constexpr QSize kTabSize(25, 10);
constexpr int kTabTop = 220;
constexpr int kListTop = 25;
constexpr int kListHeightWithButtons = 86;
constexpr int kListHeightFull = 108;
constexpr int kCallBoxMaxLength = 50;

// The bottom tool bar's buttons in their order, with their Tags.
struct ToolbarEntry {
    // The name becomes the widget's object name, by which ApplyCallPanelCaptions finds the button
    // again.
    const char* name;
    int tag;
    const char* hint;
};
// The Tag is not the position: the third button has Tag 5 and no button has 4. The order must
// match the slot array in BuildCallPanel.
constexpr ToolbarEntry kToolbar[7] = {
    {"ToolbarPhoneBook", 1, "menu_view_phonebook"},   {"ToolbarCallLog", 2, "menu_view_call_log"},
    {"ToolbarRecList", 5, "menu_view_recorded_list"}, {"ToolbarSchDial", 3, "menu_view_scheduled_dial"},
    {"ToolbarConf", 6, "menu_view_conferenc_room"},   {"ToolbarIPPhone", 7, "menu_view_ip_phone"},
    {"ToolbarFlex", 8, "menu_view_flex_button"},
};

// The tool window's pages by Tag (its title text key).
const char* ToolWindowTitle(int tag)
{
    switch (tag) {
    case 1:
        return "menu_view_phonebook";
    case 2:
        return "menu_view_call_log";
    case 3:
        return "menu_view_scheduled_dial";
    case 5:
        return "menu_view_recorded_list";
    case 6:
        return "menu_view_conferenc_room";
    default:
        // A null title means that the Tag is no page of the tool window; ToolbarClick relies on
        // this to go on to its other windows.
        return nullptr;
    }
}

QTreeWidget* MakeList(QWidget* parent, const char* name, const QRect& r, std::initializer_list<int> widths)
{
    auto* list = ui::Make<QTreeWidget>(parent, name, r);
    list->setColumnCount(static_cast<int>(widths.size()));
    list->setHeaderHidden(true);
    list->setRootIsDecorated(false);
    list->setIndentation(0);
    list->setFrameShape(QFrame::StyledPanel);
    int i = 0;
    for (int w : widths) {
        list->setColumnWidth(i, w);
        // A width of 0 hides the column, which can still carry data for its row.
        list->header()->setSectionHidden(i, w == 0);
        ++i;
    }
    return list;
}

} // namespace

// ---------------------------------------------------------------------------
// Building the panel (with the telephone page)

void TFormDialbeamMain::BuildCallPanel(QWidget* page)
{
    using skin::Ground;
    zwImageBtnPad = ui::MakeImageButton(page, "zwImageBtnPad", kPadRect, skin::KeypadGlyph());
    connect(zwImageBtnPad, &TzwImageBtn::clicked, this, &TFormDialbeamMain::zwImageBtnPadClick);

    cxComboBoxCallBox = ui::Make<QComboBox>(page, "cxComboBoxCallBox", kCallBoxRect);
    // Must come before the completer and line edit calls below, since the combo box has a line
    // edit only once it is editable.
    cxComboBoxCallBox->setEditable(true);
    // Enter must not add entries by itself; zwToolbarBtnCallClick puts them in at the top and
    // keeps the limit.
    cxComboBoxCallBox->setInsertPolicy(QComboBox::NoInsert);
    cxComboBoxCallBox->setCompleter(nullptr);
    cxComboBoxCallBox->setMaxVisibleItems(kCallBoxHistoryMax);
    cxComboBoxCallBox->lineEdit()->setMaxLength(kCallBoxMaxLength);
    // Key presses go to the inner line edit and not to the combo box, so the filter has to sit
    // there for CallPanelFilter to match it.
    cxComboBoxCallBox->lineEdit()->installEventFilter(this);
    cxComboBoxCallBox->addItems(m_callBoxHistory);
    // Filling an empty combo box selects its first entry. This blanks the text again, so that the
    // box does not start with an old number in it.
    cxComboBoxCallBox->setEditText(QString());

    zwToolbarBtnCall = ui::MakeToolbarButton(page, "zwToolbarBtnCall", kCallRect, QStringLiteral("Call"));
    zwToolbarBtnClear = ui::MakeToolbarButton(page, "zwToolbarBtnClear", kClearRect, QStringLiteral("Clear"));
    connect(zwToolbarBtnCall, &TzwToolbarBtn::clicked, this, &TFormDialbeamMain::zwToolbarBtnCallClick);
    connect(zwToolbarBtnClear, &TzwToolbarBtn::clicked, this, &TFormDialbeamMain::zwToolbarBtnClearClick);

    PanelCallMain = ui::Make<QWidget>(page, "PanelCallMain", kPanelCallMainRect);
    PanelCallMain_LCD = ui::Make<TLcdPanel>(PanelCallMain, "PanelCallMain_LCD", kLcdRect);
    PanelCallMainList = ui::Make<QWidget>(PanelCallMain, "PanelCallMainList", kListPanelRect);
    BuildLcdPanel(PanelCallMain_LCD);

    // The list panel: favourites and the connected calls in one place.
    const int half = (kListPanelRect.width() - 3) / 2;
    // Both buttons are (127 - 3) / 2 = 62 wide, which with the gap of 3 fills the panel exactly.
    zwImageBtnListBook = ui::MakeImageButton(PanelCallMainList, "zwImageBtnListBook", QRect(0, 0, half, 22),
                                             skin::FavouritesGlyph());
    zwImageBtnListCall = ui::MakeImageButton(PanelCallMainList, "zwImageBtnListCall",
                                             QRect(half + 3, 0, half, 22), skin::CallListGlyph());
    connect(zwImageBtnListBook, &TzwImageBtn::clicked, this, &TFormDialbeamMain::zwImageBtnListBookClick);
    connect(zwImageBtnListCall, &TzwImageBtn::clicked, this, &TFormDialbeamMain::zwImageBtnListCallClick);
    ListViewFriend = MakeList(PanelCallMainList, "ListViewFriend",
                              QRect(0, kListTop, kListPanelRect.width(), kListHeightWithButtons), {96, 0});
    ListViewFriend->setSortingEnabled(true);
    ListViewCallList
        = MakeList(PanelCallMainList, "ListViewCallList",
                   QRect(0, kListTop, kListPanelRect.width(), kListHeightWithButtons), {18, 92, 0});
    BuildListPanelLists();

    // The call keys: the sender's Tag is the PBX key code.
    struct CallKey {
        // Points to the window's own member, so that the loop below can store the new button in
        // it.
        TzwImageBtn** button;
        const char* name;
        // Index into kCallKeyLefts. Rows with the same column lie on the same spot, so one of each
        // such pair has to be hidden.
        int column;
        int code;
        skin::GlyphPainter glyph;
        bool lit;
    };
    const CallKey keys[] = {
        {&btnTransfer, "btnTransfer", 0, kKeyTransfer, skin::TransferGlyph(), false},
        {&btnConf, "btnConf", 1, kKeyConference, skin::ConferenceGlyph(), false},
        {&btnConfOn, "btnConfOn", 1, kKeyConference, skin::ConferenceGlyph(), true},
        {&btnHold, "btnHold", 2, kKeyHold, skin::HoldGlyph(), false},
        {&BtnHoldOn, "BtnHoldOn", 2, kKeyHold, skin::HoldGlyph(), true},
        {&btnAnswer1, "btnAnswer1", 3, kKeySpeaker, skin::HandsetGlyph(skin::kKeyAnswer, false), false},
        {&btnHangup, "btnHangup", 3, kKeySpeaker, skin::HandsetGlyph(skin::kKeyHangup, true), false},
    };
    for (const CallKey& k : keys) {
        const QRect r(QPoint(kCallKeyLefts[k.column], kCallKeyTop), kCallKeySize);
        TzwImageBtn* b = ui::MakeImageButton(page, k.name, r, k.lit ? skin::LitGlyph(k.glyph) : k.glyph);
        // The handlers read the Tag when the click comes, not now, so a later change of Tag
        // changes the key that is sent.
        b->Tag = k.code;
        connect(b, &TzwImageBtn::clicked, this, [this, b] { btnMainCallFunctionClick(b->Tag); });
        connect(b, &TzwImageBtn::doubleClicked, this, [this, b] { btnMainCallFunctionClick(b->Tag); });
        *k.button = b;
    }
    // The panel starts with the unlit keys and the answer key. The lamp states replayed at the end
    // of this method are applied after this.
    btnConfOn->hide();
    BtnHoldOn->hide();
    btnHangup->hide();

    // The speaker-volume slider: a tab over a track; the level lives in the
    // hidden track bar.
    ImageIcon_sound = ui::MakeImage(
        page, "ImageIcon_sound", skin::ImageButtonPicture(QSize(16, 14), zwLookNormal, skin::SpeakerGlyph()),
        QRect(34, 217, 16, 14));
    ImageVolume_bgSpk
        = ui::MakeImage(page, "ImageVolume_bgSpk", skin::TrackPicture(kTrackRect.size()), kTrackRect);
    // This button stays hidden and supplies the normal and hover pictures for ImageSpkTab, so it
    // has to be made first.
    zwImageBtnSkpTab
        = ui::MakeImageButton(page, "zwImageBtnSkpTab", QRect(QPoint(0, 0), kTabSize), skin::GripGlyph());
    zwImageBtnSkpTab->hide();
    ImageSpkTab = ui::MakeImage(page, "ImageSpkTab", zwImageBtnSkpTab->PictureNormal(),
                                QRect(QPoint(kTrackRect.left(), kTabTop), kTabSize));
    // CallPanelFilter starts a drag only while this Tag is 1.
    ImageSpkTab->setProperty("Tag", 1);
    ImageSpkTab->installEventFilter(this);
    ImageIcon_mic = ui::MakeImage(page, "ImageIcon_mic",
                                  skin::ImageButtonPicture(QSize(16, 14), zwLookNormal, skin::MicGlyph()),
                                  QRect(34, 233, 16, 14));
    cxProgressBarInput = ui::Make<TLevelBar>(page, "cxProgressBarInput", QRect(56, 237, 94, 5));
    PanelGain = ui::Make<QWidget>(page, "PanelGain", QRect(59, 235, 1, 9));
    PanelGain->setAutoFillBackground(true);
    {
        QPalette pal = PanelGain->palette();
        pal.setColor(QPalette::Window, skin::kInk);
        PanelGain->setPalette(pal);
    }
    // Placed outside the page and disabled: the track bar inside holds the level but the user
    // cannot reach it.
    PanelTrackBar = ui::Make<QWidget>(page, "PanelTrackBar", QRect(-400, -100, 150, 30));
    PanelTrackBar->setEnabled(false);
    TrackBarSpk = ui::Make<QSlider>(PanelTrackBar, "TrackBarSpk", QRect(0, 0, 150, 30));
    TrackBarSpk->setOrientation(Qt::Horizontal);
    TrackBarSpk->setRange(0, 10);
    // Range and value are set before the signal is connected, so building the panel does not send
    // the level out again through TrackBarSpkChange. The tab is therefore placed by hand below.
    // Clamping keeps a stored level outside 0 to 10 from reaching the bar.
    TrackBarSpk->setValue(std::clamp<int>(gVolumeLevel, 0, 10));
    connect(TrackBarSpk, &QSlider::valueChanged, this, [this] { TrackBarSpkChange(); });
    SetVolumeSlider(TrackBarSpk->value());

    // The bottom tool bar.
    ui::StyleClient(PanelBottomToolbar, skin::kPanelBack);
    for (int i = 0; i < 7; ++i) {
        // The buttons stand 57 apart, 50 wide with a gap of 7; the last one starts at 14 + 6 * 57
        // = 356.
        const ToolbarEntry& t = kToolbar[i];
        TzwImageBtn* b = ui::MakeImageButton(PanelBottomToolbar, t.name, QRect(14 + i * 57, 4, 50, 27),
                                             skin::ToolbarGlyph(t.tag));
        b->Tag = t.tag;
        connect(b, &TzwImageBtn::clicked, this, [this, b] { ToolbarClick(b->Tag); });
        // The slots follow the order of kToolbar; a button added or moved there needs the same
        // change here.
        TzwImageBtn** slot[7] = {&ToolbarPhoneBook, &ToolbarCallLog, &ToolbarRecList, &ToolbarSchDial,
                                 &ToolbarConf,      &ToolbarIPPhone, &ToolbarFlex};
        *slot[i] = b;
    }

    // These labels are not buttons, so their mouse events have to come through the filter, where
    // CallPanelFilter turns them into looks and clicks.
    for (QWidget* w : {static_cast<QWidget*>(cxLabelLogOut), static_cast<QWidget*>(cxLabelRecord),
                       static_cast<QWidget*>(cxLabelVideo), static_cast<QWidget*>(cxLabelSharing),
                       static_cast<QWidget*>(LabelVoiceMailNum), static_cast<QWidget*>(LabelSMSNum),
                       static_cast<QWidget*>(LabelMissCallNum)})
        w->installEventFilter(this);
    // What the terminal reported before the page existed.
    for (int kind = 1; kind <= 3; ++kind)
        ShowMessageCounter(kind, m_counts[kind]);
    ShowLampState(27, m_confLampLit);
    ShowLampState(36, m_speakerLampLit);
    ShowLampState(37, m_holdLampLit);
    ShowLcdLines(m_lcdLines[0], m_lcdLines[1]);
}

void TFormDialbeamMain::ApplyCallPanelCaptions()
{
    // The widgets are used without a test for null, so the panel has to be built before this is
    // called. It can be called again to put the texts in another language.
    ApplyListPanelCaptions();
    zwToolbarBtnCall->SetCaption(GetText("call"));
    zwToolbarBtnClear->SetCaption(GetText("clear"));
    struct Caption {
        QLabel* label;
        const char* key;
    };
    for (const Caption& c : {Caption{cxLabelLogOut, "logout"}, Caption{cxLabelRecord, "record"},
                             Caption{cxLabelVideo, "video"}, Caption{cxLabelSharing, "sharing"}}) {
        c.label->setText(GetText(QLatin1String(c.key)));
        c.label->setToolTip(GetText(QLatin1String(c.key)));
    }
    struct Hint {
        QWidget* widget;
        const char* key;
    };
    const Hint hints[] = {
        {zwImageBtnPad, "keypad"},
        {btnVoiceMailNum, "voicemail"},
        {btnVoiceMailNumOn, "voicemail"},
        {btnSMSNum, "sms"},
        {btnSMSNumOn, "sms"},
        {btnMissCallNum, "missedcall"},
        {btnMissCallNumOn, "missedcall"},
        {zwImageBtnListBook, "favorite_contact"},
        {zwImageBtnListCall, "connected_call_list"},
        {ImageSpkTab, "speaker"},
        {btnTransfer, "transfer"},
        {btnConf, "conference"},
        {btnConfOn, "conference"},
        {btnHold, "hold"},
        {BtnHoldOn, "hold"},
        {btnAnswer1, "answer"},
        {btnHangup, "hangup"},
        {ImageBtnCal, "show_calendar"},
        {ImageBtnClock, "show_clock"},
    };
    for (const Hint& h : hints)
        h.widget->setToolTip(GetText(QLatin1String(h.key)));
    // The toolbar buttons are looked up by object name; one that is not found is passed over.
    for (const ToolbarEntry& t : kToolbar)
        if (QWidget* b = PanelBottomToolbar->findChild<QWidget*>(QLatin1String(t.name)))
            b->setToolTip(GetText(QLatin1String(t.hint)));
}

// ---------------------------------------------------------------------------
// The call box

QStringList TFormDialbeamMain::CallBoxHistory() const
{
    // Until the box is built, the list read from the file stands for the history. Afterwards the
    // box holds the current one, since new calls are added there and not to m_callBoxHistory.
    if (!cxComboBoxCallBox)
        return m_callBoxHistory;
    QStringList entries;
    for (int i = 0; i < cxComboBoxCallBox->count(); ++i)
        entries << cxComboBoxCallBox->itemText(i);
    return entries;
}

void TFormDialbeamMain::LoadCallBoxHistory()
{
    const QString path = AppFile(QStringLiteral("\\Database\\MainCallList"));
    QFile f(path);
    // Cleared before the file is tried, so a file that is absent or cannot be opened leaves an
    // empty history and not the former one.
    m_callBoxHistory.clear();
    if (f.open(QIODevice::ReadOnly))
        m_callBoxHistory = ParseCallBoxHistory(f.readAll());
    // Without a box the list just waits in m_callBoxHistory, and BuildCallPanel puts it in.
    if (cxComboBoxCallBox) {
        cxComboBoxCallBox->clear();
        cxComboBoxCallBox->addItems(m_callBoxHistory);
    }
}

void TFormDialbeamMain::SaveCallBoxHistory()
{
    const QString path = AppFile(QStringLiteral("\\Database\\MainCallList"));
    // CallBoxHistory gives the entries whether or not the box exists. Mode 0600 lets the owner
    // alone read and write the list of called numbers. A failed write is traced and otherwise
    // ignored.
    if (!vplat::WriteFileAtomically(path, CallBoxHistoryText(CallBoxHistory()), 0600))
        AddTrace(QStringLiteral("Call box history not saved: ") + path);
}

void TFormDialbeamMain::zwToolbarBtnCallClick()
{
    // A box holding nothing but blanks or control characters dials nothing and adds nothing to the
    // history.
    const QString text = TrimBlanksAndControls(cxComboBoxCallBox->currentText());
    if (text.isEmpty())
        return;
    // This text is a command: it is neither dialled nor kept in the history.
    if (text == QLatin1String(kRevealFormatText)) {
        if (FormToolbarWin)
            FormToolbarWin->RevealMakeStandardFormat();
        else
            LeftOut(QStringLiteral("Phonebook menu \"Make Standard Format\""));
        return;
    }
    SendKeyEvent(kBtnModeDialString, 0, text, 1, kBtnKindPlain, 0, QString());
    // The box keeps what it holds; inserting the first entry would replace it.
    const QString shown = cxComboBoxCallBox->currentText();
    cxComboBoxCallBox->insertItem(0, text);
    // The newest entry is at index 0, so the one at index kCallBoxHistoryMax is the oldest beyond
    // the limit. The same number dialled twice is listed twice.
    while (cxComboBoxCallBox->count() > kCallBoxHistoryMax)
        cxComboBoxCallBox->removeItem(kCallBoxHistoryMax);
    cxComboBoxCallBox->setEditText(shown);
}

void TFormDialbeamMain::zwToolbarBtnClearClick()
{
    // This removes the entries of the list along with the text, so a save after it writes an empty
    // history.
    cxComboBoxCallBox->clear();
    cxComboBoxCallBox->setEditText(QString());
    cxComboBoxCallBox->setFocus();
}

bool TFormDialbeamMain::cxComboBoxCallBoxKeyPress(QKeyEvent* event)
{
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    // False lets the line edit have the key as usual; true, further down, means that the key is
    // used up here.
    if (!enter)
        return false;
    // The keyboard's own state: Ctrl held down with Enter.
    if (QGuiApplication::queryKeyboardModifiers() & Qt::ControlModifier
        || event->modifiers() & Qt::ControlModifier) {
        // Ctrl with Enter searches instead of dialling. Stopping and starting the timer begins its
        // wait anew, so presses in quick succession do not each run to a timeout.
        if (gLastP5System) {
            TimerLdapSearch->stop();
            TimerLdapSearch->start();
        }
        return false;
    }
    // The text is tested untrimmed: a box with a single blank does not open the keypad, and the
    // call handler then finds nothing to dial.
    if (cxComboBoxCallBox->currentText().isEmpty()) {
        ShowKeypadUnderPad();
        return true;
    }
    zwToolbarBtnCallClick();
    return true;
}

void TFormDialbeamMain::ShowKeypadUnderPad()
{
    TFormF1Keypad* pad = CreateFormF1Keypad();
    const QPoint padTopLeft = zwImageBtnPad->mapToGlobal(QPoint(0, 0));
    // The keypad's right edge is lined up with the button's, one pixel below it. With the button
    // at 500, 36 wide, and a keypad 200 wide, the left is 500 + 36 - 200 = 336.
    pad->move(padTopLeft.x() + zwImageBtnPad->width() - pad->width(),
              padTopLeft.y() + zwImageBtnPad->height() + 1);
    // The button is held in its pressed look and marked with Tag 1 while the keypad is up; neither
    // is undone in this method.
    zwImageBtnPad->LockState(zwLookPress);
    zwImageBtnPad->Tag = 1;
    pad->show();
    pad->raise();
    pad->activateWindow();
    pad->setFocus();
}

void TFormDialbeamMain::zwImageBtnPadClick()
{
    // Without "Stay On Top" the main window is not kept above others.
    if (windowFlags() & Qt::WindowStaysOnTopHint) {
        // Changing a window flag hides the window in Qt, so it has to be shown again, and before
        // the keypad is placed by the button's position on the screen.
        setWindowFlag(Qt::WindowStaysOnTopHint, false);
        show();
    }
    ShowKeypadUnderPad();
}

// ---------------------------------------------------------------------------
// Call keys, action labels, counters, list switch

void TFormDialbeamMain::btnMainCallFunctionClick(int tag)
{
    // The key code travels as one byte, so a button's Tag must lie within 0 to 255.
    SendKeyEvent(kBtnModeKey, static_cast<uint8_t>(tag), QString(), 1, kBtnKindPlain);
}

void TFormDialbeamMain::cxLabelMainBtnClick(int tag)
{
    switch (tag) {
    case 1: {
        // The children first, then the log-in page and the layout as the
        // user leaves it, then the log-out itself.
        CloseLeftSliderNow();
        if (FormIPPhone && FormIPPhone->isVisible())
            FormIPPhone->close();
        if (FormF1Keypad && FormF1Keypad->isVisible())
            FormF1Keypad->hide();
        if (FormVideoFrame && FormVideoFrame->isVisible())
            FormVideoFrame->close();
        ShowBeforeLoginLayout();
        SaveWindowLayout();
        gConfMembers.Reset();
        Logout();
        break;
    }
    case 2:
        // Asks for the opposite of the present state: recording is switched on when gRecording is
        // 0, otherwise off.
        RecordCallOnOff(gRecording == 0);
        // The label lies over the button, so both are painted again to show the new state.
        btnMainRecord->update();
        cxLabelRecord->update();
        break;
    case 3:
        if (FormVideoFrame && FormVideoFrame->isVisible()) {
            FormVideoFrame->close();
        } else if (FormVideoFrame) {
            // Put at the main window's right edge each time it is opened, wherever it was before.
            FormVideoFrame->move(x() + width(), y());
            FormVideoFrame->show();
        }
        break;
    case 4:
        if (FormSharingMaster && FormSharingMaster->isVisible())
            FormSharingMaster->hide();
        else if (FormSharingMaster)
            FormSharingMaster->show();
        break;
    default:
        break;
    }
}

void TFormDialbeamMain::ActionLabelLook(QLabel* label, int look)
{
    // Each label lies over its button; the button gives the look.
    TzwImageBtn* button = nullptr;
    if (label == cxLabelLogOut)
        button = btnMainLogOut;
    else if (label == cxLabelRecord)
        button = btnMainRecord;
    else if (label == cxLabelVideo)
        button = btnMainVideo;
    else if (label == cxLabelSharing)
        button = btnMainSharing;
    // A disabled label leaves its button's look alone, as with the record label after
    // SetCallControlsEnabled(false).
    if (!button || !label->isEnabled())
        return;
    button->PutPictureUp(look);
    label->update();
}

void TFormDialbeamMain::ShowPair(QWidget* first, QWidget* second, bool secondShown)
{
    // One of the two is visible after this, never both; the widgets of a pair take the same place
    // in the panel.
    first->setVisible(!secondShown);
    second->setVisible(secondShown);
}

void TFormDialbeamMain::ShowMessageCounter(int kind, int count)
{
    // Pads to at least two digits: 5 becomes "05", 0 becomes "00", and 123 stays as it is. A count
    // above 0 is shown as lit.
    ShowMessageCounter(kind, QString::asprintf("%.2d", count), count > 0);
}

void TFormDialbeamMain::ShowMessageCounter(int kind, const QString& text, bool lit)
{
    // The kinds are 1 voice mail, 2 SMS and 3 missed calls. The arrays below have an empty slot 0
    // so that the kind serves as the index.
    if (kind < 1 || kind > 3)
        return;
    // Stored before the page is tested, so a count that arrives early is shown once BuildCallPanel
    // runs. Text that is not a number is stored as 0.
    m_counts[kind] = text.toInt();
    if (!cxTabSheetAfterLogin)
        return;
    TzwImageBtn* plain[4] = {nullptr, btnVoiceMailNum, btnSMSNum, btnMissCallNum};
    TzwImageBtn* on[4] = {nullptr, btnVoiceMailNumOn, btnSMSNumOn, btnMissCallNumOn};
    QLabel* label[4] = {nullptr, LabelVoiceMailNum, LabelSMSNum, LabelMissCallNum};
    label[kind]->setText(text);
    QFont f = label[kind]->font();
    f.setBold(lit);
    label[kind]->setFont(f);
    skin::StyleLabel(label[kind], lit ? skin::kCounterNewInk : skin::kCounterNoneInk);
    // With the counter switched off, the count above is still kept, so AdaptToSystemType can bring
    // it back with the right number.
    if (kind == 1 && !m_voiceMailCounterShown) {
        plain[kind]->hide();
        on[kind]->hide();
        label[kind]->hide();
        return;
    }
    // Needed because the branch above may have hidden the label earlier.
    label[kind]->show();
    ShowPair(plain[kind], on[kind], lit);
}

void TFormDialbeamMain::btnVoiceMailNumClick()
{
    // Opening the list does not reset the voice-mail count, unlike the missed calls below.
    if (gMessagingServices)
        gMessagingServices->ShowMessageList(0);
}

void TFormDialbeamMain::btnSMSNumClick()
{
    if (gMessagingServices)
        gMessagingServices->ShowMessageList(1);
    // On system type 5 the count is left as it is and the list is requested; on other types it is
    // set to zero here at once.
    if (gSystemType != 5) {
        gNewSmsCount = 0;
        ShowMessageCounter(2, 0);
    } else {
        RequestSmsList();
    }
}

void TFormDialbeamMain::btnMissCallNumClick()
{
    if (gMessagingServices)
        gMessagingServices->ShowMessageList(2);
    // Both the global count and the shown one are reset, whether or not a message list could be
    // opened.
    gMissedCallCount = 0;
    ShowMessageCounter(3, 0);
}

void TFormDialbeamMain::zwImageBtnListBookClick()
{
    if (!cxTabSheetAfterLogin)
        return;
    // The two buttons work as a switch: one is held pressed while the other is released.
    zwImageBtnListBook->LockState(zwLookPress);
    zwImageBtnListCall->UnlockState();
    // Both lists start at the same place. At its full height of 108 the call list would stick out
    // 22 pixels below the favourites raised over it.
    ListViewCallList->resize(ListViewCallList->width(), kListHeightWithButtons);
    ListViewFriend->raise();
}

void TFormDialbeamMain::zwImageBtnListCallClick()
{
    if (!cxTabSheetAfterLogin)
        return;
    zwImageBtnListBook->UnlockState();
    zwImageBtnListCall->LockState(zwLookPress);
    // The call list takes the full height while it is in front.
    ListViewCallList->resize(ListViewCallList->width(), kListHeightFull);
    ListViewCallList->raise();
}

// ---------------------------------------------------------------------------
// The speaker-volume slider

void TFormDialbeamMain::SliderPositionToLevel(int kind, int left)
{
    // The tab's left edge is turned into a distance from the track's. With the track at 56 and 69
    // pixels of travel, a left of 86 gives 30 and so speaker level 4. The leading :: picks the
    // free function and not this method.
    const int usable = ImageVolume_bgSpk->width() - ImageSpkTab->width();
    ApplyRemoteVolume(kind, ::SliderPositionToLevel(kind, left - ImageVolume_bgSpk->x(), usable));
}

void TFormDialbeamMain::ApplyRemoteVolume(int kind, int level)
{
    // Speaker levels run from 0 to 10, microphone levels from 0 to 15; anything else is ignored.
    if (kind == 1 && level >= 0 && level <= 10) {
        if (TrackBarSpk && TrackBarSpk->value() != level)
            TrackBarSpk->setValue(level);
    } else if (kind == 2 && level >= 0 && level <= 15) {
        SetMicLevel(level);
    }
}

void TFormDialbeamMain::TrackBarSpkChange()
{
    SetVolumeLevel(TrackBarSpk->value());
    SetVolumeSlider(TrackBarSpk->value());
}

void TFormDialbeamMain::SetVolumeSlider(int level)
{
    // During a drag each new level comes back here through the track bar. Without this test the
    // tab would jump from under the mouse to the level's own position.
    if (!ImageSpkTab || VolumeDragging || level < 0 || level > 10)
        return;
    const int usable = ImageVolume_bgSpk->width() - ImageSpkTab->width();
    ImageSpkTab->move(ImageVolume_bgSpk->x() + VolumeSliderOffset(level, usable), ImageSpkTab->y());
}

// ---------------------------------------------------------------------------
// The bottom tool bar

void TFormDialbeamMain::PlaceChildWindow(TChildLayout& child, QWidget* window)
{
    const QSize screen = QGuiApplication::primaryScreen()
        ? QGuiApplication::primaryScreen()->geometry().size()
        : QSize(1024, 768);
    // A place less than 50 pixels from the right or bottom edge, or beyond it, is forgotten. On a
    // 1920 x 1080 screen that is a left above 1870 or a top above 1030.
    if (child.RememberedLeft > screen.width() - 50 || child.RememberedTop > screen.height() - 50) {
        child.RememberedLeft = 0;
        child.RememberedTop = 0;
    }
    // A left of 0 means that nothing is remembered, so the places just reset fall through to the
    // defaults beside the main window.
    if (child.RememberedLeft != 0) {
        window->move(child.RememberedLeft, child.RememberedTop);
        return;
    }
    // The window is told by the address of its layout record, so callers must pass the member
    // itself and not a copy.
    if (&child == &FlexLayout)
        window->move(x() + width(), y() + height());
    else if (&child == &ToolbarLayout)
        window->move(x(), y() + height());
    else
        window->move(x() + width(), y());
}

void TFormDialbeamMain::ToolbarClick(int tag)
{
    if (const char* title = ToolWindowTitle(tag)) {
        if (FormToolbarWin)
            FormToolbarWin->ShowPageByTag(tag);
        else
            LeftOut(QStringLiteral("Tool window: ") + GetText(QLatin1String(title)));
        return;
    }
    if (tag == 7) {
        TFormIPPhone* phone = CreateFormIPPhone();
        // Placed before it is shown, so the window does not appear elsewhere first. The title is
        // set on each opening and so follows the current language.
        PlaceChildWindow(IpPhoneLayout, phone);
        phone->LabelTitle->setText(GetText("menu_view_ip_phone"));
        phone->show();
        phone->raise();
        return;
    }
    if (tag == 8) {
        TFormFlexButtons* flex = CreateFormFlexButtons();
        PlaceChildWindow(FlexLayout, flex);
        flex->show();
        flex->raise();
    }
}

// ---------------------------------------------------------------------------
// What the terminal and the key worker have the window do

void TFormDialbeamMain::SetCallControlsEnabled(bool on)
{
    // The terminal may ask for this before the page exists; the widgets are touched only once it
    // does.
    if (cxTabSheetAfterLogin) {
        cxLabelRecord->setEnabled(on);
        ImageSpkTab->setEnabled(on);
        btnMainRecord->update();
        cxLabelRecord->update();
    }
    // The notice is closed when the controls come back, and left open when they are switched off.
    if (on)
        CloseRecordNotice();
}

int TFormDialbeamMain::ActiveCallCount()
{
    int n = 0;
    // An entry with a dwCallID of 0 holds no call and is not counted.
    for (const CallInfo& c : gCallInfos)
        if (c.dwCallID != 0)
            ++n;
    return n;
}

void TFormDialbeamMain::ClearSpeakerOn()
{
    // The flag goes first, so that what runs below already sees the speaker as off. The idle
    // display comes back only if no call is left.
    gSpeakerOn = false;
    if (ActiveCallCount() == 0)
        DP_LCDinIdleStats(true);
    if (FormSimplePopup)
        FormSimplePopup->RefreshPopup();
}

void TFormDialbeamMain::AdaptToSystemType(int systemType, bool newerGeneration)
{
    AdaptMenusToSystemType(systemType, newerGeneration);
    // The newest generation of type 7 has no voice-mail counter and no
    // window sharing; another PBX may have them again.
    const bool type7 = systemType == 7;
    // The test looks at systemType alone; newerGeneration just goes on to the menus and the tool
    // window.
    m_voiceMailCounterShown = !type7;
    if (Action_appsharing)
        Action_appsharing->setEnabled(!type7);
    // Comes after the flag, which it reads: the stored voice-mail count is put through again to
    // hide the counter or bring it back.
    ShowMessageCounter(1, m_counts[1]);
    if (FormToolbarWin)
        FormToolbarWin->AdaptConfRoomToSystemType(systemType, newerGeneration);
}

// ---------------------------------------------------------------------------
// Keyboard and mouse of the panel

void TFormDialbeamMain::keyReleaseEvent(QKeyEvent* e)
{
    // Space elsewhere than in the call box presses the speaker key.
    if (e->key() == Qt::Key_Space && !e->isAutoRepeat() && !LoginPageShowing() && cxComboBoxCallBox
        && !cxComboBoxCallBox->lineEdit()->hasFocus() && !cxComboBoxCallBox->hasFocus()) {
        // Sent on release and not for auto-repeats, so holding Space down gives one key. It is the
        // same key code that the answer and hang-up buttons send.
        SendKeyEvent(kBtnModeKey, kKeySpeaker, QString(), 1, kBtnKindPlain);
        e->accept();
        return;
    }
    QWidget::keyReleaseEvent(e);
}

void TFormDialbeamMain::FormCloseQuery()
{
    // A call is still up: the PBX hears the speaker key before anything is
    // torn down.
    if (gSpeakerOn) {
        SendKey(kKeySpeaker);
        // Cleared so that a second close request does not send the key again, which would switch
        // the speaker the other way.
        gSpeakerOn = false;
    }
}

bool TFormDialbeamMain::CallPanelFilter(QObject* watched, QEvent* e)
{
    if (!cxTabSheetAfterLogin)
        return false;
    if (cxComboBoxCallBox && watched == cxComboBoxCallBox->lineEdit() && e->type() == QEvent::KeyPress)
        return cxComboBoxCallBoxKeyPress(static_cast<QKeyEvent*>(e));

    if (watched == ImageSpkTab) {
        const QEvent::Type t = e->type();
        // The cast below is valid for mouse events only, so other types leave here first.
        if (t != QEvent::MouseButtonPress && t != QEvent::MouseMove && t != QEvent::MouseButtonRelease)
            return false;
        auto* me = static_cast<QMouseEvent*>(e);
        switch (t) {
        case QEvent::MouseButtonPress:
            // The drag remembers where inside the tab it was taken hold of, so the tab does not
            // jump to the pointer.
            if (me->button() == Qt::LeftButton && ImageSpkTab->property("Tag").toInt() == 1) {
                VolumeDragging = true;
                VolumeDragStartX = qRound(me->position().x());
                ImageSpkTab->setPixmap(zwImageBtnSkpTab->PictureOver());
            }
            return true;
        case QEvent::MouseMove:
            if (VolumeDragging) {
                // The tab's left edge may go from the track's left to the track's right less the
                // tab's width: 56 to 125.
                const int lo = ImageVolume_bgSpk->x();
                const int hi = lo + ImageVolume_bgSpk->width() - ImageSpkTab->width();
                // The pointer's place is relative to the tab, which itself moves. Taken at 10 with
                // the tab at 56, a pointer at 40 gives 56 + 40 - 10 = 86. The clamp keeps the
                // distance within what SliderPositionToLevel can read.
                const int left
                    = std::clamp(ImageSpkTab->x() + qRound(me->position().x()) - VolumeDragStartX, lo, hi);
                ImageSpkTab->move(left, ImageSpkTab->y());
                SliderPositionToLevel(1, left);
            }
            return true;
        case QEvent::MouseButtonRelease:
            if (me->button() == Qt::LeftButton) {
                // The tab stays where it was let go; it moves to the level's own place when
                // SetVolumeSlider next runs.
                VolumeDragging = false;
                ImageSpkTab->setPixmap(zwImageBtnSkpTab->PictureNormal());
            }
            return true;
        default:
            return false;
        }
    }

    // The action labels: the look of the button under them, and the click.
    auto* label = qobject_cast<QLabel*>(watched);
    if (label
        && (label == cxLabelLogOut || label == cxLabelRecord || label == cxLabelVideo
            || label == cxLabelSharing)) {
        switch (e->type()) {
        case QEvent::Enter:
            // Enter and Leave change the look and return false, so the label still gets them.
            ActionLabelLook(label, zwLookOver);
            return false;
        case QEvent::Leave:
            ActionLabelLook(label, zwLookNormal);
            return false;
        case QEvent::MouseButtonPress:
            if (static_cast<QMouseEvent*>(e)->button() == Qt::LeftButton)
                ActionLabelLook(label, zwLookPress);
            return true;
        case QEvent::MouseButtonRelease: {
            auto* me = static_cast<QMouseEvent*>(e);
            if (me->button() != Qt::LeftButton)
                return true;
            ActionLabelLook(label, zwLookOver);
            // The label keeps receiving the mouse while the button is down, so the release may
            // come from outside it. Dragging off the label before letting go thus cancels the
            // click.
            if (label->rect().contains(me->position().toPoint()))
                cxLabelMainBtnClick(label->property("Tag").toInt());
            return true;
        }
        default:
            return false;
        }
    }
    // The counters' labels click as their buttons do.
    if (e->type() == QEvent::MouseButtonRelease && static_cast<QMouseEvent*>(e)->button() == Qt::LeftButton) {
        // Clicking the number does the same as clicking the button beside it, including the reset
        // of the count.
        if (watched == LabelVoiceMailNum) {
            btnVoiceMailNumClick();
            return true;
        }
        if (watched == LabelSMSNum) {
            btnSMSNumClick();
            return true;
        }
        if (watched == LabelMissCallNum) {
            btnMissCallNumClick();
            return true;
        }
    }
    // What was not handled above goes on to the watched widget.
    return false;
}
