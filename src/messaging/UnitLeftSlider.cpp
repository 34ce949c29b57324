/*
 * Builds and moves a small two-tab panel for station texts and instant messages, and supplies the
 * length-limited memo helpers declared beside it. The constructor makes only the timer, the
 * caption routine and the deferred build, so the methods that use controls call EnsureBuilt first.
 * StartOpening or StartClosing resets SlideStep and starts the timer; its ticks move the window
 * until EndSlide stops them and Opened is flipped. During a slide Opened holds the state being
 * left, which is how a tick knows its direction.
 */
#include "messaging/UnitLeftSlider.h"

#include "core/UnitCallerName.h"
#include "core/UnitLanguage.h"
#include "core/UnitRequests.h"
#include "core/UnitSessionTimer.h"
#include "messaging/UnitMessagingServices.h"
#include "messaging/UnitSMSLists.h"
#include "phone/UnitDialbeamMain.h"
#include "ui/PhoneGlyphs.h"
#include "ui/SkinPictures.h"
#include "ui/WidgetFactory.h"
#include "ui/zwImageBtn.h"
#include "ui/zwToolbarBtn.h"

#include <QFontDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTabBar>
#include <QTabWidget>

// Cleared again by the destructor, so a later CreateFormLeftSlider makes a new panel instead of
// returning a dead one.
TFormLeftSlider* FormLeftSlider = nullptr;

namespace {
constexpr int kClientWidth = 259;
constexpr int kClientHeight = 168;
// Below the main window's title and menu bars.
constexpr int kBelowMainTop = 78;
constexpr int kSlideInterval = 10;
// From x = 4 the narrow field ends at 191, 4 pixels short of the picker button at 195; the wide
// one ends at 237, where that button would end.
constexpr int kTargetWidthWithPicker = 187;
constexpr int kTargetWidthAlone = 233;
constexpr int kImInputMax = 45;
// The limit lives on the memo itself, so the change handler and MemoMaxLength read the same,
// current value.
constexpr char kMaxLengthProperty[] = "memoMaxLength";

bool ShortMessageSystem(int systemType)
{
    return systemType == 1 || systemType == 4 || systemType == 6;
}

// Ctrl+Enter filters of the memos.
class CtrlEnterFilter : public QObject {
public:
    CtrlEnterFilter(QObject* parent, std::function<void()> send)
        : QObject(parent), m_send(std::move(send)) { }
    bool eventFilter(QObject* watched, QEvent* e) override
    {
        if (e->type() != QEvent::KeyPress)
            return QObject::eventFilter(watched, e);
        auto* k = static_cast<QKeyEvent*>(e);
        const bool enter = k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter;
        // testFlag looks at Ctrl alone, so the keypad's Enter, which carries a modifier of its
        // own, sends as well.
        if (enter && k->modifiers().testFlag(Qt::ControlModifier)) {
            m_send();
            return true;
        }
        return false;
    }

private:
    std::function<void()> m_send;
};
} // namespace

QPlainTextEdit* MakeMemo(QWidget* parent, const char* name, const QRect& r)
{
    auto* memo = ui::Make<QPlainTextEdit>(parent, name, r);
    memo->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    memo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    return memo;
}

void SetMemoMaxLength(QPlainTextEdit* memo, int max)
{
    // Must be read before the property is set: it tells whether the handler is already connected.
    // Later calls only change the limit and add no second connection.
    const bool first = !memo->property(kMaxLengthProperty).isValid();
    memo->setProperty(kMaxLengthProperty, max);
    auto cut = [memo] {
        const int limit = memo->property(kMaxLengthProperty).toInt();
        const QString text = memo->toPlainText();
        // A limit of 0 or less means no limit. This return also ends the recursion: setPlainText
        // below fires textChanged again, and that nested run finds the text already short enough.
        if (limit <= 0 || text.size() <= limit)
            return;
        // Cut from the end, keeping the cursor where the text stays.
        QTextCursor c = memo->textCursor();
        // setPlainText puts the cursor back at the start, so its place is worked out first. With a
        // limit of 80, a cursor at 95 goes to 80 and one at 10 stays at 10.
        const int at = std::min<int>(c.position(), limit);
        memo->setPlainText(text.left(limit));
        c = memo->textCursor();
        c.setPosition(at);
        memo->setTextCursor(c);
    };
    if (first)
        QObject::connect(memo, &QPlainTextEdit::textChanged, memo, cut);
    // Text that is already in the memo is held to the new limit without waiting for the next edit.
    cut();
}

int MemoMaxLength(const QPlainTextEdit* memo)
{
    // A memo that was never given a limit answers 0.
    return memo->property(kMaxLengthProperty).toInt();
}

void OnCtrlEnter(QPlainTextEdit* memo, std::function<void()> send)
{
    // The memo owns the filter. A second call on the same memo puts its filter in front, and only
    // the newer send then runs.
    memo->installEventFilter(new CtrlEnterFilter(memo, std::move(send)));
}

TFormLeftSlider::TFormLeftSlider() : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint)
{
    setObjectName(QStringLiteral("FormLeftSlider"));
    setAttribute(Qt::WA_QuitOnClose, false);
    setFixedSize(kClientWidth, kClientHeight);
    // The main window drives the slide timer from the start; the controls
    // may come later (ui/LaterBuild.h).
    TimerLeftSlider = new TSessionTimer(QStringLiteral("TimerLeftSlider"), kSlideInterval,
                                        [this] { TimerLeftSliderTimer(); });
    // A change of language before the build reaches the build's captions.
    RegisterCaptionRoutine(QStringLiteral("TFormLeftSlider"), [this] {
        // ApplyLanguage would force the build, so a panel nobody has used yet is skipped.
        if (fBuild.Built())
            ApplyLanguage();
    });
    fBuild.Set(this, [this] { Build(); });
}

void TFormLeftSlider::Build()
{
    ui::StyleClient(this, skin::kPanelBack);

    cxPageControlLeftSlider = ui::Make<QTabWidget>(this, "cxPageControlLeftSlider", rect());
    cxPageControlLeftSlider->setTabsClosable(true);
    cxPageControlLeftSlider->setFont(skin::Font(skin::kTextPixelSize));
    cxTabSheetSMS = new QWidget;
    cxTabSheetSMS->setObjectName(QStringLiteral("cxTabSheetSMS"));
    cxTabSheetIM = new QWidget;
    cxTabSheetIM->setObjectName(QStringLiteral("cxTabSheetIM"));
    const QSize icon(16, 16);
    cxPageControlLeftSlider->addTab(cxTabSheetSMS, QIcon(skin::ImageButtonPicture(icon, 1, skin::SmsGlyph())),
                                    QStringLiteral("SMS"));
    cxPageControlLeftSlider->addTab(
        cxTabSheetIM, QIcon(skin::ImageButtonPicture(icon, 1, skin::TextGlyph(QStringLiteral("IM")))),
        QStringLiteral("IM"));
    // The close button on a tab closes the panel, never the tab.
    connect(cxPageControlLeftSlider, &QTabWidget::tabCloseRequested, this, [this] { CloseByMainWindow(); });
    // Connected after both tabs are added, so adding them does not run it. EditIMInput is made
    // further down; nothing before that may switch to the IM tab.
    connect(cxPageControlLeftSlider, &QTabWidget::currentChanged, this, [this](int) {
        if (cxPageControlLeftSlider->currentWidget() == cxTabSheetIM)
            EditIMInput->setFocus();
    });

    // SMS tab.
    EditSMSTarget = ui::MakeEdit(cxTabSheetSMS, "EditSMSTarget", 0, QRect(4, 5, kTargetWidthWithPicker, 22));
    EditSMSTarget->setMaxLength(32767);
    btnSMSLists
        = ui::MakeImageButton(cxTabSheetSMS, "btnSMSLists", QRect(195, 5, 42, 22), skin::FavouritesGlyph());
    btnSMSLists->OnClick = [this] { btnSMSListsClick(); };
    MemoSMSContent = MakeMemo(cxTabSheetSMS, "MemoSMSContent", QRect(4, 31, 233, 76));
    SetMemoMaxLength(MemoSMSContent, 100);
    OnCtrlEnter(MemoSMSContent, [this] { btnSMSSendClick(); });
    btnSMSSend = ui::MakeToolbarButton(cxTabSheetSMS, "btnSMSSend", QRect(167, 111, 70, 22));
    btnSMSSend->OnClick = [this] { btnSMSSendClick(); };

    // IM tab.
    MemoIMDisplay = MakeMemo(cxTabSheetIM, "MemoIMDisplay", QRect(4, 5, 233, 76));
    MemoIMDisplay->setReadOnly(true);
    MemoIMDisplay->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    EditIMInput = ui::MakeEdit(cxTabSheetIM, "EditIMInput", kImInputMax, QRect(4, 85, 233, 22));
    connect(EditIMInput, &QLineEdit::returnPressed, this, [this] { btnIMSendClick(); });
    btnSMSFont = ui::MakeImageButton(cxTabSheetIM, "btnSMSFont", QRect(4, 111, 30, 22),
                                     skin::TextGlyph(QStringLiteral("A")));
    btnSMSFont->OnClick = [this] { btnSMSFontClick(); };
    btnIMSend = ui::MakeToolbarButton(cxTabSheetIM, "btnIMSend", QRect(167, 111, 70, 22));
    btnIMSend->OnClick = [this] { btnIMSendClick(); };
    ApplyLanguage();
}

TFormLeftSlider::~TFormLeftSlider()
{
    // The routine captures this and must not be called once the panel is gone.
    UnregisterCaptionRoutine(QStringLiteral("TFormLeftSlider"));
    delete TimerLeftSlider;
    if (FormLeftSlider == this)
        FormLeftSlider = nullptr;
}

void TFormLeftSlider::ApplyLanguage()
{
    EnsureBuilt();
    // Tab numbers follow the order of the addTab calls in Build.
    cxPageControlLeftSlider->setTabText(0, GetText("sms"));
    cxPageControlLeftSlider->setTabText(1, GetText("com_im"));
    btnSMSSend->SetCaption(GetText("com_send"));
    btnIMSend->SetCaption(GetText("com_send"));
    btnSMSLists->setToolTip(GetText("com_station_list"));
}

void TFormLeftSlider::AdaptToSystemType(int systemType)
{
    EnsureBuilt();
    const bool shortMessages = ShortMessageSystem(systemType);
    if (!shortMessages && systemType != 5 && systemType != 7)
        return;
    btnSMSLists->setVisible(!shortMessages);
    EditSMSTarget->resize(shortMessages ? kTargetWidthAlone : kTargetWidthWithPicker,
                          EditSMSTarget->height());
    // Lowering the limit also cuts what is already typed: a 100-character text loses its last 20
    // when it drops to 80.
    SetMemoMaxLength(MemoSMSContent, shortMessages ? 80 : 100);
}

QPoint TFormLeftSlider::AnchorPos() const
{
    if (FormDialbeamMain)
        return FormDialbeamMain->pos();
    return m_anchor;
}

void TFormLeftSlider::StartOpening()
{
    // Chosen so that the move below leaves the panel where it stands: at y = 178 the anchor is
    // 100, and 100 + 78 gives 178 again.
    if (!FormDialbeamMain)
        m_anchor = QPoint(pos().x(), pos().y() - kBelowMainTop);
    const QPoint a = AnchorPos();
    move(a.x(), a.y() + kBelowMainTop);
    Opened = false;
    SlideStep = 0;
    TimerLeftSlider->start();
    show();
    // Still behind the main window: it slides out from under it.
    if (FormDialbeamMain)
        FormDialbeamMain->raise();
}

void TFormLeftSlider::StartClosing()
{
    // Set even when the panel is still on its way out; the next tick then turns it back from
    // wherever it is.
    Opened = true;
    SlideStep = 0;
    TimerLeftSlider->start();
}

// Step n moves n pixels, so after n ticks the panel has gone n(n+1)/2. For the width of 259 that
// is 253 after 22 ticks and 276 on the 23rd, which ends the slide about 230 ms after it began.
void TFormLeftSlider::TimerLeftSliderTimer()
{
    EnsureBuilt();
    ++SlideStep;
    // Read anew on each tick, so the slide ends at the main window's present left edge even if
    // that has moved.
    const int mainLeft = AnchorPos().x();
    if (!Opened) {
        const int newLeft = x() - SlideStep;
        if (mainLeft - newLeft >= width()) {
            EndSlide();
            // Takes back the overshoot of the last step, 276 - 259 = 17 pixels in an undisturbed
            // slide.
            move(mainLeft - width(), y());
            Opened = true;
            SlideStep = 0;
            cxPageControlLeftSlider->show();
            cxPageControlLeftSlider->setCurrentIndex(cxPageControlLeftSlider->currentIndex());
        } else {
            move(newLeft, y());
        }
        update();
        return;
    }
    const int newLeft = x() + SlideStep;
    if (mainLeft > newLeft) {
        move(newLeft, y());
        return;
    }
    EndSlide();
    if (FormDialbeamMain)
        FormDialbeamMain->ShowLeftSliderOpenLook(false);
    // Without a main window the next StartOpening takes its anchor from this position, so the
    // panel has to be back at its starting place.
    move(mainLeft, y());
    Opened = false;
    hide();
    SlideStep = 0;
}

void TFormLeftSlider::EndSlide()
{
    if (FormDialbeamMain)
        FormDialbeamMain->RestoreTopmostAfterSlide();
    TimerLeftSlider->stop();
}

// With a main window the close goes through its button action, so the button's look and the panel
// stay in step.
void TFormLeftSlider::CloseByMainWindow()
{
    if (FormDialbeamMain)
        FormDialbeamMain->zwImageBtnLeftSliderClick();
    else if (isVisible())
        StartClosing();
}

void TFormLeftSlider::keyPressEvent(QKeyEvent* e)
{
    // Reached when the focused control leaves Escape unhandled and Qt passes the key up to the
    // panel.
    if (e->key() == Qt::Key_Escape) {
        CloseByMainWindow();
        e->accept();
        return;
    }
    QWidget::keyPressEvent(e);
}

void TFormLeftSlider::btnSMSSendClick()
{
    EnsureBuilt();
    const QString target = EditSMSTarget->text();
    const QString text = MemoSMSContent->toPlainText();
    // Only a target of exactly "*" means everyone; it is sent as an empty target with the flag
    // set. Anything else goes out as typed.
    if (target == QLatin1String("*"))
        SendTextMessage(QString(), text, true);
    else
        SendTextMessage(target, text, false);
}

void TFormLeftSlider::btnIMSendClick()
{
    EnsureBuilt();
    const QString text = EditIMInput->text();
    SendIMText(text);
    // The panel writes the user's own line itself, in the same "name : text" form that
    // ShowReceivedIM uses.
    MemoIMDisplay->appendPlainText(GetText("com_myself") + QStringLiteral(" : ") + text);
    EditIMInput->clear();
    EditIMInput->setFocus();
}

void TFormLeftSlider::btnSMSListsClick()
{
    if (TFormSMSLists* picker = CreateFormSMSLists()) {
        picker->show();
        picker->raise();
        picker->activateWindow();
    }
}

void TFormLeftSlider::btnSMSFontClick()
{
    EnsureBuilt();
    bool ok = false;
    const QFont f = QFontDialog::getFont(&ok, MemoIMDisplay->font(), this);
    // Cancelling the dialog leaves the font alone. The choice applies to the display, not to the
    // input line.
    if (ok)
        MemoIMDisplay->setFont(f);
}

void TFormLeftSlider::ShowReceivedIM(const QString& number, const QString& text)
{
    EnsureBuilt();
    QString found;
    QString shown = number;
    // The number stays as the caption unless the lookup succeeds with something other than the
    // translated word for an unknown caller.
    if (LookupCallerName(found, number, true) && found != GetText("com_unknown"))
        shown = found.trimmed();
    MemoIMDisplay->appendPlainText(shown + QStringLiteral(" : ") + text);
    if (!isVisible()) {
        if (FormDialbeamMain)
            FormDialbeamMain->OpenLeftSlider();
        else
            StartOpening();
    }
    // Done for a panel that was already open too: a change from the SMS tab also puts the focus
    // into EditIMInput.
    cxPageControlLeftSlider->setCurrentWidget(cxTabSheetIM);
}

TFormLeftSlider* CreateFormLeftSlider()
{
    InstallMessagingServices();
    if (!FormLeftSlider)
        FormLeftSlider = new TFormLeftSlider();
    return FormLeftSlider;
}
