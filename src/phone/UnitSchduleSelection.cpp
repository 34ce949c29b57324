/*
 * Shows a day's appointments in a pop-up list and keeps the calendar display in step with its
 * folder. A day cell's Schedule list is the source: ShowToolTip turns it into a hint, while
 * ShowAfterMove fills the list box from it and keeps a copy in m_shown, where a double click finds
 * the entry to open. In the other direction, the watcher's signals lead to the main window,
 * directly for a new item and through TimerChangeDelay for changes and removals. The hint, the
 * handling of added and changed items and the delayed reload depend on OutlookOn, which is asked
 * anew each time.
 */
#include "phone/UnitSchduleSelection.h"

#include "contacts/UnitOutlookClass.h"
#include "core/Udebug.h"
#include "core/UnitCommonProc.h"
#include "core/UnitGlobals.h"
#include "phone/UnitAppointment.h"
#include "phone/UnitDialbeamMain.h"

#include <QFontMetrics>
#include <QListWidget>
#include <QPainter>
#include <QTimer>

TFormSchduleSelection* FormSchduleSelection = nullptr;

namespace {
// Used for both the row height and the window height in ShowAfterMove; the two must agree, as the
// list has no scroll bars.
constexpr int kItemHeight = 13;
constexpr int kChangeDelayMs = 10000;
const QColor kListBack(0xFF, 0xF7, 0xDD);
// Item data role that holds the address of the entry behind a list row.
constexpr int kInfoRole = Qt::UserRole + 1;

bool OutlookOn()
{
    return gUseOutlook == 1;
}

} // namespace

// Sorts indexes first, then rebuilds both lists from them, so Schedule and Entries stay parallel.
// Lines "[05] 14:00 ..." and "[05] 09:30 ..." give the order 1, 0. Equal lines keep their earlier
// order because the sort is stable.
void SortSchedule(TCalLabel* cell)
{
    std::vector<int> order(size_t(cell->Schedule.size()));
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = int(i);
    std::stable_sort(order.begin(), order.end(),
                     [cell](int a, int b) { return cell->Schedule[a]->Line < cell->Schedule[b]->Line; });
    QList<std::shared_ptr<const TSchedulInfo>> sorted;
    QStringList lines;
    for (int i : order) {
        sorted << cell->Schedule[i];
        lines << cell->Schedule[i]->Line;
    }
    cell->Schedule = sorted;
    cell->Entries = lines;
}
// An hour on the 5th reads "[05] 09:00 ~ [05] 10:00 -> Subject". The zero-padded 24-hour form
// matters: lines are sorted as text, and "9:00" would land after "10:00".
QString ScheduleLine(const vplat::IcsOccurrence& a)
{
    const QString format = QStringLiteral("[dd] hh:mm");
    return a.start.toString(format) + QStringLiteral(" ~ ") + a.end.toString(format) + QStringLiteral(" -> ")
        + a.subject;
}

QDateTime NewAppointmentStart(const QDate& day, const QTime& now)
{
    const QDateTime hour(day, QTime(now.hour(), 0));
    // At 14:10 or 14:30 this gives 14:30, at 14:31 it gives 15:00. Adding seconds to a full date
    // and time carries the day along: 23:45 gives 00:00 of the next day.
    return now.minute() <= 30 ? hour.addSecs(30 * 60) : hour.addSecs(60 * 60);
}

TFormSchduleSelection::TFormSchduleSelection(QWidget* parent)
    : QWidget(parent, Qt::Popup | Qt::FramelessWindowHint)
{
    setObjectName("FormSchduleSelection");
    Panel1 = new QWidget(this);
    Panel1->setObjectName("Panel1");
    ListBoxSchedule = new QListWidget(Panel1);
    ListBoxSchedule->setObjectName("ListBoxSchedule");
    ListBoxSchedule->setFrameShape(QFrame::NoFrame);
    // The list orders rows by their text itself, so a row number need not match the index in
    // Schedule; each row therefore carries its own key.
    ListBoxSchedule->setSortingEnabled(true);
    ListBoxSchedule->setUniformItemSizes(true);
    ListBoxSchedule->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    ListBoxSchedule->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    QPalette pal = ListBoxSchedule->palette();
    pal.setColor(QPalette::Base, kListBack);
    ListBoxSchedule->setPalette(pal);
    QFont f = font();
    f.setPixelSize(11);
    setFont(f);
    ListBoxSchedule->setFont(f);
    connect(ListBoxSchedule, &QListWidget::itemDoubleClicked, this, [this] { ListBoxScheduleDblClick(); });
    ItemsDefaultSchedule = new vplat::PimWatcher(this);
    connect(ItemsDefaultSchedule, &vplat::PimWatcher::ItemAdd, this,
            [this](const QString& id) { ItemsDefaultScheduleItemAdd(id); });
    connect(ItemsDefaultSchedule, &vplat::PimWatcher::ItemChange, this,
            [this] { ItemsDefaultScheduleItemChange(); });
    // A removal takes the same path as a change, since both are served by a reload of the month.
    connect(ItemsDefaultSchedule, &vplat::PimWatcher::ItemRemove, this,
            [this] { ItemsDefaultScheduleItemChange(); });
    TimerChangeDelay = new QTimer(this);
    TimerChangeDelay->setObjectName("TimerChangeDelay");
    TimerChangeDelay->setInterval(kChangeDelayMs);
    // Repeats until TimerChangeDelayTimer stops it, so a tick that finds Outlook use off leaves
    // the reload pending for a later tick.
    TimerChangeDelay->setSingleShot(false);
    connect(TimerChangeDelay, &QTimer::timeout, this, [this] { TimerChangeDelayTimer(); });
}

TFormSchduleSelection::~TFormSchduleSelection()
{
    if (FormSchduleSelection == this)
        FormSchduleSelection = nullptr;
}

void TFormSchduleSelection::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    // The list box lies one pixel inside the window on each side, so what remains of this black is
    // a thin frame.
    p.fillRect(rect(), Qt::black);
}

void TFormSchduleSelection::ShowToolTip(TCalLabel* cell)
{
    if (isVisible())
        close();
    if (!OutlookOn()) {
        cell->setToolTip(QString());
        return;
    }
    if (cell->Schedule.isEmpty())
        return;
    // Must come before the join, because it also rebuilds Entries from Schedule.
    SortSchedule(cell);
    cell->setToolTip(cell->Entries.join(QLatin1Char('\n')));
}

void TFormSchduleSelection::ShowAfterMove(TCalLabel* cell)
{
    ListBoxSchedule->clear();
    if (cell->Schedule.isEmpty())
        return;
    const QFontMetrics fm(ListBoxSchedule->font());
    int widest = 0;
    for (const std::shared_ptr<const TSchedulInfo>& info : cell->Schedule) {
        widest = std::max(widest, fm.horizontalAdvance(info->Line));
        auto* item = new QListWidgetItem(info->Line);
        item->setSizeHint(QSize(0, kItemHeight));
        // The address serves only as a key to compare; it is not followed.
        item->setData(kInfoRole, QVariant::fromValue(static_cast<const void*>(info.get())));
        ListBoxSchedule->addItem(item);
    }
    // Sharing ownership keeps the entries alive while the pop-up is open, even if a reload
    // replaces the cell's list. It also keeps their addresses from being reused, which the lookup
    // on a double click relies on.
    m_shown = cell->Schedule;
    // Three entries with a widest line of 150 pixels give a window of 158 x 41, and a list of 156
    // x 39, exactly three rows of 13.
    const int w = widest + 8;
    const int h = kItemHeight * int(cell->Schedule.size()) + 2;
    resize(w, h);
    Panel1->setGeometry(0, 0, w, h);
    ListBoxSchedule->setGeometry(1, 1, w - 2, h - 2);
    show();
}

void TFormSchduleSelection::ListBoxScheduleDblClick()
{
    const QListWidgetItem* item = ListBoxSchedule->currentItem();
    if (!item)
        return;
    const void* key = item->data(kInfoRole).value<const void*>();
    for (const std::shared_ptr<const TSchedulInfo>& info : m_shown)
        if (info.get() == key) {
            CreateFormAppointment()->OpenExisting(info->Collection, info->Item);
            break;
        }
    close();
}

void TFormSchduleSelection::CreateNewAppointment(int day, int month, int year)
{
    const QDate date(year, month, day);
    // A day the month does not have, such as 31 February, opens nothing.
    if (!date.isValid())
        return;
    QString calendar = ReadSetting(QStringLiteral("DEFAULT_SCHMFID"));
    // When the stored calendar is not found, the default one takes its place; without that either,
    // no window opens.
    if (!FindOutlookFolder(calendar)) {
        const std::optional<vplat::PimFolder> f = GetOutlookDefaultFolder(kOutlookFolderCalendar);
        if (!f)
            return;
        calendar = f->entryId;
    }
    const QDateTime start = NewAppointmentStart(date, QTime::currentTime());
    CreateFormAppointment()->OpenNew(calendar, start, start.addSecs(30 * 60));
}

void TFormSchduleSelection::WatchCalendar(const vplat::PimCollection& collection)
{
    ItemsDefaultSchedule->Watch(collection);
}

void TFormSchduleSelection::ItemsDefaultScheduleItemAdd(const QString& entryId)
{
    if (!OutlookOn() || !FormDialbeamMain)
        return;
    // The item goes in first, so that the text for today is built with it.
    FormDialbeamMain->AddScheduleItem(entryId);
    FormDialbeamMain->BuildTodayScheduleText();
}

void TFormSchduleSelection::ItemsDefaultScheduleItemChange()
{
    // Starting a running timer would begin its wait anew, and a steady flow of changes could then
    // put off the reload without end.
    if (OutlookOn() && !TimerChangeDelay->isActive())
        TimerChangeDelay->start();
}

void TFormSchduleSelection::TimerChangeDelayTimer()
{
    if (!OutlookOn())
        return;
    // Stopped before loading, so that a change reported during the load can start a new wait.
    TimerChangeDelay->stop();
    if (FormDialbeamMain)
        FormDialbeamMain->LoadOutlookSchedule(gTodayYear, gTodayMonth);
}

// Creates the pop-up on first use and hands out the same one afterwards. The destructor clears the
// pointer, so a call after that creates a new one.
QWidget* CreateFormSchduleSelection()
{
    // Owned by the main window when there is one, so it goes with it.
    if (!FormSchduleSelection)
        FormSchduleSelection = new TFormSchduleSelection(FormDialbeamMain);
    return FormSchduleSelection;
}
