/*
 * Builds the call pop-up's three pages, fills the one the settings choose, and decides when the
 * window closes again. ShowCallPopup picks the style first, since filling and page choice both
 * switch on it, then sizes the window, places it by that size and shows it. Later news arrives
 * through RefreshPopup, which leads to TimerCloseTimerTimer either directly or through an empty
 * call list. The answer and hang-up buttons, the face picture and ButtonSpk all end in
 * btnSpeakerClick, which sends one key event and leaves the window's state alone. The controls may
 * be built after the constructor, so methods that touch them run EnsureBuilt first.
 */
#include "phone/UnitSimplePopup.h"

#include "core/Udebug.h"
#include "core/UnitBtnEvent.h"
#include "core/UnitCallTable.h"
#include "core/UnitCallerName.h"
#include "core/UnitCommonProc.h"
#include "core/UnitDisplayProc.h"
#include "core/UnitEventSession.h"
#include "core/UnitGlobals.h"
#include "core/UnitLanguage.h"
#include "phone/UnitDialbeamMain.h"
#include "ui/CallPictures.h"
#include "ui/TitleBarDrag.h"
#include "ui/WidgetFactory.h"
#include "ui/zwImageBtn.h"

#include <QBitmap>
#include <QGuiApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QStackedWidget>
#include <QTimer>
#include <QTreeWidget>

TFormSimplePopup* FormSimplePopup = nullptr;

namespace {

// The answer and the hang-up buttons carry the same key number, so which of them is showing
// changes the picture and tooltip but not what a click sends.
constexpr uint8_t kSpeakerKey = 110;
constexpr QSize kSimpleSize(200, 108);
constexpr QSize kGraphicSize(240, 96);
constexpr QSize kMultiSize(250, 160);
constexpr QSize kCallKeySize(58, 27);
constexpr int kCloseCheckMs = 500;
// The keyboard stand-ins stand this far above the window's top edge.
constexpr int kOutOfSightTop = -250;

bool Option(const char* key)
{
    return ReadSetting(QLatin1String(key)) == QLatin1String("TRUE");
}

QString Text(const char* key)
{
    return GetText(QLatin1String(key));
}

// A label for outside text (a name, a number, an LCD line).
QLabel* MakeTextLabel(QWidget* parent, const char* name, const QRect& r, const QColor& ink, const QFont& font)
{
    QLabel* l = ui::Make<QLabel>(parent, name, r);
    skin::StyleTextLabel(l, ink, font);
    return l;
}

QLabel* MakePicture(QWidget* parent, const char* name, const QPixmap& picture, const QPoint& at)
{
    return ui::MakeImage(parent, name, picture, QRect(at, picture.size()));
}

// A page's frame (title bar, edges, title label, close button), its names
// with suffix when the page is not the first to have one.
ui::TSkinFrame MakePageFrame(QWidget* page, const QString& suffix, const char* titleName,
                             const char* closeName)
{
    ui::TSkinFrame f = ui::MakeSkinFrame(page);
    // The window is dragged, not the page: the pop-up sets up its own drag.
    delete f.TitleDrag;
    // The caller gets a copy of the frame, so the pointer to the deleted drag must not travel with
    // it.
    f.TitleDrag = nullptr;
    for (QWidget* w :
         {static_cast<QWidget*>(f.ImageMain_top_left), static_cast<QWidget*>(f.ImageMain_top_center),
          static_cast<QWidget*>(f.ImageMain_top_right), static_cast<QWidget*>(f.ImageMain_left),
          static_cast<QWidget*>(f.ImageMain_right), static_cast<QWidget*>(f.ImageMain_bottom_left),
          static_cast<QWidget*>(f.ImageMain_bottom), static_cast<QWidget*>(f.ImageMain_bottom_right)})
        w->setObjectName(w->objectName() + suffix);
    f.LabelTitle->setObjectName(QLatin1String(titleName));
    f.zwImageBtnClose->setObjectName(QLatin1String(closeName));
    return f;
}

TzwImageBtn* MakeSpeakerButton(QWidget* parent, const char* name, const QRect& r, bool hangUp)
{
    TzwImageBtn* b = ui::MakeImageButton(
        parent, name, r, skin::HandsetGlyph(hangUp ? skin::kKeyHangup : skin::kKeyAnswer, hangUp));
    b->Tag = kSpeakerKey;
    return b;
}

} // namespace

// The simple setting is asked first, so with both settings at TRUE the style is simple; graphic is
// what remains when neither is on.
int ChoosePopupStyle()
{
    if (Option("POPUPSIMPLE_SIMPLE"))
        return kPopupStyleSimple;
    if (Option("POPUPSIMPLE_MULTI"))
        return kPopupStyleMulti;
    return kPopupStyleGraphic;
}

// Sets up only the window itself and the close timer. The other control pointers stay null until
// Build has run.
TFormSimplePopup::TFormSimplePopup(QWidget* parent)
    : QWidget(parent,
              Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus)
{
    setObjectName("FormSimplePopup");
    setAttribute(Qt::WA_ShowWithoutActivating);
    // Closing the pop-up as the last visible window must not end the application.
    setAttribute(Qt::WA_QuitOnClose, false);
    setFocusPolicy(Qt::NoFocus);
    ui::StyleClient(this, skin::kWindowBack);
    resize(kSimpleSize);

    TimerCloseTimer = new QTimer(this);
    TimerCloseTimer->setObjectName("TimerCloseTimer");
    TimerCloseTimer->setInterval(kCloseCheckMs);
    connect(TimerCloseTimer, &QTimer::timeout, this, &TFormSimplePopup::TimerCloseTimerTimer);
    // Registered last, so the window's size and the timer are ready whenever Build runs.
    fBuild.Set(this, [this] { Build(); });
}

void TFormSimplePopup::Build()
{
    cxPageControlPopup
        = ui::Make<QStackedWidget>(this, "cxPageControlPopup", QRect(QPoint(0, 0), kSimpleSize));
    // Must exist before the pages are built: the simple and the multi-call page add their title
    // bars to it as handles.
    m_titleDrag = new TTitleBarDrag(this);
    BuildSimplePage();
    BuildGraphicPage();
    BuildMultiCallPage();
    cxPageControlPopup->setCurrentWidget(cxTabSheetPopupSimple);

    // Children of the window and not of a page, so they stay usable whichever page the stack
    // shows.
    ButtonSpk = ui::Make<QPushButton>(this, "ButtonSpk", QRect(4, kOutOfSightTop, 20, 20));
    ButtonShowMain = ui::Make<QPushButton>(this, "ButtonShowMain", QRect(28, kOutOfSightTop, 20, 20));
    connect(ButtonSpk, &QPushButton::clicked, this, &TFormSimplePopup::btnSpeakerClick);
    connect(ButtonShowMain, &QPushButton::clicked, this, &TFormSimplePopup::ButtonShowMainClick);

    // The two keys of a page lie exactly on top of each other, so one must be hidden from the
    // start. This call runs EnsureBuilt while Build is still at work, so fBuild must not start
    // Build again from inside itself.
    ShowSpeakerLamp(false);
}

// Clears the global only when it points at this object, so that destroying another instance does
// not lose the one in use.
TFormSimplePopup::~TFormSimplePopup()
{
    if (FormSimplePopup == this)
        FormSimplePopup = nullptr;
}

// Hands back the same window on repeated calls. A second call also forces the build if it was put
// off until then.
TFormSimplePopup* CreateFormSimplePopup()
{
    if (!FormSimplePopup)
        FormSimplePopup = new TFormSimplePopup(); // built now, or after the start when made by it
    else
        FormSimplePopup->EnsureBuilt();
    return FormSimplePopup;
}

// ---------------------------------------------------------------------------
// The pages

void TFormSimplePopup::BuildSimplePage()
{
    QWidget* page = new QWidget(cxPageControlPopup);
    page->setObjectName("cxTabSheetPopupSimple");
    page->resize(kSimpleSize);
    cxTabSheetPopupSimple = page;
    cxPageControlPopup->addWidget(page);

    const ui::TSkinFrame f = MakePageFrame(page, QString(), "LabelTitle", "zwImageBtnClose");
    ImageMain_top_center = f.ImageMain_top_center;
    LabelTitle = f.LabelTitle;
    zwImageBtnClose = f.zwImageBtnClose;
    m_titleDrag->AddHandle(ImageMain_top_center);
    m_titleDrag->AddHandle(LabelTitle);
    connect(zwImageBtnClose, &TzwImageBtn::clicked, this, &TFormSimplePopup::zwImageBtnCloseClick);

    const QSize icon(34, 34);
    ImageDirection_In
        = MakePicture(page, "ImageDirection_In", skin::CallDirectionPicture(icon, true), {10, 36});
    ImageDirection_Out
        = MakePicture(page, "ImageDirection_Out", skin::CallDirectionPicture(icon, false), {10, 36});
    // Both arrows share one spot. The incoming one shows until FillCallPopup sets the pair from
    // the call's direction.
    ImageDirection_Out->hide();
    const QSize mark(14, 14);
    Image2 = MakePicture(page, "Image2", skin::GlyphPicture(mark, skin::PersonGlyph(), skin::kInkMuted),
                         {54, 36});
    LabelRealName = MakeTextLabel(page, "LabelRealName", QRect(72, 33, 122, 20), skin::kInk,
                                  skin::Font(skin::kCaptionPixelSize, true));
    Image1 = MakePicture(page, "Image1", skin::GlyphPicture(mark, skin::PhoneGlyph(), skin::kInkMuted),
                         {54, 56});
    LabelRealNumber = MakeTextLabel(page, "LabelRealNumber", QRect(72, 53, 122, 20), skin::kInkMuted,
                                    skin::Font(skin::kCaptionPixelSize));

    // Both keys in one place at the lower right; the speaker lamp picks one.
    const QRect key(QPoint(kSimpleSize.width() - kCallKeySize.width() - 8,
                           kSimpleSize.height() - kCallKeySize.height() - 6),
                    kCallKeySize);
    // The place works out as x = 200 - 58 - 8 = 134 and y = 108 - 27 - 6 = 75, with the size 58 x
    // 27.
    btnAnswer1 = MakeSpeakerButton(page, "btnAnswer1", key, false);
    btnHangup = MakeSpeakerButton(page, "btnHangup", key, true);
    for (TzwImageBtn* b : {btnAnswer1, btnHangup})
        connect(b, &TzwImageBtn::clicked, this, &TFormSimplePopup::btnSpeakerClick);
    // Comes last because a child widget made later is stacked above the earlier ones and would
    // cover the frame.
    f.Raise();
}

void TFormSimplePopup::BuildGraphicPage()
{
    QWidget* page = new QWidget(cxPageControlPopup);
    page->setObjectName("cxTabSheetPopupIcon");
    cxTabSheetPopupIcon = page;
    cxPageControlPopup->addWidget(page);

    const QPixmap card = skin::GraphicPopupPicture(kGraphicSize);
    ImagePopup = MakePicture(page, "ImagePopup", card, {0, 0});
    // The page takes its size from the picture, and ShowPage does the same for the window, so a
    // card of another size needs no change there.
    page->resize(card.size());

    ImageFace = MakePicture(page, "ImageFace", skin::PopupFacePicture(QSize(56, 56)), {16, 20});
    ImageFace->setCursor(Qt::PointingHandCursor);
    // A QLabel has no clicked signal, so eventFilter turns a mouse release on the face into a
    // press of the speaker key.
    ImageFace->installEventFilter(this);

    const QSize icon(16, 16);
    ImageDirection_In1
        = MakePicture(page, "ImageDirection_In1", skin::CallDirectionPicture(icon, true), {86, 12});
    ImageDirection_Out1
        = MakePicture(page, "ImageDirection_Out1", skin::CallDirectionPicture(icon, false), {86, 12});
    ImageDirection_Out1->hide();
    LabelDirection1 = MakeTextLabel(page, "LabelDirection1", QRect(106, 11, 126, 18), skin::kPopupCardInkDim,
                                    skin::Font(skin::kTextPixelSize, true));
    const QSize mark(14, 14);
    ImageName1 = MakePicture(page, "ImageName1",
                             skin::GlyphPicture(mark, skin::PersonGlyph(), skin::kPopupCardInk), {87, 40});
    LabelRealName1 = MakeTextLabel(page, "LabelRealName1", QRect(106, 37, 126, 20), skin::kPopupCardInk,
                                   skin::Font(skin::kCaptionPixelSize + 1, true));
    ImagePhoneNumber1
        = MakePicture(page, "ImagePhoneNumber1",
                      skin::GlyphPicture(mark, skin::PhoneGlyph(), skin::kPopupCardInk), {87, 64});
    LabelRealNumber1 = MakeTextLabel(page, "LabelRealNumber1", QRect(106, 61, 126, 20), skin::kPopupCardInk,
                                     skin::Font(skin::kCaptionPixelSize));
}

void TFormSimplePopup::BuildMultiCallPage()
{
    QWidget* page = new QWidget(cxPageControlPopup);
    page->setObjectName("cxTabSheetPopupMultiCall");
    page->resize(kMultiSize);
    cxTabSheetPopupMultiCall = page;
    cxPageControlPopup->addWidget(page);

    const ui::TSkinFrame f
        = MakePageFrame(page, QStringLiteral("2"), "LabelTitleMultiCall", "zwImageBtnMultiClose");
    ImageMain_top_center2 = f.ImageMain_top_center;
    LabelTitleMultiCall = f.LabelTitle;
    zwImageBtnMultiClose = f.zwImageBtnClose;
    m_titleDrag->AddHandle(ImageMain_top_center2);
    m_titleDrag->AddHandle(LabelTitleMultiCall);
    connect(zwImageBtnMultiClose, &TzwImageBtn::clicked, this, &TFormSimplePopup::zwImageBtnCloseClick);

    // The panel is the parent of both LCD labels, so their places count from its corner: (8, 3) in
    // the panel is (16, 36) on the page.
    PanelLCD = MakePicture(page, "PanelLCD", skin::LcdPanelPicture(QSize(234, 38)), {8, 33});
    Label_LCD1
        = MakeTextLabel(PanelLCD, "Label_LCD1", QRect(8, 3, 220, 16), skin::kLcdPanelInk, skin::LcdFont(12));
    Label_LCD2
        = MakeTextLabel(PanelLCD, "Label_LCD2", QRect(8, 19, 220, 16), skin::kLcdPanelInk, skin::LcdFont(12));

    ListViewCallActivate = ui::Make<QTreeWidget>(page, "ListViewCallActivate", QRect(8, 76, 160, 76));
    QTreeWidget* list = ListViewCallActivate;
    list->setColumnCount(1);
    list->setHeaderHidden(true);
    list->setRootIsDecorated(false);
    list->setIndentation(0);
    list->setIconSize(QSize(14, 14));
    list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // The list is for reading only: no selection, no editing and no focus, so it cannot draw the
    // keyboard into the pop-up.
    list->setSelectionMode(QAbstractItemView::NoSelection);
    list->setFocusPolicy(Qt::NoFocus);
    list->setFont(skin::Font(skin::kTextPixelSize));
    // Rows end up in ascending order of the shown text, not in the order of the call table.
    list->setSortingEnabled(true);
    list->sortByColumn(0, Qt::AscendingOrder);

    // Here x = 250 - 58 - 8 = 184 and y = 160 - 27 - 8 = 125, which leaves 16 pixels between the
    // list, ending at 168, and the keys.
    const QRect key(QPoint(kMultiSize.width() - kCallKeySize.width() - 8,
                           kMultiSize.height() - kCallKeySize.height() - 8),
                    kCallKeySize);
    btnAnswerMultiCall = MakeSpeakerButton(page, "btnAnswerMultiCall", key, false);
    btnHangupMultiCall = MakeSpeakerButton(page, "btnHangupMultiCall", key, true);
    for (TzwImageBtn* b : {btnAnswerMultiCall, btnHangupMultiCall})
        connect(b, &TzwImageBtn::clicked, this, &TFormSimplePopup::btnSpeakerClick);
    f.Raise();
}

QList<QWidget*> TFormSimplePopup::NameAndNumberParts() const
{
    // Without the build the list would hold null pointers, which SetNameAndNumberVisible would
    // then call. fBuild is mutable so that this const method can run it.
    fBuild.Run();
    return {LabelRealName,  Image2,     LabelRealNumber,  Image1,
            LabelRealName1, ImageName1, LabelRealNumber1, ImagePhoneNumber1};
}

// Switches the parts of both styles together, so the caller need not know which page is showing.
void TFormSimplePopup::SetNameAndNumberVisible(bool visible)
{
    for (QWidget* w : NameAndNumberParts())
        w->setVisible(visible);
}

// ---------------------------------------------------------------------------
// What the terminal calls

void TFormSimplePopup::ShowCallPopup(const QString& number, const QString& name, bool inbound, bool toFront)
{
    EnsureBuilt();
    // Read anew for each pop-up, so a changed setting takes effect at the next call without a
    // restart.
    Style = ChoosePopupStyle();
    FillCallPopup(number, name, inbound);
    ShowPage();
    PlaceAtDesktopCorner();
    // Shown without being activated: the window that has the keyboard
    // keeps it.
    setWindowOpacity(1.0);
    // For a hidden window this also runs FormShow through showEvent. A window already on screen
    // gets no new show event, which is why the texts were filled before.
    show();
    if (toFront)
        raise();
}

void TFormSimplePopup::FillCallPopup(const QString& number, const QString& name, bool inbound)
{
    // The unknown text stands in for an empty name, both on the label and in Name below.
    const QString shownName = name.isEmpty() ? Text("com_unknown") : name;
    const QString direction = Text(inbound ? "popup_inbound_call" : "popup_outbound_call");
    switch (Style) {
    case kPopupStyleSimple:
        ImageDirection_In->setVisible(inbound);
        ImageDirection_Out->setVisible(!inbound);
        LabelTitle->setText(direction);
        LabelRealName->setText(shownName.trimmed());
        LabelRealNumber->setText(number.trimmed());
        break;
    case kPopupStyleGraphic:
        ImageDirection_In1->setVisible(inbound);
        ImageDirection_Out1->setVisible(!inbound);
        LabelDirection1->setText(direction);
        LabelRealName1->setText(shownName.trimmed());
        LabelRealNumber1->setText(number.trimmed());
        break;
    default:
        // The number and name handed in are not shown in this style; the rows come from the call
        // table.
        FillMultiCallList();
        break;
    }
    // The close check may have hidden these parts after the previous call, while the window stayed
    // open for the speaker.
    SetNameAndNumberVisible(true);
    // Number keeps the text as it came in, with any outer spaces; only the labels get the trimmed
    // form.
    Number = number;
    Name = shownName;
}

void TFormSimplePopup::ShowPage()
{
    switch (Style) {
    case kPopupStyleSimple:
        // A mask left by the graphic style would go on cutting the window to the card's shape.
        clearMask();
        cxPageControlPopup->setCurrentWidget(cxTabSheetPopupSimple);
        resize(kSimpleSize);
        break;
    case kPopupStyleGraphic: {
        const QPixmap card = ImagePopup->pixmap();
        ImagePopup->setGeometry(QRect(QPoint(0, 0), card.size()));
        cxPageControlPopup->setCurrentWidget(cxTabSheetPopupIcon);
        resize(card.size());
        // The card's transparent corners are not part of the window.
        setMask(card.mask());
        break;
    }
    default:
        clearMask();
        cxPageControlPopup->setCurrentWidget(cxTabSheetPopupMultiCall);
        resize(kMultiSize);
        // Taken from the globals, since ShowLcdLines drops lines that arrive while the window is
        // hidden.
        Label_LCD1->setText(gLcdLine1.trimmed());
        Label_LCD2->setText(gLcdLine2.trimmed());
        FillMultiCallList();
        break;
    }
    // No layout ties the stack to the window, so it is fitted by hand, after the resize has given
    // rect() its new size.
    cxPageControlPopup->setGeometry(rect());
}

// Needs the final window size, so it must follow ShowPage. On a 1920 x 1080 screen at (0, 0) the
// simple style lands at x = 1920 - 200 - 5 = 1715 and y = 1080 - 108 - 30 = 942. The whole screen
// is measured, task bar included. Without a screen the window stays where it was.
void TFormSimplePopup::PlaceAtDesktopCorner()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect desk = screen->geometry();
    move(desk.x() + desk.width() - width() - 5, desk.y() + desk.height() - height() - 30);
}

void TFormSimplePopup::RefreshPopup()
{
    EnsureBuilt();
    if (!isVisible())
        return;
    // Starting a timer that already runs begins its 500 ms anew, so refreshes in quick succession
    // put the check off until they pause.
    if (!Option("POPUPSIMPLE_MULTI"))
        TimerCloseTimer->start();
    else
        FillMultiCallList();
}

void TFormSimplePopup::FillMultiCallList()
{
    EnsureBuilt();
    if (!Option("POPUPSIMPLE_MULTI"))
        return;
    ListViewCallActivate->clear();
    // The check is started only for a visible window; a hidden one has nothing to close.
    if (CountActiveCalls() == 0) {
        // An empty list is not left open: the close check takes over.
        if (isVisible())
            TimerCloseTimer->start();
        return;
    }
    const QString unknown = Text("com_unknown");
    // Entries with call ID 0 hold no call and are passed over, so the table may have gaps.
    for (const CallInfo& c : gCallInfos) {
        if (c.dwCallID == 0)
            continue;
        const QString letter = CallTypeLetter(int(c.dwCallType));
        // The two comparisons bind before the ?:, so types D and X give picture 1 and other types
        // 0.
        int image = letter == QLatin1String("D") || letter == QLatin1String("X") ? 1 : 0;
        const QString number = c.sConnectedID;
        if (number == gMyNumber)
            continue;
        QString name;
        LookupCallerName(name, number, c.sCoLine.isEmpty());
        // The unknown text counts as no name, so that the number can take its place. With no name
        // found, a call from 1234 is listed as 1234, and only a call without a number gets the
        // unknown text.
        if (name == unknown)
            name.clear();
        if (name.isEmpty())
            name = number;
        if (name.isEmpty())
            name = unknown;
        // Set after the call type, so that being connected wins: a connected call of type D shows
        // picture 2, not 1.
        if (c.Status == kCallStatusConnected)
            image = 2;
        // The list owns the row from here on, and the clear() of the next refill deletes it.
        auto* row = new QTreeWidgetItem(ListViewCallActivate, QStringList{name});
        row->setIcon(0, QIcon(skin::CallStatePicture(image, ListViewCallActivate->iconSize())));
        // The picture's number is kept beside the icon, because it cannot be read back from a
        // QIcon.
        row->setData(0, Qt::UserRole, image);
    }
}

void TFormSimplePopup::ShowLcdLines(const QString& line1, const QString& line2)
{
    EnsureBuilt();
    // Nothing is stored here. A window shown later takes its lines from gLcdLine1 and gLcdLine2.
    if (!isVisible())
        return;
    Label_LCD1->setText(line1.trimmed());
    Label_LCD2->setText(line2.trimmed());
}

// Sets the keys of both framed pages, so the right one is up whichever style comes next. The
// graphic page has no such keys.
void TFormSimplePopup::ShowSpeakerLamp(bool lit)
{
    EnsureBuilt();
    btnAnswer1->setVisible(!lit);
    btnAnswerMultiCall->setVisible(!lit);
    btnHangup->setVisible(lit);
    btnHangupMultiCall->setVisible(lit);
}

// ---------------------------------------------------------------------------
// Handlers

void TFormSimplePopup::TimerCloseTimerTimer()
{
    EnsureBuilt();
    // The timer repeats by itself, so it is stopped first and started again only in the one case
    // that needs another look.
    TimerCloseTimer->stop();
    const bool noCall = CountActiveCalls() == 0;
    // Stays true while calls are left; the speaker is asked about only once the table is empty.
    bool stay = true;
    // No call and the speaker on: the name and number go, the window stays, and the check returns
    // in 500 ms. No call and the speaker off: the window closes. A call left: nothing is hidden
    // and the timer rests.
    if (noCall) {
        SetNameAndNumberVisible(false);
        stay = gSpeakerOn;
    }
    if (!stay) {
        AddTrace(QStringLiteral("Timer Closeing - OK"));
        PostClose();
        return;
    }
    AddTrace(QStringLiteral("Timer Closeing - SPK On -> Stay"));
    // The speaker still on: looked at again until it goes off. Calls left:
    // the next refresh looks again.
    if (noCall)
        TimerCloseTimer->start();
}

// The same event goes out for answering and hanging up. The buttons do not swap here but when
// ShowSpeakerLamp is called.
void TFormSimplePopup::btnSpeakerClick()
{
    SendKeyEvent(kBtnModeKey, kSpeakerKey, QString(), 1, kBtnKindPlain);
}

void TFormSimplePopup::zwImageBtnCloseClick()
{
    PostClose();
}

// The close is queued, so the click or timer handler that asked for it returns before the window
// handles it. Qt drops the queued call if the window is destroyed first.
void TFormSimplePopup::PostClose()
{
    QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
}

void TFormSimplePopup::ButtonShowMainClick()
{
    if (!FormDialbeamMain)
        return;
    // Brings the main window back from being minimized; a maximized one also returns to its normal
    // size. Unlike the pop-up, it is then meant to take the keyboard.
    FormDialbeamMain->showNormal();
    FormDialbeamMain->raise();
    FormDialbeamMain->activateWindow();
}

// The fixed texts are fetched at each showing and not in Build, so a change of language reaches
// the window the next time it appears.
void TFormSimplePopup::FormShow()
{
    EnsureBuilt();
    setWindowTitle(Text("popup_call_popup"));
    LabelTitleMultiCall->setText(Text("popup_multi_call_popup"));
    Label_LCD1->setText(gLcdLine1.trimmed());
    Label_LCD2->setText(gLcdLine2.trimmed());
    SetNameAndNumberVisible(true);
    for (TzwImageBtn* b : {btnAnswer1, btnAnswerMultiCall})
        b->setToolTip(Text("answer"));
    for (TzwImageBtn* b : {btnHangup, btnHangupMultiCall})
        b->setToolTip(Text("hangup"));
}

void TFormSimplePopup::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    FormShow();
}

// Reached only when the pop-up has the keyboard. Escape closes at once instead of through
// PostClose; other keys go on to QWidget.
void TFormSimplePopup::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        close();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

bool TFormSimplePopup::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == ImageFace && event->type() == QEvent::MouseButtonRelease) {
        auto* me = static_cast<QMouseEvent*>(event);
        // Qt sends the release to the widget that was pressed even when the mouse has left it, so
        // the position is checked: pressing the face and letting go elsewhere does nothing, as
        // with an ordinary button.
        if (me->button() == Qt::LeftButton && ImageFace->rect().contains(me->position().toPoint())) {
            btnSpeakerClick();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}
