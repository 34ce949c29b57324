/*
 * Shows the phone's flex buttons as a scrolling grid in a resizable frameless window. A button is
 * a panel of three background slices, a lamp and two labels, covered by a TFlexOverlay that passes
 * the mouse to the window: a left click sends the button's key to the PBX, a right click opens the
 * menu for programming or clearing it. SetFlexButtonLabel and SetFlexButtonLamp bring in what the
 * PBX reports, while descriptions and numbers are kept in the settings under the button's number.
 * Controls are made by Build, possibly after the window itself, so methods that use them call
 * EnsureBuilt or check Built first. Place and size are remembered in the main window's FlexLayout.
 */
#include "phone/UnitFlexButtons.h"

#include "core/SettingKeys.h"
#include "core/UnitBtnEvent.h"
#include "core/UnitCommonProc.h"
#include "core/UnitGlobals.h"
#include "core/UnitLanguage.h"
#include "core/UnitRegister.h"
#include "phone/UnitFlexButtonSet.h"
#include "ui/DesktopPictures.h"
#include "ui/PhoneGlyphs.h"
#include "ui/TitleBarDrag.h"
#include "ui/WidgetFactory.h"
#include "ui/zwImageBtn.h"
#include "ui/zwToolbarBtn.h"

#include <QAction>
#include <QCloseEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QWindow>

TFormFlexButtons* FormFlexButtons = nullptr;

namespace {

constexpr int kDesignWidth = 423;
constexpr int kDesignHeight = 306;
constexpr int kSizer = 5; // the width of the sizing strips on the edges
constexpr QSize kLampSize(12, 12);

// Labels and hints are plain text: a label the PBX sent never becomes
// markup.
QString PlainHint(const QString& text)
{
    // A tool tip guesses whether its text is markup. Text that would not be taken for markup can
    // go as it is.
    if (!Qt::mightBeRichText(text))
        return text;
    // Escaping comes before the line breaks are put in, otherwise the breaks would be escaped too
    // and shown as text. They are needed because rich text folds a plain newline into a space.
    return QStringLiteral("<qt>") + text.toHtmlEscaped().replace('\n', QStringLiteral("<br>"))
        + QStringLiteral("</qt>");
}

// Two digits, zero-padded: 7 gives "07". The setting keys are built from this, so changing the
// format would lose touch with the values already stored.
QString Nn(int n)
{
    return QString::asprintf("%.2d", n);
}

} // namespace

// The setting that holds the user's description: button 7 has "FLEX_TAG07".
QString FlexTagKey(int n)
{
    return QStringLiteral("FLEX_TAG") + Nn(n);
}

// The setting that holds the number programmed on the button: button 7 has "FLEXNUM_TAG07".
QString FlexNumKey(int n)
{
    return QStringLiteral("FLEXNUM_TAG") + Nn(n);
}

// Reads up to ten characters starting at the 1-based place from: "SPD 12" with from = 5 gives 12.
// An empty or non-numeric rest gives -1.
int FlexLabelNumber(const QString& label, int from)
{
    bool ok = false;
    const int v = label.mid(from - 1, 10).trimmed().toInt(&ok, 10);
    return ok ? v : -1;
}

// ---------------------------------------------------------------------------
// The overlay

TFlexOverlay::TFlexOverlay(TFormFlexButtons* owner, QWidget* parent, int tag)
    : QLabel(parent), Tag(tag), m_owner(owner)
{
    // The overlay lies over the whole button, so it must let the pictures and labels beneath show
    // through.
    setAttribute(Qt::WA_TranslucentBackground);
    // With this policy a right click arrives as customContextMenuRequested, which
    // CreateFlexButtons connects to the popup menu.
    setContextMenuPolicy(Qt::CustomContextMenu);
}

void TFlexOverlay::enterEvent(QEnterEvent*)
{
    m_owner->OverlayEnter(Tag);
}

void TFlexOverlay::leaveEvent(QEvent*)
{
    m_owner->OverlayLeave(Tag);
}

void TFlexOverlay::mousePressEvent(QMouseEvent* e)
{
    m_owner->OverlayDown(Tag, e->button());
    QLabel::mousePressEvent(e);
}

void TFlexOverlay::mouseReleaseEvent(QMouseEvent* e)
{
    // Qt sends the release to the widget that took the press, even when the mouse has moved off
    // it. The inside flag lets OverlayUp tell a click from a press dragged away.
    m_owner->OverlayUp(Tag, e->button(), rect().contains(e->position().toPoint()));
    QLabel::mouseReleaseEvent(e);
}

// ---------------------------------------------------------------------------
// The window

TFormFlexButtons::TFormFlexButtons(QWidget* parent) : QWidget(parent, Qt::Window | Qt::FramelessWindowHint)
{
    setObjectName("FormFlexButtons");
    setWindowTitle(QStringLiteral("Vocantra"));
    // Closing this window must not count as closing the application's last one.
    setAttribute(Qt::WA_QuitOnClose, false);
    ui::StyleClient(this);
    setMinimumSize(240, 183);
    resize(kDesignWidth, kDesignHeight);

    // Made here and not in Build, because showEvent starts it.
    TimerNotePosition = new QTimer(this);
    TimerNotePosition->setObjectName("TimerNotePosition");
    TimerNotePosition->setInterval(20);
    TimerNotePosition->setSingleShot(true);
    connect(TimerNotePosition, &QTimer::timeout, this, &TFormFlexButtons::TimerNotePositionTimer);

    FormFlexButtons = this;
    // Bound from the start: the layout restore places and sizes it unbuilt.
    if (FormDialbeamMain)
        FormDialbeamMain->BindLayoutChild(FormDialbeamMain->FlexLayout, this);
    // The routine captures this object; the destructor unregisters it by the same name.
    RegisterCaptionRoutine(QStringLiteral("TFormFlexButtons"), [this] { ApplyLanguage(); });
    fBuild.Set(this, [this] { Build(); });
}

// Makes the controls in an order that matters: the templates come before CreateFlexButtons, which
// copies their pictures, and the sizing strips before LayoutFrame, which places them.
void TFormFlexButtons::Build()
{
    ui::TSkinFrame frame = ui::MakeSkinFrame(this);
    ImageMain_top_center = frame.ImageMain_top_center;
    LabelTitle = frame.LabelTitle;
    btnClose = frame.zwImageBtnClose;
    btnClose->setObjectName("btnClose");
    m_titleDrag = frame.TitleDrag;
    // Keeps a copy of the frame, since the local one ends with Build while LayoutFrame needs it at
    // every resize.
    m_layoutFrame = [frame](const QSize& s) mutable { frame.Layout(s); };
    connect(btnClose, &TzwImageBtn::clicked, this, &TFormFlexButtons::btnCloseClick);
    m_titleDrag->OnPressed = [this] {
        raise();
        activateWindow();
    };
    // The remembered place follows the drag; the main window is told once, when the title bar is
    // let go.
    m_titleDrag->OnMoved = [this] {
        Layout().RememberedLeft = x();
        Layout().RememberedTop = y();
    };
    m_titleDrag->OnReleased = [] {
        if (FormDialbeamMain)
            FormDialbeamMain->NoteChildPositions();
    };

    Panel_FlexWindow = ui::Make<QWidget>(this, "Panel_FlexWindow", QRect());
    ScrollBoxFlex = ui::Make<QScrollArea>(Panel_FlexWindow, "ScrollBoxFlex", QRect());
    ScrollBoxFlex->setFrameShape(QFrame::NoFrame);
    // No horizontal bar is needed: ArrangeFlexButtons fits the columns to the visible width.
    ScrollBoxFlex->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The scroll area must not size the contents itself: eventFilter sets their width and
    // ArrangeFlexButtons their height.
    ScrollBoxFlex->setWidgetResizable(false);
    // Made without a parent; setWidget below hands it to the scroll area, which then owns it.
    Panel_FlexContents = new QWidget();
    Panel_FlexContents->setObjectName("Panel_FlexContents");
    Panel_FlexContents->setAutoFillBackground(true);
    QPalette pal = Panel_FlexContents->palette();
    pal.setColor(QPalette::Window, skin::kFlexGridBack);
    Panel_FlexContents->setPalette(pal);
    ScrollBoxFlex->setWidget(Panel_FlexContents);
    ScrollBoxFlex->viewport()->setAutoFillBackground(true);
    ScrollBoxFlex->viewport()->setPalette(pal);
    // The two filters form a chain: a resized viewport sets the width of the contents, and that
    // change of width arranges the buttons anew.
    ScrollBoxFlex->viewport()->installEventFilter(this);
    Panel_FlexContents->installEventFilter(this);

    // The templates: the button's three slices in each look, the lamps.
    FlexBtnResource
        = ui::Make<TzwToolbarBtn>(this, "FlexBtnResource", QRect(0, 0, ButtonWidth, ButtonHeight));
    FlexBtnResource->SetImageHeight(ButtonHeight);
    skin::ApplyToolbarButtonSkin(FlexBtnResource);
    FlexBtnResource->Loaded();
    FlexBtnResource->hide();
    // Slot 0 is a filler so that the lamp state, 1 to 5, is the index itself.
    const char* const lampNames[6] = {"",
                                      "ImageResourceEmpty",
                                      "ImageResourceIdle",
                                      "ImageResourceBusy",
                                      "ImageResourceFWD",
                                      "ImageResourceDND"};
    for (int s = 1; s <= 5; ++s) {
        ImageResource[s] = ui::MakeImage(this, lampNames[s], skin::FlexLampPicture(s, kLampSize),
                                         QRect(QPoint(0, 0), kLampSize));
        ImageResource[s]->hide();
    }
    ImageResourceEmpty = ImageResource[1];
    ImageResourceIdle = ImageResource[2];
    ImageResourceBusy = ImageResource[3];
    ImageResourceFWD = ImageResource[4];
    ImageResourceDND = ImageResource[5];

    // Sizing: the lower-left corner, the bottom and right edges and the grip.
    const char* const sizerNames[4]
        = {"ImageSizeBottomLeft", "ImageSizeBottom", "ImageSizeRight", "ImageResize"};
    // The order of the names is the index used for the cursors below, for the places in
    // LayoutFrame and for the edges in eventFilter; the four must be changed together.
    for (const char* name : sizerNames) {
        QLabel* s = ui::MakeLabel(this, name, QString(), QRect());
        s->installEventFilter(this);
        m_sizers.append(s);
    }
    ImageResize = static_cast<QLabel*>(m_sizers[3]);
    m_sizers[0]->setCursor(Qt::SizeBDiagCursor);
    m_sizers[1]->setCursor(Qt::SizeVerCursor);
    m_sizers[2]->setCursor(Qt::SizeHorCursor);
    m_sizers[3]->setCursor(Qt::SizeFDiagCursor);

    PopupMenuFlexButton = new QMenu(this);
    PopupMenuFlexButton->setObjectName("PopupMenuFlexButton");
    FlexSetAttribute = PopupMenuFlexButton->addAction(QStringLiteral("Set Attribute"));
    FlexSetAttribute->setObjectName("FlexSetAttribute");
    FlexClear = PopupMenuFlexButton->addAction(QStringLiteral("Clear"));
    FlexClear->setObjectName("FlexClear");
    connect(PopupMenuFlexButton, &QMenu::aboutToShow, this, &TFormFlexButtons::PopupMenuFlexButtonPopup);
    connect(FlexSetAttribute, &QAction::triggered, this, &TFormFlexButtons::FlexSetAttributeClick);
    // SelectedButton is read when the entry is chosen, so it is the button whose menu was opened
    // last.
    connect(FlexClear, &QAction::triggered, this, [this] { ClearFlexButton(SelectedButton); });

    CreateFlexButtons();
    LayoutFrame();
    frame.Raise();
    ApplyCaptions();
    // The move cursor of the title bar, which the main window sets on the
    // controls it finds.
    if (FormDialbeamMain)
        FormDialbeamMain->BindLayoutChild(FormDialbeamMain->FlexLayout, this);
}

TFormFlexButtons::~TFormFlexButtons()
{
    UnregisterCaptionRoutine(QStringLiteral("TFormFlexButtons"));
    // The global is cleared only while it still points to this window.
    if (FormFlexButtons == this)
        FormFlexButtons = nullptr;
}

TFormFlexButtons* CreateFormFlexButtons()
{
    // The constructor stores the window in FormFlexButtons itself, so the result of new is not
    // kept.
    if (!FormFlexButtons)
        new TFormFlexButtons(); // built now, or after the start when made by it
    else
        FormFlexButtons->EnsureBuilt();
    return FormFlexButtons;
}

// Without a main window the window's own record stands in, so callers can read and write the
// layout with no check.
TChildLayout& TFormFlexButtons::Layout() const
{
    return FormDialbeamMain ? FormDialbeamMain->FlexLayout : m_ownLayout;
}

QString TFormFlexButtons::HintBase(int n) const
{
    return QStringLiteral("FLEX ") + Nn(n);
}

// Makes buttons 1 to ButtonCount in m_buttons at the index of their number. The panels start at
// the origin and hidden; ArrangeFlexButtons places and shows them once a width is known.
void TFormFlexButtons::CreateFlexButtons()
{
    const QFont label = skin::Font(skin::kTextPixelSize, true);
    const QFont desc = skin::Font(skin::kTextPixelSize - 1);
    for (int n = 1; n <= ButtonCount; ++n) {
        TFlexButton& b = m_buttons[n];
        const QByteArray suffix = QByteArray::number(n);
        b.FlexPanel = ui::Make<QWidget>(Panel_FlexContents, ("FlexPanel" + suffix).constData(),
                                        QRect(0, 0, ButtonWidth, ButtonHeight));
        b.FlexPanel->setProperty("Tag", n);
        b.FlexLeftCap = ui::MakeImage(b.FlexPanel, ("FlexLeftCap" + suffix).constData(), QPixmap(),
                                      QRect(0, 0, 4, ButtonHeight));
        b.FlexMiddle = ui::MakeImage(b.FlexPanel, ("FlexMiddle" + suffix).constData(), QPixmap(),
                                     QRect(4, 0, 86, ButtonHeight));
        b.FlexRightCap = ui::MakeImage(b.FlexPanel, ("FlexRightCap" + suffix).constData(), QPixmap(),
                                       QRect(ButtonWidth - 5, 0, 5, ButtonHeight));
        b.FlexLamp = ui::MakeImage(b.FlexPanel, ("FlexLamp" + suffix).constData(),
                                   ImageResourceEmpty->pixmap(), QRect(QPoint(6, 4), kLampSize));
        b.FlexPbxLabel = ui::MakeLabel(b.FlexPanel, ("FlexPbxLabel" + suffix).constData(), QString(),
                                       QRect(23, 3, 60, 13));
        b.FlexDescLabel = ui::MakeLabel(b.FlexPanel, ("FlexDescLabel" + suffix).constData(), QString(),
                                        QRect(3, 17, 80, 13), skin::kInkMuted);
        for (QLabel* l : {b.FlexPbxLabel, b.FlexDescLabel}) {
            l->setTextFormat(Qt::PlainText);
            l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
            l->setAttribute(Qt::WA_TranslucentBackground);
        }
        b.FlexPbxLabel->setFont(label);
        b.FlexDescLabel->setFont(desc);
        // Made last among the panel's children, so it lies on top of them and receives the mouse
        // for the whole button.
        b.FlexOverlay = new TFlexOverlay(this, b.FlexPanel, n);
        b.FlexOverlay->setObjectName(QString::fromLatin1("FlexOverlay" + suffix));
        b.FlexOverlay->setGeometry(0, 0, ButtonWidth, ButtonHeight);
        b.FlexOverlay->setToolTip(HintBase(n));
        // The button is noted before the menu opens, since the menu's actions work on
        // SelectedButton. The position is relative to the overlay and has to be mapped to the
        // screen.
        connect(b.FlexOverlay, &QWidget::customContextMenuRequested, this, [this, n](const QPoint& pos) {
            SelectedButton = n;
            PopupMenuFlexButton->popup(m_buttons[n].FlexOverlay->mapToGlobal(pos));
        });
        // The description comes from the settings at once; the PBX label stays empty until
        // SetFlexButtonLabel brings it.
        b.FlexDescLabel->setText(ReadSetting(FlexTagKey(n)));
        PaintFlexButton(n, 1);
        b.FlexPanel->hide();
    }
}

// Builds the controls first if need be, so the label pointers in the record can be used. A number
// outside 1 to ButtonCount gives null.
const TFlexButton* TFormFlexButtons::Button(int n) const
{
    fBuild.Run();
    return n >= 1 && n <= ButtonCount ? &m_buttons[n] : nullptr;
}

// Swaps the three background slices. Look 1 is the button at rest, 2 under the mouse and 3
// pressed, as the Overlay methods use them.
void TFormFlexButtons::PaintFlexButton(int n, int look)
{
    EnsureBuilt();
    if (n < 1 || n > ButtonCount)
        return;
    TFlexButton& b = m_buttons[n];
    b.Look = look;
    b.FlexLeftCap->setPixmap(FlexBtnResource->Picture(look, 0));
    b.FlexMiddle->setPixmap(FlexBtnResource->Picture(look, 1));
    b.FlexRightCap->setPixmap(FlexBtnResource->Picture(look, 2));
}

int TFormFlexButtons::ArrangeFlexButtons(int width)
{
    EnsureBuilt();
    // The left margin is taken off, and a column then needs a button's width plus its gap; a part
    // of a column is dropped.
    const int columns = (width - MarginLeft) / (ButtonWidth + GapX);
    // Too narrow for one column: the panels are left as they are, which also avoids dividing by
    // zero below.
    if (columns < 1) {
        m_columns = 0;
        return 0;
    }
    m_columns = columns;
    // A started row counts in full: 24 buttons in 5 columns would take 24 / 5 = 4 rows and one
    // more for the last 4.
    const int rows = ButtonCount / columns + (ButtonCount % columns ? 1 : 0);
    const int height = (ButtonHeight + GapY) * rows + MarginTop + 5;
    // This resize comes back through eventFilter, but with the width unchanged, so it does not
    // start another arrangement.
    if (Panel_FlexContents->height() != height)
        Panel_FlexContents->resize(Panel_FlexContents->width(), height);
    for (int n = 1; n <= ButtonCount; ++n) {
        const int i = n - 1;
        // Fills row by row from a zero-based index: in 4 columns button 6 has i = 5, so it stands
        // in column 1 of row 1, second from the left in the second row.
        m_buttons[n].FlexPanel->move(MarginLeft + (i % columns) * (ButtonWidth + GapX),
                                     MarginTop + (i / columns) * (ButtonHeight + GapY));
        m_buttons[n].FlexPanel->show();
    }
    return columns;
}

// Places everything for the current size; Build calls it once and resizeEvent after that. Resizing
// the scroll area here is what sets off the chain in eventFilter that arranges the buttons.
void TFormFlexButtons::LayoutFrame()
{
    const int w = width();
    const int h = height();
    m_layoutFrame(size());
    const int top = skin::kTitleBarHeight;
    // One pixel stays free at the left, right and bottom, where paintEvent draws the frame line.
    Panel_FlexWindow->setGeometry(1, top, w - 2, h - top - 1);
    ScrollBoxFlex->setGeometry(0, 0, Panel_FlexWindow->width(), Panel_FlexWindow->height());
    // At 423 by 306 the corner strip is 15 by 5 at (0, 301), the bottom strip runs from x = 15 for
    // 393, and the right one stands at x = 418. The grip overlaps the lower-right ends.
    m_sizers[0]->setGeometry(0, h - kSizer, kSizer * 3, kSizer);
    m_sizers[1]->setGeometry(kSizer * 3, h - kSizer, w - kSizer * 6, kSizer);
    m_sizers[2]->setGeometry(w - kSizer, top, kSizer, h - top - kSizer * 3);
    ImageResize->setGeometry(w - 14, h - 14, 14, 14);
    for (QWidget* s : m_sizers)
        s->raise();
}

void TFormFlexButtons::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    if (fBuild.Built()) // the build lays out the size it finds
        LayoutFrame();
}

bool TFormFlexButtons::eventFilter(QObject* watched, QEvent* e)
{
    // The filter returns false for both resize events, so the widgets still handle them
    // themselves.
    if (watched == ScrollBoxFlex->viewport() && e->type() == QEvent::Resize) {
        // The contents follow the visible width; the rows set their height.
        Panel_FlexContents->resize(ScrollBoxFlex->viewport()->width(), Panel_FlexContents->height());
        return false;
    }
    if (watched == Panel_FlexContents && e->type() == QEvent::Resize) {
        auto* r = static_cast<QResizeEvent*>(e);
        // Only a new width changes the number of columns. Reacting to height as well would answer
        // ArrangeFlexButtons' own resize with another arrangement.
        if (r->size().width() != r->oldSize().width())
            ArrangeFlexButtons(r->size().width());
        return false;
    }
    // The cast pointer is just compared with the list; an object that is no sizing strip gives -1
    // and goes on to the base class.
    const int sizer = m_sizers.indexOf(static_cast<QWidget*>(watched));
    if (sizer >= 0 && e->type() == QEvent::MouseButtonPress
        && static_cast<QMouseEvent*>(e)->button() == Qt::LeftButton) {
        // The window manager's own sizing loop takes over.
        const Qt::Edges edges[4]
            = {Qt::BottomEdge | Qt::LeftEdge, Qt::BottomEdge, Qt::RightEdge, Qt::BottomEdge | Qt::RightEdge};
        // The native window behind the widget can be missing, in which case there is nothing to
        // resize.
        if (QWindow* w = windowHandle())
            w->startSystemResize(edges[sizer]);
        return true;
    }
    return QWidget::eventFilter(watched, e);
}

void TFormFlexButtons::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), skin::kWindowBack);
    p.setPen(skin::kFrameLine);
    p.drawRect(rect().adjusted(0, 0, -1, -1));
    // The grip in the lower-right corner.
    skin::GripGlyph()(p, QRectF(width() - 13, height() - 13, 11, 11), skin::kInkMuted);
}

void TFormFlexButtons::ApplyLanguage()
{
    if (fBuild.Built()) // else the build sets them
        ApplyCaptions();
}

void TFormFlexButtons::ApplyCaptions()
{
    LabelTitle->setText(GetText("menu_view_flex_button"));
    FlexSetAttribute->setText(GetText("flex_set_attribute"));
    FlexClear->setText(GetText("flex_clear"));
}

// ---------------------------------------------------------------------------
// What the PBX sends

void TFormFlexButtons::SetFlexButtonLabel(int n, const QString& text)
{
    // Takes three kinds of text: "EMPTY" clears the button and its settings, "RELOAD" reads the
    // description again and leaves the label, and any other text becomes the label.
    EnsureBuilt();
    if (n < 1 || n > ButtonCount)
        return;
    TFlexButton& b = m_buttons[n];
    if (text == QLatin1String("EMPTY")) {
        b.FlexPbxLabel->clear();
        b.FlexDescLabel->clear();
        // The stored description and number go as well, otherwise the next "RELOAD" or start would
        // bring back the description of a key that is now empty.
        WriteSetting(FlexTagKey(n), QString());
        WriteSetting(FlexNumKey(n), QString());
        return;
    }
    b.FlexOverlay->setToolTip(HintBase(n));
    if (text != QLatin1String("RELOAD")) {
        // "STASPD 12" is shown as "SPD 12". The menu and the dialog read the shown text, so they
        // treat it like any other "SPD" label.
        const QString shown = text.startsWith(QLatin1String("STASPD")) ? text.mid(3) : text;
        b.FlexPbxLabel->setText(shown);
        b.FlexOverlay->setToolTip(PlainHint(HintBase(n) + QStringLiteral("\n--------\n") + shown));
    }
    b.FlexDescLabel->setText(ReadSetting(FlexTagKey(n)));
}

void TFormFlexButtons::SetFlexButtonLamp(int n, int state)
{
    EnsureBuilt();
    // States 1 to 5 select the Empty, Idle, Busy, FWD and DND pictures in that order; other states
    // and button numbers are ignored, so the lamp keeps its last picture.
    if (n < 1 || n > ButtonCount || state < 1 || state > 5)
        return;
    m_buttons[n].LampState = state;
    m_buttons[n].FlexLamp->setPixmap(ImageResource[state]->pixmap());
}

// ---------------------------------------------------------------------------
// The mouse

void TFormFlexButtons::OverlayEnter(int n)
{
    EnsureBuilt();
    PaintFlexButton(n, 2);
}

void TFormFlexButtons::OverlayLeave(int n)
{
    EnsureBuilt();
    // Leaving the button drops the press, so a release that follows does not count as a click.
    PressedFlag = false;
    PaintFlexButton(n, 1);
}

void TFormFlexButtons::OverlayDown(int n, Qt::MouseButton button)
{
    EnsureBuilt();
    // Left and right both show the button pressed; other mouse buttons change nothing.
    if (button != Qt::LeftButton && button != Qt::RightButton)
        return;
    PressedFlag = true;
    PaintFlexButton(n, 3);
}

void TFormFlexButtons::OverlayUp(int n, Qt::MouseButton button, bool inside)
{
    EnsureBuilt();
    if (n < 1 || n > ButtonCount)
        return;
    // The flag is still needed here and for the click test below, so it is cleared after both.
    PaintFlexButton(n, PressedFlag ? 2 : 1);
    if (button == Qt::RightButton)
        SelectedButton = n;
    // A click needs the left button, a press that was not dropped by leaving, and a release within
    // the overlay.
    const bool click = button == Qt::LeftButton && PressedFlag && inside;
    PressedFlag = false;
    if (click)
        SendFlexKey(n);
}

// ---------------------------------------------------------------------------
// The menu

void TFormFlexButtons::PopupMenuFlexButtonPopup()
{
    EnsureBuilt();
    // Checked at every opening of the menu, so a change of gSystemType takes effect without
    // building the menu again. For other types both entries are hidden.
    const bool programmable = gSystemType == 5;
    FlexSetAttribute->setVisible(programmable);
    FlexClear->setVisible(programmable);
}

void TFormFlexButtons::FlexSetAttributeClick()
{
    EnsureBuilt();
    const int n = SelectedButton;
    // SelectedButton may not name a button yet; then there is nothing to edit.
    if (n < 1 || n > ButtonCount)
        return;
    const QString description = ReadSetting(FlexTagKey(n));
    const QString number = ReadSetting(FlexNumKey(n));
    const QString label = m_buttons[n].FlexPbxLabel->text();
    // A label "SPD " without a number behind it gives no bin: the dialog
    // opens and proposes one.
    const int spdBin = label.startsWith(QLatin1String("SPD ")) ? FlexLabelNumber(label, 5) : -1;
    CreateFormFlexButtonSet()->ShowFlexButtonSet(n, description, label, number, spdBin);
}

// Empties the button's stored description and number, then queues the keys that clear it on the
// PBX. The two labels are not touched here; they change through SetFlexButtonLabel.
void TFormFlexButtons::ClearFlexButton(int n)
{
    EnsureBuilt();
    if (n < 1 || n > ButtonCount)
        return;
    WriteSetting(FlexTagKey(n), QString());
    WriteSetting(FlexNumKey(n), QString());
    // PGM, the key, SPEED, SAVE, then the speaker key behind them.
    for (uint8_t key : {kKeyProgram, FlexKeyCode(n), kKeySpeed, kKeySave})
        SendKeyEvent(kBtnModeKey, key, QString(), 1, kBtnKindPlain);
    SendKeyEvent(kBtnModeKey, kKeySpeaker, QString(), 0, kBtnKindQueuedSpeaker);
    // The hint goes back to the bare name, such as "FLEX 07", without the old label.
    m_buttons[n].FlexOverlay->setToolTip(HintBase(n));
}

// ---------------------------------------------------------------------------
// Showing and closing

void TFormFlexButtons::showEvent(QShowEvent* e)
{
    QWidget::showEvent(e);
    // The window is noted as open 20 ms later, by TimerNotePositionTimer, and not during the show
    // itself.
    TimerNotePosition->start();
}

void TFormFlexButtons::closeEvent(QCloseEvent* e)
{
    if (!fBuild.Built()) { // never shown: the remembered place stays
        QWidget::closeEvent(e);
        return;
    }
    // Place and size are taken before the base class handles the close, whichever way the window
    // is closed.
    TChildLayout& l = Layout();
    l.RememberedLeft = x();
    l.RememberedTop = y();
    l.RememberedWidth = width();
    l.RememberedHeight = height();
    QWidget::closeEvent(e);
}

void TFormFlexButtons::btnCloseClick()
{
    // Closed by the user's own button: the window is no longer noted as open. Other ways of
    // closing leave the note as it is.
    Layout().PositionNoted = false;
    close();
}

void TFormFlexButtons::TimerNotePositionTimer()
{
    TimerNotePosition->stop();
    // Shown: it opens again after the next log-in. (Docking it to the
    // window it touches comes with the docking chains.)
    Layout().PositionNoted = true;
}
