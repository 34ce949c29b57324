/*
 * Runs a small frameless bar that dials a picked or typed number, presses the speaker key and can
 * unfold a two-line LCD strip. The constructor registers the window and hands Build to a deferred
 * builder, so methods that touch controls call EnsureBuilt or rely on an earlier step having done
 * so. Showing the bar drives the rest: showEvent fills the drop-down once and restores place and
 * LCD switch from the user options; closing or destroying the bar writes them back through
 * SavePlace. Calls and key presses leave through SendKeyEvent. FavoriteEntries and
 * SetWindowTopmost also serve the desktop shortcut window.
 */
#include "phone/UnitCallAssistance.h"

#include "core/Services.h"
#include "core/UnitBtnEvent.h"
#include "core/UnitCommonProc.h"
#include "core/UnitDisplayProc.h"
#include "core/UnitLanguage.h"
#include "phone/UnitDialbeamMain.h"
#include "platform/Dataset.h"
#include "ui/DesktopPictures.h"
#include "ui/PhoneGlyphs.h"
#include "ui/TitleBarDrag.h"
#include "ui/WidgetFactory.h"
#include "ui/zwImageBtn.h"

#include <QAction>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QTreeWidget>

TFormCallAssistance* FormCallAssistance = nullptr;

namespace {

constexpr int kBarWidth = 266;
constexpr int kBarHeight = 32;
// The bar's 32 pixels plus the 40 of ImageLCDBk, which Build puts at y 32; change these together.
constexpr int kWithLcdHeight = 72;

} // namespace

QString CallAssistItemText(const TCallAssistInfo& info)
{
    return info.Name + QStringLiteral("   :   ") + info.Number;
}

// Reads the rows straight from the main window's list, column 0 as the name and column 1 as the
// number. Without a main window or its list the result is empty.
QList<TCallAssistInfo> FavoriteEntries()
{
    QList<TCallAssistInfo> list;
    const QTreeWidget* friends = FormDialbeamMain ? FormDialbeamMain->ListViewFriend : nullptr;
    if (!friends)
        return list;
    for (int i = 0; i < friends->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* row = friends->topLevelItem(i);
        const TCallAssistInfo info{row->text(0), row->text(1)};
        if (!info.Name.isEmpty() && !info.Number.isEmpty())
            list.append(info);
    }
    return list;
}

void SetWindowTopmost(QWidget* window, bool on)
{
    // The early return also ends a nesting: show() below sends a new show event, and the showEvent
    // of both windows calls this function again. By then the flag matches, so the second call
    // stops here.
    if (!window || window->windowFlags().testFlag(Qt::WindowStaysOnTopHint) == on)
        return;
    // A change of the window's flags takes it off the screen: it comes back
    // where it was, at its size.
    const bool shown = window->isVisible();
    const QPoint place = window->pos();
    window->setWindowFlag(Qt::WindowStaysOnTopHint, on);
    if (shown) {
        window->move(place);
        window->show();
    }
}

// Controls stay null until fBuild runs Build, which can be later than this constructor. The
// caption routine captures this, so the destructor has to unregister it.
TFormCallAssistance::TFormCallAssistance(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
{
    setObjectName("FormCallAssistance");
    setWindowTitle(QStringLiteral("Vocantra"));
    setAttribute(Qt::WA_QuitOnClose, false);
    // A shaped window: only the bar's own picture is painted.
    setAttribute(Qt::WA_TranslucentBackground);
    setFixedSize(kBarWidth, kBarHeight);

    FormCallAssistance = this;
    RegisterCaptionRoutine(QStringLiteral("TFormCallAssistance"), [this] { ApplyLanguage(); });
    fBuild.Set(this, [this] { Build(); });
}

void TFormCallAssistance::Build()
{
    Image1 = ui::MakeLabel(this, "Image1", QString(), QRect(0, 0, 26, 32));
    Image2 = ui::MakeLabel(this, "Image2", QString(), QRect(178, 0, 88, 32));
    cxComboBoxList = ui::Make<QComboBox>(this, "cxComboBoxList", QRect(25, 6, 153, 20));
    cxComboBoxList->setEditable(true);
    cxComboBoxList->setInsertPolicy(QComboBox::NoInsert);
    cxComboBoxList->setMaxVisibleItems(20);
    cxComboBoxList->lineEdit()->installEventFilter(this);
    btnMakeCall = ui::MakeImageButton(this, "btnMakeCall", QRect(192, 5, 24, 22),
                                      skin::HandsetGlyph(skin::kKeyAnswer, false));
    btnSpkOff = ui::MakeImageButton(this, "btnSpkOff", QRect(221, 5, 24, 22), skin::SpeakerGlyph());
    // Same rectangle as btnSpkOff: the two act as one lamp, and ShowSpeakerLamp shows one and
    // hides the other. It starts dark.
    btnSpkOn
        = ui::MakeImageButton(this, "btnSpkOn", QRect(221, 5, 24, 22), skin::LitGlyph(skin::SpeakerGlyph()));
    btnSpkOn->hide();
    connect(btnMakeCall, &TzwImageBtn::clicked, this, &TFormCallAssistance::btnMakeCallClick);
    connect(btnSpkOn, &TzwImageBtn::clicked, this, &TFormCallAssistance::btnSpkClick);
    connect(btnSpkOff, &TzwImageBtn::clicked, this, &TFormCallAssistance::btnSpkClick);

    ImageLCDBk = ui::MakeLabel(this, "ImageLCDBk", QString(), QRect(3, 32, 262, 40));
    const QFont lcd = skin::LcdFont(skin::kTextPixelSize + 1);
    LabelAssLCD1 = ui::MakeLabel(ImageLCDBk, "LabelAssLCD1", QString(), QRect(10, 4, 244, 16));
    LabelAssLCD2 = ui::MakeLabel(ImageLCDBk, "LabelAssLCD2", QString(), QRect(10, 20, 244, 16));
    for (QLabel* l : {LabelAssLCD1, LabelAssLCD2})
        skin::StyleTextLabel(l, skin::kLcdPanelInk, lcd);
    ImageLCDBk->hide();

    // The keyboard's way to the two picture buttons, out of sight.
    SpeedButtonCall = ui::Make<QPushButton>(this, "SpeedButtonCall", QRect(-100, 0, 10, 10));
    SpeedButtonSPK = ui::Make<QPushButton>(this, "SpeedButtonSPK", QRect(-100, 12, 10, 10));
    connect(SpeedButtonCall, &QPushButton::clicked, this, &TFormCallAssistance::btnMakeCallClick);
    connect(SpeedButtonSPK, &QPushButton::clicked, this, &TFormCallAssistance::btnSpkClick);

    PopupMenuAssist = new QMenu(this);
    PopupMenuAssist->setObjectName("PopupMenuAssist");
    MenuReloadPhonebook = PopupMenuAssist->addAction(QString());
    MenuReloadPhonebook->setObjectName("MenuReloadPhonebook");
    MenuDisplayLCD = PopupMenuAssist->addAction(QString());
    MenuDisplayLCD->setObjectName("MenuDisplayLCD");
    MenuDisplayLCD->setCheckable(true);
    MenuClose = PopupMenuAssist->addAction(QString());
    MenuClose->setObjectName("MenuClose");
    MenuClose->setVisible(false);
    connect(MenuReloadPhonebook, &QAction::triggered, this, &TFormCallAssistance::LoadCallAssistList);
    connect(MenuDisplayLCD, &QAction::triggered, this, &TFormCallAssistance::MenuDisplayLCDClick);
    connect(MenuClose, &QAction::triggered, this, &QWidget::close);
    for (QWidget* w : std::initializer_list<QWidget*>{this, Image1, Image2, cxComboBoxList, btnMakeCall,
                                                      btnSpkOn, btnSpkOff, ImageLCDBk}) {
        w->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(w, &QWidget::customContextMenuRequested, this,
                [this, w](const QPoint& pos) { PopupMenuAssist->popup(w->mapToGlobal(pos)); });
    }

    m_drag = new TTitleBarDrag(this);
    for (QWidget* w : {Image1, Image2, ImageLCDBk})
        m_drag->AddHandle(w);
    ApplyCaptions();
}

// The routine goes first, as it captured this. SavePlace reads the menu switch, so it has to run
// here, before QWidget's destructor deletes the child controls.
TFormCallAssistance::~TFormCallAssistance()
{
    UnregisterCaptionRoutine(QStringLiteral("TFormCallAssistance"));
    SavePlace();
    if (FormCallAssistance == this)
        FormCallAssistance = nullptr;
}

TFormCallAssistance* CreateFormCallAssistance()
{
    // The new object is not stored here because its constructor sets FormCallAssistance. An
    // existing bar may still be unbuilt, so it is built before being handed out.
    if (!FormCallAssistance)
        new TFormCallAssistance(); // built now, or after the start when made by it
    else
        FormCallAssistance->EnsureBuilt();
    return FormCallAssistance;
}

// On a hidden bar show() triggers showEvent, which does the filling and placing. On a visible one
// no show event follows, and the bar is just raised and activated where it stands.
void ShowCallAssistance()
{
    TFormCallAssistance* bar = CreateFormCallAssistance();
    bar->show();
    bar->raise();
    bar->activateWindow();
}

void TFormCallAssistance::ApplyLanguage()
{
    if (fBuild.Built()) // else the build sets them
        ApplyCaptions();
}

void TFormCallAssistance::ApplyCaptions()
{
    MenuReloadPhonebook->setText(GetText("com_reload_phonebook"));
    MenuDisplayLCD->setText(GetText("com_display_lcd"));
    MenuClose->setText(GetText("com_btn_close"));
    SpeedButtonCall->setText(GetText("call"));
    SpeedButtonSPK->setText(GetText("ab_speaker"));
    btnMakeCall->setToolTip(GetText("call"));
    btnSpkOn->setToolTip(GetText("ab_speaker"));
    btnSpkOff->setToolTip(GetText("ab_speaker"));
}

// Rebuilds the drop-down from scratch, also when the menu asks for a reload. Favourites and
// contacts are not compared, so a person in both is listed from both.
void TFormCallAssistance::LoadCallAssistList()
{
    EnsureBuilt();
    cxComboBoxList->clear();
    QList<TCallAssistInfo> items = FavoriteEntries();
    const vplat::Dataset* book = gContactsServices ? gContactsServices->PhoneBookDataset() : nullptr;
    if (book) {
        // Read in place, every row in table order: the grid's cursor and
        // filter stay as they are.
        for (vplat::Bookmark b : book->AllBookmarks()) {
            const vplat::RowView row = book->Row(b);
            const QString name = row.FieldByName(QStringLiteral("NAME")).AsString();
            if (name.isEmpty())
                continue;
            const QString main = row.FieldByName(QStringLiteral("MAIN_NUM")).AsString();
            if (!main.isEmpty())
                items.append({name, main});
            // A number equal to the main one is skipped: with MAIN_NUM 100, OFFICE_TEL1 100 and
            // HOME_TEL 200 the contact gives two items, 100 and 200. An empty MAIN_NUM does not
            // hold back the others.
            for (const char* field : {"OFFICE_TEL1", "OFFICE_TEL2", "HOME_TEL", "CELLUAR"}) {
                const QString number = row.FieldByName(QString::fromLatin1(field)).AsString();
                if (!number.isEmpty() && number != main)
                    items.append({name, number});
            }
        }
    }
    // Name and number ride along as item data, so sorting moves them with their text and dialling
    // need not take the text apart.
    for (const TCallAssistInfo& info : items)
        cxComboBoxList->addItem(CallAssistItemText(info), QVariant::fromValue(info));
    // The drop-down is sorted by its texts.
    cxComboBoxList->model()->sort(0);
    // Filling an empty combo box makes its first item current. That is undone here, so nothing is
    // preselected for the call button.
    cxComboBoxList->setCurrentIndex(-1);
    cxComboBoxList->setEditText(QString());
}

void TFormCallAssistance::btnMakeCallClick()
{
    EnsureBuilt();
    // Editing the text leaves currentIndex as it was, so the index alone is not enough. Picking
    // "Ann   :   200" dials 200; changing the text to 300 keeps Ann's index, but the texts differ
    // and 300 is dialled.
    const int i = cxComboBoxList->currentIndex();
    const QString typed = cxComboBoxList->currentText();
    QString number = typed;
    // The item counts while its text stands in the box; a typed text that
    // matches none is dialled as typed.
    if (i >= 0 && cxComboBoxList->itemText(i) == typed)
        number = cxComboBoxList->itemData(i).value<TCallAssistInfo>().Number;
    SendKeyEvent(kBtnModeDialString, 0, number, 1, kBtnKindPlain);
}

void TFormCallAssistance::btnSpkClick()
{
    SendKeyEvent(kBtnModeKey, kKeySpeaker, QString(), 1, kBtnKindPlain);
}

// Folding the strip away shrinks the window from 266 by 72 to 266 by 32. paintEvent goes by
// ImageLCDBk's visibility, so that is set before the repaint is requested. Nothing is stored here:
// SavePlace takes the choice from MenuDisplayLCD, which the callers keep in step.
void TFormCallAssistance::ShowLcdPart(bool on)
{
    ImageLCDBk->setVisible(on);
    LabelAssLCD1->setVisible(on);
    LabelAssLCD2->setVisible(on);
    setFixedSize(kBarWidth, on ? kWithLcdHeight : kBarHeight);
    update();
}

void TFormCallAssistance::MenuDisplayLCDClick()
{
    EnsureBuilt();
    ShowLcdPart(MenuDisplayLCD->isChecked());
}

void TFormCallAssistance::ShowLcdLines(const QString& line1, const QString& line2)
{
    EnsureBuilt();
    LabelAssLCD1->setText(line1);
    LabelAssLCD2->setText(line2);
}

void TFormCallAssistance::ShowSpeakerLamp(bool lit)
{
    EnsureBuilt();
    btnSpkOn->setVisible(lit);
    btnSpkOff->setVisible(!lit);
}

void TFormCallAssistance::showEvent(QShowEvent* e)
{
    QWidget::showEvent(e);
    m_placed = true;
    // Also builds the controls if that is still to come; MenuDisplayLCD is used below without a
    // check.
    ShowLcdLines(gLcdLine1, gLcdLine2);
    if (!ListLoaded) {
        LoadCallAssistList();
        ListLoaded = true;
    }
    move(LayoutNumber(ReadOption("CallAssistance1_x"), 0), LayoutNumber(ReadOption("CallAssistance1_y"), 0));
    SetWindowTopmost(this, true);
    raise();
    activateWindow();
    const bool lcd = !ReadOption("CallAssistance1_lcd").isEmpty();
    // setChecked does not send triggered, so MenuDisplayLCDClick does not run and the strip has to
    // be set separately.
    MenuDisplayLCD->setChecked(lcd);
    ShowLcdPart(lcd);
}

void TFormCallAssistance::SavePlace()
{
    // Never shown (so never placed from the stored place, perhaps never
    // built): what is stored stays.
    if (!m_placed)
        return;
    WriteOption("CallAssistance1_x", QString::number(x()));
    WriteOption("CallAssistance1_y", QString::number(y()));
    // The switch is stored as "OK" or as empty text, and showEvent tests just for emptiness. A set
    // m_placed means showEvent has run and MenuDisplayLCD is built.
    WriteOption("CallAssistance1_lcd", MenuDisplayLCD->isChecked() ? QStringLiteral("OK") : QString());
}

// Closing hides the bar without deleting it, so the loaded list survives. The next show reads the
// place back from the options, hence the saving now.
void TFormCallAssistance::closeEvent(QCloseEvent* e)
{
    SavePlace();
    QWidget::closeEvent(e);
}

bool TFormCallAssistance::eventFilter(QObject* watched, QEvent* e)
{
    if (watched == cxComboBoxList->lineEdit() && e->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(e)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            btnMakeCallClick();
            return true;
        }
    }
    return QWidget::eventFilter(watched, e);
}

// Paints the fixed 32-pixel strip, and the LCD panel below it when unfolded. showEvent has built
// the controls before the first paint, so ImageLCDBk is set.
void TFormCallAssistance::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    skin::PaintCallBar(p, QRect(0, 0, kBarWidth, kBarHeight));
    if (ImageLCDBk->isVisible())
        skin::PaintLcdPanel(p, ImageLCDBk->geometry());
}
