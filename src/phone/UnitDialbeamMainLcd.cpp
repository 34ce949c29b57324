// The main window's LCD panel: the station label, the PBX's LCD lines and
// the call-key lamps this window shows, the idle view (date, clock or
// month calendar, schedule ticker) and the call view (the four LCD lines,
// the call animation), the message counters' places, the recording mark
// and the LCD action labels over their buttons.
#include "phone/UnitDialbeamMain.h"

#include "core/Udebug.h"
#include "core/UnitCommonProc.h"
#include "core/UnitGlobals.h"
#include "core/UnitLogin.h"
#include "phone/UnitProgramStart.h"
#include "phone/UnitScrollingText.h"
#include "ui/PhoneGlyphs.h"
#include "ui/WidgetFactory.h"
#include "ui/zwImageBtn.h"

#include <QDate>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QStackedWidget>
#include <QTime>
#include <QTimer>
#include <QTreeWidget>
#include <cmath>

// Builds the LCD panel's widgets at fixed places and switches them between an idle view and a call
// view. ShowLcdLines and ShowLampState take what the PBX reports: they note it in members first
// and touch widgets only once cxTabSheetAfterLogin exists, so they may run before the page does.
// The speaker lamp, together with the count of active calls, picks the view through
// ShowLcdIdleView. TempTimerTimer refreshes the clock digits, while TimerReadScheduleTimer watches
// for a new date. BuildCalendar stores that date in the gToday variables, from which
// BuildCalendarCells lays out the month.
int gTodayYear = 0;
int gTodayMonth = 0;
int gTodayDay = 0;

// ---------------------------------------------------------------------------
// Arithmetic of the clock and the calendar

std::array<int, 42> CalendarDays(int firstWeekday, int daysInMonth)
{
    // Zero marks a blank cell. A weekday outside 1 .. 7 therefore gives a wholly blank grid
    // instead of an index outside the array.
    std::array<int, 42> days{};
    if (firstWeekday < 1 || firstWeekday > 7)
        return days;
    // The grid is filled row by row, with weekday 1 in the first column. For a month of 30 days
    // with firstWeekday 4, day 1 lands at index 3 and day 30 at index 32. The test against 42
    // keeps the index inside the array even if daysInMonth is too large.
    for (int d = 1; d <= daysInMonth && firstWeekday - 1 + d - 1 < 42; ++d)
        days[firstWeekday - 1 + d - 1] = d;
    return days;
}

// The four digits come first, without a colon, because TempTimerTimer reads the text by position:
// characters 0 to 3 are the digits and character 5 is the A or P of the mark. 13:05 gives "1305",
// or "0105 PM" on the twelve-hour clock.
QString ClockText(const QTime& time, bool twelveHour)
{
    const int h = time.hour();
    const int m = time.minute();
    if (!twelveHour)
        return QString::asprintf("%02d%02d", h, m);
    // Hours 0 and 12 both leave remainder 0 and must read 12: 00:30 becomes "1230 AM" and 12:30
    // becomes "1230 PM".
    const int h12 = h % 12 == 0 ? 12 : h % 12;
    return QString::asprintf("%02d%02d %s", h12, m, h < 12 ? "AM" : "PM");
}

// ---------------------------------------------------------------------------
// Small controls of the panel

TAnimateCall::TAnimateCall(QWidget* parent) : QLabel(parent)
{
    m_timer = new QTimer(this);
    // With the 12 frames of Step, 80 ms a frame makes one turn of the animation last 960 ms.
    m_timer->setInterval(80);
    connect(m_timer, &QTimer::timeout, this, [this] { Step(); });
}

// Starts from the first frame, also when the animation is already running. Step is called directly
// so that the first picture is there at once and not only after the first 80 ms.
void TAnimateCall::Play()
{
    m_frame = 0;
    Step();
    m_timer->start();
}

// Only the timer stops; the last picture stays on the label, so a caller that wants it gone must
// hide the label as well.
void TAnimateCall::Stop()
{
    m_timer->stop();
}

bool TAnimateCall::Active() const
{
    return m_timer->isActive();
}

// Draws the current frame, then advances. The picture gets its phase as a fraction from 0 to
// 11/12; after frame 11 the count wraps to 0, so phase 1, which would equal the start, is not
// drawn.
void TAnimateCall::Step()
{
    constexpr int kFrames = 12;
    // The cast matters: dividing two integers here would give 0 for all twelve frames.
    setPixmap(skin::CallAnimationFrame(size(), double(m_frame) / kFrames));
    m_frame = (m_frame + 1) % kFrames;
}

// An unchanged value returns early, so frequent level reports cost no repaint. The value is kept
// as given, without a range check.
void TLevelBar::SetPosition(int value)
{
    if (value == m_position)
        return;
    m_position = value;
    update();
}

void TLevelBar::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    skin::PaintLevelBar(p, rect(), m_position, 9);
}

namespace {

// Anything but the exact text "TRUE", including a missing value that reads as empty, counts as
// off.
bool UseOutlook()
{
    return ReadSetting(QStringLiteral("USEOUTLOOK")) == QLatin1String("TRUE");
}

// Places in the LCD panel (276 x 137).
constexpr QRect kStationRect(8, 5, 122, 17);
constexpr QRect kRecordRect(133, 7, 12, 12);
constexpr int kCounterLeft = 150;
// A counter takes a 22 pixel button, a gap of 1 and an 18 pixel label, 41 in all, so a step of 42
// leaves one pixel between neighbours. The third one starts at 234 and ends at 274, inside the
// panel's 276.
constexpr int kCounterStep = 42;
constexpr QRect kDateRect(8, 28, 116, 16);
constexpr QRect kClockIconRect(128, 38, 16, 16);
constexpr QRect kCalIconRect(128, 58, 16, 16);
constexpr QRect kCalTimeRect(146, 34, 128, 74);
constexpr QRect kScheduleRect(6, 92, 139, 13);
constexpr int kInfoTop = 26;
constexpr int kInfoStep = 18;
constexpr QRect kAnimateRect(236, 30, 34, 34);
constexpr int kActionTop = 110;
constexpr QSize kActionSize(63, 22);
// Seven columns of 17 and six rows of 12 make 119 x 72, which fits the 128 x 74 of kCalTimeRect
// with the small margins BuildCalendarCells adds. Larger cells need a larger rectangle.
constexpr int kCellWidth = 17;
constexpr int kCellHeight = 12;

} // namespace

// ---------------------------------------------------------------------------
// Building the panel

void TFormDialbeamMain::BuildLcdPanel(QWidget* lcd)
{
    using skin::Ground;
    // The children are placed by absolute coordinates and no layout manager moves them, so a
    // changed rectangle must be checked by hand against its neighbours, including those of the
    // other view.
    LabelMyNumber = ui::MakeLabel(lcd, "LabelMyNumber", QString(), kStationRect);
    skin::StyleTextLabel(LabelMyNumber, skin::kStationNumberInk, skin::Font(skin::kCaptionPixelSize, true));

    // The On and Off labels stay hidden and serve as stores for the two pictures; ImageRecord is
    // the visible mark and starts with the Off one.
    ImageRecOn
        = ui::MakeImage(lcd, "ImageRecOn", skin::RecordMarkPicture(kRecordRect.size(), true), kRecordRect);
    ImageRecOff
        = ui::MakeImage(lcd, "ImageRecOff", skin::RecordMarkPicture(kRecordRect.size(), false), kRecordRect);
    ImageRecOn->hide();
    ImageRecOff->hide();
    ImageRecord = ui::MakeImage(lcd, "ImageRecord", ImageRecOff->pixmap(), kRecordRect);

    // The three counters: a button, its "On" twin, the count beside them.
    struct Counter {
        // Pointers to the window's own member pointers let one loop create the widgets and still
        // fill the named members that the other methods use.
        TzwImageBtn** plain;
        TzwImageBtn** on;
        QLabel** label;
        const char* plainName;
        const char* onName;
        const char* labelName;
        skin::GlyphPainter glyph;
        void (TFormDialbeamMain::*click)();
    };
    const Counter counters[3] = {
        {&btnVoiceMailNum, &btnVoiceMailNumOn, &LabelVoiceMailNum, "btnVoiceMailNum", "btnVoiceMailNumOn",
         "LabelVoiceMailNum", skin::VoiceMailGlyph(), &TFormDialbeamMain::btnVoiceMailNumClick},
        {&btnSMSNum, &btnSMSNumOn, &LabelSMSNum, "btnSMSNum", "btnSMSNumOn", "LabelSMSNum", skin::SmsGlyph(),
         &TFormDialbeamMain::btnSMSNumClick},
        {&btnMissCallNum, &btnMissCallNumOn, &LabelMissCallNum, "btnMissCallNum", "btnMissCallNumOn",
         "LabelMissCallNum", skin::MissedCallGlyph(), &TFormDialbeamMain::btnMissCallNumClick},
    };
    for (int i = 0; i < 3; ++i) {
        const Counter& c = counters[i];
        const QRect r(kCounterLeft + i * kCounterStep, 4, 22, 18);
        *c.plain = ui::MakeImageButton(lcd, c.plainName, r, c.glyph, Ground::TitleBar);
        *c.on = ui::MakeImageButton(lcd, c.onName, r, skin::LitGlyph(c.glyph), Ground::TitleBar);
        (*c.on)->hide();
        *c.label = ui::MakeLabel(lcd, c.labelName, QStringLiteral("00"), QRect(r.right() + 2, 4, 18, 18));
        skin::StyleTextLabel(*c.label, skin::kCounterNoneInk, skin::Font(skin::kTextPixelSize));
        (*c.label)->setCursor(Qt::PointingHandCursor);
        // The member pointer is copied out because the lambdas outlive this function, while the
        // counters table and the reference c do not.
        const auto click = c.click;
        // Both twins get the same handler, so a click works whichever of them is showing.
        for (TzwImageBtn* b : {*c.plain, *c.on})
            connect(b, &TzwImageBtn::clicked, this, [this, click] { (this->*click)(); });
    }

    LabelDateDisplay = ui::MakeLabel(lcd, "LabelDateDisplay", QString(), kDateRect);
    skin::StyleTextLabel(LabelDateDisplay, skin::kLcdPanelInkDim, skin::Font(skin::kTextPixelSize, true));

    ImageBtnClock = ui::MakeImage(lcd, "ImageBtnClock",
                                  skin::ImageButtonPicture(kClockIconRect.size(), zwLookNormal,
                                                           skin::ClockIconGlyph(), Ground::TitleBar),
                                  kClockIconRect);
    ImageBtnCal = ui::MakeImage(lcd, "ImageBtnCal",
                                skin::ImageButtonPicture(kCalIconRect.size(), zwLookNormal,
                                                         skin::CalendarIconGlyph(), Ground::TitleBar),
                                kCalIconRect);
    for (QLabel* icon : {ImageBtnClock, ImageBtnCal}) {
        // These are picture labels, which have no clicked signal. The event filter lets the window
        // see their mouse presses, which LcdPanelFilter then handles.
        icon->setCursor(Qt::PointingHandCursor);
        icon->installEventFilter(this);
    }

    cxPageControlCalTime = ui::Make<QStackedWidget>(lcd, "cxPageControlCalTime", kCalTimeRect);
    cxTabSheetTime = new QWidget(cxPageControlCalTime);
    cxTabSheetTime->setObjectName("cxTabSheetTime");
    cxTabSheetCal = new QWidget(cxPageControlCalTime);
    cxTabSheetCal->setObjectName("cxTabSheetCal");
    cxPageControlCalTime->addWidget(cxTabSheetTime);
    cxPageControlCalTime->addWidget(cxTabSheetCal);

    // The clock: four segment digits, a colon and the AM/PM mark; each
    // digit keeps the one it shows in its Tag (10: none yet).
    const QSize digit = skin::kClockDigitSize;
    const int top = 16;
    int x = 6;
    // The lambda captures x by reference and moves it on after placing a digit, so the order of
    // the calls below is the order on screen.
    auto makeDigit = [&](const char* name) {
        QLabel* l
            = ui::MakeImage(cxTabSheetTime, name, skin::ClockDigitPicture(-1), QRect(QPoint(x, top), digit));
        l->setScaledContents(false);
        // 10 is no digit, so the first run of TempTimerTimer finds a difference in all four places
        // and loads real pictures.
        l->setProperty("Tag", 10);
        x += digit.width() + 2;
        return l;
    };
    ImageClockHour1 = makeDigit("ImageClockHour1");
    ImageClockHour2 = makeDigit("ImageClockHour2");
    ImageClockColon = ui::MakeImage(cxTabSheetTime, "ImageClockColon", skin::ClockColonPicture(),
                                    QRect(QPoint(x, top), QSize(6, digit.height())));
    x += 8;
    ImageClockMin1 = makeDigit("ImageClockMin1");
    ImageClockMin2 = makeDigit("ImageClockMin2");
    const QRect mer(QPoint(x + 1, top + digit.height() - skin::kClockMeridiemSize.height()),
                    skin::kClockMeridiemSize);
    // Like the recording pictures, ImageAM and ImagePM are hidden stores; ImageAMPM is the one
    // that is shown.
    ImageAM = ui::MakeImage(cxTabSheetTime, "ImageAM", skin::ClockMeridiemPicture(true), mer);
    ImagePM = ui::MakeImage(cxTabSheetTime, "ImagePM", skin::ClockMeridiemPicture(false), mer);
    ImageAM->hide();
    ImagePM->hide();
    ImageAMPM = ui::MakeImage(cxTabSheetTime, "ImageAMPM", ImageAM->pixmap(), mer);
    // 0 is neither 1 (AM) nor 2 (PM), so the first twelve-hour tick sets the picture.
    ImageAMPM->setProperty("Tag", 0);
    ImageAMPM->hide();

    scrollSchedule = ui::Make<TALScrollingText>(lcd, "scrollSchedule", kScheduleRect);
    scrollSchedule->SetSpeed(40);
    scrollSchedule->SetBackgroundColor(skin::kLcdPanelBack);
    scrollSchedule->SetEdgeFadeWidth(10);
    scrollSchedule->SetTextDirection(tdRightToLeft);
    {
        QPalette pal = scrollSchedule->palette();
        pal.setColor(QPalette::WindowText, skin::kLcdPanelInk);
        scrollSchedule->setPalette(pal);
        scrollSchedule->setFont(skin::Font(11));
    }
    scrollSchedule->SetText(QString());
    // The ticker starts hidden; ShowLcdIdleView brings it up when USEOUTLOOK is on.
    scrollSchedule->SetVisible(false);
    scrollSchedule->Loaded();

    // The call view.
    QLabel** infos[4] = {&LabelLCDInfo0, &LabelLCDInfo1, &LabelLCDInfo2, &LabelLCDInfo3};
    const char* infoNames[4] = {"LabelLCDInfo0", "LabelLCDInfo1", "LabelLCDInfo2", "LabelLCDInfo3"};
    for (int i = 0; i < 4; ++i) {
        // The lower two lines are indented to leave room for their arrows at x 7 .. 16. The width
        // shrinks with the indent, so all four lines end at 228, short of the animation at 236.
        const int indent = i < 2 ? 8 : 20;
        *infos[i] = ui::MakeLabel(lcd, infoNames[i], QString(),
                                  QRect(indent, kInfoTop + i * kInfoStep, 228 - indent, 17));
        if (i < 2)
            skin::StyleTextLabel(*infos[i], skin::kLcdPanelInk, skin::LcdFont(12, true));
        else
            skin::StyleTextLabel(*infos[i], skin::kLcdPanelInkDim, skin::Font(skin::kTextPixelSize, true));
        (*infos[i])->hide();
    }
    const QPixmap arrow = skin::ImageButtonPicture(QSize(10, 10), zwLookNormal, skin::TransferGlyph(),
                                                   skin::Ground::TitleBar);
    ImageLCD2Arrow
        = ui::MakeImage(lcd, "ImageLCD2Arrow", arrow, QRect(7, kInfoTop + 2 * kInfoStep + 3, 10, 10));
    ImageLCD3Arrow
        = ui::MakeImage(lcd, "ImageLCD3Arrow", arrow, QRect(7, kInfoTop + 3 * kInfoStep + 3, 10, 10));
    ImageLCD2Arrow->hide();
    ImageLCD3Arrow->hide();
    AnimateCall = ui::Make<TAnimateCall>(lcd, "AnimateCall", kAnimateRect);
    AnimateCall->hide();
    ImageCallConnected = ui::MakeImage(lcd, "ImageCallConnected",
                                       skin::CallConnectedPicture(kAnimateRect.size()), kAnimateRect);
    ImageCallConnected->hide();

    // The action labels lie over their buttons, which give their look.
    struct Action {
        TzwImageBtn** button;
        QLabel** label;
        const char* buttonName;
        const char* labelName;
        const char* design;
        int tag;
    };
    const Action actions[4] = {
        {&btnMainLogOut, &cxLabelLogOut, "btnMainLogOut", "cxLabelLogOut", "Log out", 1},
        {&btnMainRecord, &cxLabelRecord, "btnMainRecord", "cxLabelRecord", "Record", 2},
        {&btnMainVideo, &cxLabelVideo, "btnMainVideo", "cxLabelVideo", "Video", 3},
        {&btnMainSharing, &cxLabelSharing, "btnMainSharing", "cxLabelSharing", "Sharing", 4},
    };
    for (int i = 0; i < 4; ++i) {
        const Action& a = actions[i];
        // A step of 67 leaves 4 pixels between buttons 63 wide; the fourth starts at 207 and ends
        // at 270.
        const QRect r(QPoint(6 + i * 67, kActionTop), kActionSize);
        *a.button = ui::MakeImageButton(lcd, a.buttonName, r, {});
        *a.label = ui::MakeLabel(lcd, a.labelName, QString::fromLatin1(a.design), r);
        (*a.label)->setAlignment(Qt::AlignCenter);
        (*a.label)->setFont(skin::Font(skin::kTextPixelSize, true));
        (*a.label)->setProperty("Tag", a.tag);
        (*a.label)->setCursor(Qt::PointingHandCursor);
        (*a.label)->raise();
    }

    // If BuildCalendar noted the date before this panel existed, the cells are made here.
    // Otherwise the year is still 0, this call makes none, and BuildCalendar does it later.
    BuildCalendarCells();
}

// ---------------------------------------------------------------------------
// The PBX's lines and lamps

void TFormDialbeamMain::ShowLcdLines(const QString& line1, const QString& line2)
{
    // The untrimmed lines are kept as well as shown, because the idle view clears the labels and
    // ShowLcdIdleView needs these copies to restore them. They also hold lines that arrive before
    // the page is built.
    m_lcdLines[0] = line1;
    m_lcdLines[1] = line2;
    if (!cxTabSheetAfterLogin)
        return;
    LabelLCDInfo0->setText(TrimBlanksAndControls(line1));
    LabelLCDInfo1->setText(TrimBlanksAndControls(line2));
}

void TFormDialbeamMain::ShowLampState(int lamp, bool lit)
{
    switch (lamp) {
    case 27:
        // The lamp is noted before the page test, so its state is not lost while there are no
        // buttons. The tests below use isHidden, which tells the button's own flag; isVisible
        // would also be false while the window itself is hidden.
        m_confLampLit = lit;
        if (!cxTabSheetAfterLogin)
            return;
        // Only a change of the conference lamp swaps the pair.
        if (!lit && btnConf->isHidden())
            ShowPair(btnConf, btnConfOn, false);
        else if (lit && !btnConf->isHidden())
            ShowPair(btnConf, btnConfOn, true);
        return;
    case 36:
        m_speakerLampLit = lit;
        if (!cxTabSheetAfterLogin)
            return;
        // The view changes only when it differs from the one wanted. A lamp reported lit again
        // during a call does not restart the animation, and one that goes dark while another call
        // remains leaves the call view up.
        ShowPair(btnAnswer1, btnHangup, lit);
        // The speaker lamp lit is a call that is up: the LCD panel shows the
        // PBX's lines; dark with no call left, the idle view comes back.
        if (lit && m_lcdIdle)
            ShowLcdIdleView(false);
        else if (!lit && !m_lcdIdle && ActiveCallCount() == 0)
            ShowLcdIdleView(true);
        return;
    case 37:
        m_holdLampLit = lit;
        if (cxTabSheetAfterLogin)
            ShowPair(btnHold, BtnHoldOn, lit);
        return;
    default:
        return;
    }
}

// Switches the whole panel between its two views. The flag is set even without a page, while the
// widgets are left alone. There is no test for a repeated request: asking for the idle view again
// empties the call list again, so callers check first, as ShowLampState does.
void TFormDialbeamMain::ShowLcdIdleView(bool idle)
{
    m_lcdIdle = idle;
    if (!cxTabSheetAfterLogin)
        return;
    QWidget* idleParts[]
        = {LabelMyNumber, ImageBtnCal, ImageBtnClock, cxPageControlCalTime, LabelDateDisplay};
    QLabel* infos[] = {LabelLCDInfo0, LabelLCDInfo1, LabelLCDInfo2, LabelLCDInfo3};
    if (!idle) {
        AddTrace(QStringLiteral("DP_LCDinIdleStats = false"));
        // The idle view emptied the lines: the PBX's last ones come back.
        LabelLCDInfo0->setText(TrimBlanksAndControls(m_lcdLines[0]));
        LabelLCDInfo1->setText(TrimBlanksAndControls(m_lcdLines[1]));
        AnimateCall->show();
        AnimateCall->Play();
        for (QWidget* w : idleParts)
            w->hide();
        scrollSchedule->SetVisible(false);
        for (QLabel* l : infos)
            l->show();
        ImageLCD2Arrow->show();
        ImageLCD3Arrow->show();
        return;
    }
    ListViewCallList->clear();
    ImageCallConnected->hide();
    AnimateCall->hide();
    // Hiding the label does not stop its timer, which would go on drawing unseen frames.
    AnimateCall->Stop();
    for (QWidget* w : idleParts)
        w->show();
    if (UseOutlook())
        scrollSchedule->SetVisible(true);
    for (QLabel* l : infos) {
        l->hide();
        l->clear();
    }
    ImageLCD2Arrow->hide();
    ImageLCD3Arrow->hide();
    zwImageBtnListBookClick();
}

// ---------------------------------------------------------------------------
// The clock

void TFormDialbeamMain::TempTimerTimer()
{
    // The clock labels exist only with the page, and cxTabSheetAfterLoginShow calls this directly,
    // so the digits are right as soon as the page shows.
    if (gClosing.load() || !cxTabSheetAfterLogin)
        return;
    // The setting is taken over on each run, so a switch between 12 and 24 hours shows at the next
    // tick.
    Clock12Hour = gUse12HourClock;
    const QString text = ClockText(QTime::currentTime(), Clock12Hour);
    QLabel* digits[4] = {ImageClockHour1, ImageClockHour2, ImageClockMin1, ImageClockMin2};
    for (int i = 0; i < 4; ++i) {
        const int d = text.at(i).digitValue();
        // Only a digit that changed loads its picture and repaints.
        if (digits[i]->property("Tag").toInt() != d) {
            digits[i]->setProperty("Tag", d);
            digits[i]->setPixmap(skin::ClockDigitPicture(d));
        }
    }
    if (!Clock12Hour) {
        // The Tag stays as it is, in step with the picture, so a return to the twelve-hour clock
        // reloads the mark only if the half of the day has changed.
        ImageAMPM->hide();
        return;
    }
    ImageAMPM->show();
    // At 13:05 the text is "0105 PM"; character 5 is P, so the state is 2.
    const int state = text.size() > 5 && text.at(5) == QLatin1Char('A') ? 1 : 2;
    if (ImageAMPM->property("Tag").toInt() != state) {
        ImageAMPM->setProperty("Tag", state);
        ImageAMPM->setPixmap((state == 1 ? ImageAM : ImagePM)->pixmap());
    }
}

void TFormDialbeamMain::ImageBtnClockMouseDown()
{
    // The choice is stored at once, and ShowClockOrCalendarPage reads it back when the page is
    // next shown.
    WriteOption("TIME_CAL", QStringLiteral("TIME"));
    ClockShown = true;
    cxPageControlCalTime->setCurrentWidget(cxTabSheetTime);
}

void TFormDialbeamMain::ImageBtnCalMouseDown()
{
    WriteOption("TIME_CAL", QStringLiteral("CAL"));
    ClockShown = false;
    cxPageControlCalTime->setCurrentWidget(cxTabSheetCal);
}

void TFormDialbeamMain::ShowClockOrCalendarPage()
{
    const QString choice = ReadOption("TIME_CAL");
    if (choice == QLatin1String("CAL")) {
        ClockShown = false;
        cxPageControlCalTime->setCurrentWidget(cxTabSheetCal);
        return;
    }
    // A missing or unknown choice falls back to the clock and is written out, so the option holds
    // a valid value from then on.
    if (choice != QLatin1String("TIME"))
        WriteOption("TIME_CAL", QStringLiteral("TIME"));
    ClockShown = true;
    cxPageControlCalTime->setCurrentWidget(cxTabSheetTime);
}

// ---------------------------------------------------------------------------
// The month calendar

void TFormDialbeamMain::BuildCalendar()
{
    // The timer is stopped during the rebuild and started at the end, so its next run comes a full
    // interval after this one.
    TimerReadSchedule->stop();
    // The date is read once; separate readings for year, month and day could fall on both sides of
    // midnight and mix two dates.
    const QDate today = QDate::currentDate();
    gTodayYear = today.year();
    gTodayMonth = today.month();
    gTodayDay = today.day();
    // Without the page the date is still noted, and BuildLcdPanel draws the cells from it later.
    if (cxTabSheetAfterLogin) {
        LabelDateDisplay->setText(QLocale::system().toString(today, QLocale::ShortFormat));
        BuildCalendarCells();
    }
    TimerReadSchedule->start();
}

void TFormDialbeamMain::BuildCalendarCells()
{
    // qDeleteAll frees the cells but leaves their pointers in the list, so the list must be
    // cleared too; LcdPanelFilter searches it. The cells are deleted at once, not through
    // deleteLater, so this must not run inside an event handler of one of them.
    qDeleteAll(CalendarCells);
    CalendarCells.clear();
    // Year 0 means that BuildCalendar has not yet noted a date.
    if (gTodayYear == 0)
        return;
    const QDate first(gTodayYear, gTodayMonth, 1);
    // Qt counts Monday 1 .. Sunday 7; the grid starts with Sunday.
    const int firstWeekday = first.dayOfWeek() % 7 + 1;
    // For a month that starts on a Wednesday, dayOfWeek is 3 and firstWeekday 4, so day 1 goes to
    // cell 4: column 3, row 0. A Sunday start gives 7 % 7 + 1 = 1, the first column.
    const std::array<int, 42> days = CalendarDays(firstWeekday, first.daysInMonth());
    const QFont font = skin::Font(9, true);
    for (int i = 1; i <= 42; ++i) {
        auto* cell = new TCalLabel(cxTabSheetCal);
        cell->setObjectName(QStringLiteral("CalendarCell%1").arg(i));
        // DayIndex is the place in the grid, 1 .. 42, while the Tag below holds the day of the
        // month, 0 for a blank cell.
        cell->DayIndex = i;
        const int col = (i - 1) % 7;
        const int row = (i - 1) / 7;
        cell->setGeometry(3 + col * kCellWidth, 1 + row * kCellHeight, kCellWidth, kCellHeight);
        cell->setAlignment(Qt::AlignCenter);
        cell->setFont(font);
        const int day = days[i - 1];
        cell->setText(day ? QString::number(day) : QString());
        cell->setProperty("Tag", day);
        QColor ink = skin::kCalendarDayInk;
        if (col == 0)
            ink = skin::kCalendarSundayInk;
        else if (col == 6)
            ink = skin::kCalendarSaturdayInk;
        QPalette pal = cell->palette();
        // Comparing the day alone is enough, as the grid holds just the current month and blank
        // cells are 0. Today's ink replaces the weekend colour chosen above.
        if (day == gTodayDay) {
            ink = skin::kCalendarTodayInk;
            pal.setColor(QPalette::Window, skin::kCalendarTodayBack);
            // Without this a label does not paint its Window colour, and today's background would
            // not show.
            cell->setAutoFillBackground(true);
        }
        pal.setColor(QPalette::WindowText, ink);
        cell->setPalette(pal);
        cell->installEventFilter(this);
        // Children added to a parent that is already visible stay hidden until shown, which is the
        // case when the month is rebuilt on an open page.
        cell->show();
        CalendarCells.append(cell);
    }
}

void TFormDialbeamMain::TimerReadScheduleTimer()
{
    // The timer is stopped while the handler works; when the program is closing it is left
    // stopped.
    TimerReadSchedule->stop();
    if (gClosing.load())
        return;
    const QDate today = QDate::currentDate();
    if (today.year() != gTodayYear || today.month() != gTodayMonth || today.day() != gTodayDay) {
        AddTrace(QStringLiteral("The date changed: ") + today.toString(Qt::ISODate));
        // The rebuild must come before the schedule is loaded: it updates the year and month
        // passed on below and replaces the old cells.
        BuildCalendar();
        LoadOutlookSchedule(gTodayYear, gTodayMonth);
        return; // BuildCalendar started the timer again
    }
    TimerReadSchedule->start();
}

// Returning true consumes the event, false lets it go on to the widget. The two icons react to a
// left press only, whereas a calendar cell's events of any type go to CalendarCellEvent, whose
// answer is passed back.
bool TFormDialbeamMain::LcdPanelFilter(QObject* watched, QEvent* e)
{
    if (!cxTabSheetAfterLogin)
        return false;
    if (e->type() == QEvent::MouseButtonPress && static_cast<QMouseEvent*>(e)->button() == Qt::LeftButton) {
        if (watched == ImageBtnClock) {
            ImageBtnClockMouseDown();
            return true;
        }
        if (watched == ImageBtnCal) {
            ImageBtnCalMouseDown();
            return true;
        }
    }
    auto* cell = dynamic_cast<TCalLabel*>(watched);
    // The type alone is not enough: the label must also be one of the cells now in the grid.
    if (!cell || !CalendarCells.contains(cell))
        return false;
    return CalendarCellEvent(cell, e);
}

// ---------------------------------------------------------------------------
// The telephone page's showing

void TFormDialbeamMain::cxTabSheetAfterLoginShow()
{
    // Loading clears the list and reads the file again, so doing it at later shows would drop
    // favourites changed but not yet saved.
    if (FirstAfterLoginShow) {
        LoadSaveFavorites(true);
        zwImageBtnListBookClick();
        FirstAfterLoginShow = false;
    }
    ShowClockOrCalendarPage();
    TempTimerTimer();
    cxTabSheetAfterLogin->setFocus();
}
