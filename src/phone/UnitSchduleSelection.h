// The calendar's day pop-up and what goes with the day cells: the list of
// a day's appointments shown at the mouse on a right click (a pop-up that
// closes when it loses the focus; a double click opens one in the
// appointment window), the cells' hints, a new appointment from a double
// click, and the calendar folder's item events. A new item is added to the
// cells at once; changes and removals switch the reload delay on (a change
// while it runs does not restart it), and its tick reloads the month once.
#pragma once
#include "platform/PimStore.h"

#include <QDate>
#include <QList>
#include <QTime>
#include <QWidget>
#include <memory>

class QListWidget;
class QTimer;
class TCalLabel;

// One appointment of a day cell.
struct TSchedulInfo {
    // "[dd] hh:nn ~ [dd] hh:nn -> subject"
    QString Line;
    QString EntryID;
    vplat::PimAppointment Item;
    QString Collection; // the calendar folder's EntryID
};

// A cell's appointments (and their lines) sorted by line.
void SortSchedule(TCalLabel* cell);
// The display line of an appointment.
QString ScheduleLine(const vplat::IcsOccurrence& a);
// A new appointment's start for a double click at now on day: hh:30 when
// the minute is 30 or less, else the next full hour (into the next day
// after 23:30).
QDateTime NewAppointmentStart(const QDate& day, const QTime& now);

class TFormSchduleSelection : public QWidget {
    Q_OBJECT
public:
    explicit TFormSchduleSelection(QWidget* parent = nullptr);
    ~TFormSchduleSelection() override;

    QWidget* Panel1 = nullptr;
    QListWidget* ListBoxSchedule = nullptr;
    vplat::PimWatcher* ItemsDefaultSchedule = nullptr;
    QTimer* TimerChangeDelay = nullptr; // 10000 ms, off at start

    void ShowToolTip(TCalLabel* cell);
    // The day's list at the pop-up's place (moved there by the cell); an
    // empty day shows nothing.
    void ShowAfterMove(TCalLabel* cell);
    // The appointment window on a new appointment of that day.
    void CreateNewAppointment(int day, int month, int year);
    void ListBoxScheduleDblClick();
    // The watcher follows collection from now on.
    void WatchCalendar(const vplat::PimCollection& collection);

    void ItemsDefaultScheduleItemAdd(const QString& entryId);
    void ItemsDefaultScheduleItemChange();
    void TimerChangeDelayTimer();

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    // The entries the list box shows (they outlive a reload meanwhile).
    QList<std::shared_ptr<const TSchedulInfo>> m_shown;
};

extern TFormSchduleSelection* FormSchduleSelection;
QWidget* CreateFormSchduleSelection();
