// The month calendar's appointments from the calendar folder: the cells of
// their days (bold, with the day's lines), the ticker with today's, and
// the cells' mouse handlers that open the day pop-up and the appointment
// window. A load reads the folder without letting other events run, so it
// never re-enters; a load asked while one runs (a message box's loop) runs
// once after it.
#include "contacts/UnitImportExport.h"
#include "contacts/UnitOutlookClass.h"
#include "core/Udebug.h"
#include "core/UnitCommonProc.h"
#include "core/UnitGlobals.h"
#include "core/UnitLanguage.h"
#include "phone/UnitDialbeamMain.h"
#include "phone/UnitSchduleSelection.h"
#include "phone/UnitScrollingText.h"

#include <QMouseEvent>
#include <QTimer>

namespace {

// Six weeks of seven days. It caps how far a multi-day appointment may run on and which Tag a
// double-click accepts.
constexpr int kCells = 42;

// The calendar folder to read: "DEFAULT_SCHMFID", else the default
// calendar (then written there).
std::optional<vplat::PimFolder> ScheduleFolder()
{
    // The stored id counts only if it still leads to a folder of appointments. Otherwise the
    // default calendar is taken and its id stored, so the next call finds it directly. With
    // neither, the result is empty and callers must test it.
    const QString id = ReadSetting(QStringLiteral("DEFAULT_SCHMFID"));
    if (!id.isEmpty())
        if (std::optional<vplat::PimFolder> f = FindOutlookFolder(id);
            f && f->defaultItemType == vplat::PimItemType::Appointment)
            return f;
    std::optional<vplat::PimFolder> f = GetOutlookDefaultFolder(kOutlookFolderCalendar);
    if (f)
        WriteSetting(QStringLiteral("DEFAULT_SCHMFID"), f->entryId);
    return f;
}

void MakeBold(TCalLabel* cell, bool bold)
{
    // Setting a font makes the label lay out and paint again, so a cell that already has the right
    // weight is left alone.
    QFont f = cell->font();
    if (f.bold() != bold) {
        f.setBold(bold);
        cell->setFont(f);
    }
}

} // namespace

void TFormDialbeamMain::LoadOutlookSchedule(int year, int month)
{
    if (m_scheduleLoading) {
        // The year and month asked for are not kept: the later run reads gTodayYear and
        // gTodayMonth.
        m_scheduleAgain = true;
        return;
    }
    m_scheduleLoading = true;
    ++ScheduleLoads;
    // Emptied before the setting is looked at, so the ticker also goes blank when USEOUTLOOK is
    // not TRUE. The cells keep their content in that case.
    scrollSchedule->SetText(QString());
    if (ReadSetting(QStringLiteral("USEOUTLOOK")) != QLatin1String("TRUE")) {
        m_scheduleLoading = false;
        return;
    }
    const std::optional<vplat::PimFolder> folder = ScheduleFolder();
    if (!folder) {
        ShowMsg(GetText(QStringLiteral("error_outlook_schedule_null")), QString(), 2);
    } else {
        const vplat::PimCollection calendar(*folder);
        // The form must exist before it is handed the calendar to watch.
        CreateFormSchduleSelection();
        FormSchduleSelection->WatchCalendar(calendar);
        const TOutlookFilter window = BuildOutlookFilter(
            TOutlookFilter::MonthWindow, QString::asprintf("%4d", year), QString::asprintf("%2d", month));
        // AddScheduleToCells only appends, so without this sweep a second load would list each
        // appointment twice.
        for (TCalLabel* cell : CalendarCells) {
            MakeBold(cell, false);
            cell->Schedule.clear();
            cell->Entries.clear();
            cell->setToolTip(QString());
        }
        // With an invalid window the cells stay empty, and the ticker below then reports no
        // schedule.
        if (window.from.isValid())
            for (const vplat::PimAppointment& a : calendar.Appointments(window.from, window.to))
                if (window.Matches(a))
                    AddScheduleToCells(a, calendar.EntryID());
        BuildTodayScheduleText();
    }
    m_scheduleLoading = false;
    if (m_scheduleAgain) {
        m_scheduleAgain = false;
        // The zero timer fires from the event loop, after this call has returned. With this window
        // as its context, it is dropped if the window goes first.
        QTimer::singleShot(0, this, [this] { LoadOutlookSchedule(gTodayYear, gTodayMonth); });
    }
}

void TFormDialbeamMain::AddScheduleToCells(const vplat::PimAppointment& a, const QString& collection)
{
    // One record is shared by the cells an appointment covers; it lives until the last of them
    // clears its list.
    auto info = std::make_shared<TSchedulInfo>();
    info->Line = ScheduleLine(a);
    info->EntryID = a.entryId;
    info->Item = a;
    info->Collection = collection;
    // An end at midnight closes the day before (an all-day event is one
    // day, not two).
    QDateTime last = a.end;
    // From the 5th 00:00 to the 6th 00:00, the end becomes the 5th 23:59:59.999 and the span 0.
    // The first test leaves an appointment of no length at midnight as it is.
    if (last > a.start && last.time() == QTime(0, 0))
        last = last.addMSecs(-1);
    const int span = std::max(0, last.date().day() - a.start.date().day());
    const int startDay = a.start.date().day();
    for (int c = 0; c < CalendarCells.size(); ++c) {
        if (CalendarCells[c]->property("Tag").toInt() != startDay)
            continue;
        // Following cells stand for following days: from the 5th to the 7th the span is 2 and
        // three cells are filled. Both bounds stop a long one at the end of the grid.
        for (int k = 0; k <= span && c + k < kCells && c + k < CalendarCells.size(); ++k) {
            TCalLabel* cell = CalendarCells[c + k];
            cell->Schedule << info;
            cell->Entries << info->Line;
            MakeBold(cell, true);
        }
        break;
    }
}

void TFormDialbeamMain::AddScheduleItem(const QString& entryId)
{
    const std::optional<vplat::PimFolder> folder = ScheduleFolder();
    if (!folder)
        return;
    const vplat::PimCollection calendar(*folder);
    const TOutlookFilter window = BuildOutlookFilter(TOutlookFilter::MonthWindow, QString::number(gTodayYear),
                                                     QString::number(gTodayMonth));
    // An id from another folder is ignored. The cells are not cleared here, so an item already
    // shown must not be passed again.
    if (!window.from.isValid() || !calendar.IsItemOf(entryId))
        return;
    for (const vplat::PimAppointment& a : calendar.ItemAppointments(entryId, window.from, window.to))
        if (window.Matches(a))
            AddScheduleToCells(a, calendar.EntryID());
}

void TFormDialbeamMain::BuildTodayScheduleText()
{
    const QString today = QString::number(QDate::currentDate().day());
    const QString none = GetText(QStringLiteral("sch_no_schedule_today"));
    QString text;
    for (TCalLabel* cell : CalendarCells) {
        if (cell->text() != today)
            continue;
        if (cell->Schedule.isEmpty()) {
            scrollSchedule->SetText(none);
            return;
        }
        // Sorted before reading, because the ticker takes the lines in the order of the cell's
        // list.
        SortSchedule(cell);
        // Characters 0 to 10 of the line are kept, 11 to 26 skipped, and at most 255 taken from 27
        // on.
        for (const std::shared_ptr<const TSchedulInfo>& info : cell->Schedule)
            text += QStringLiteral(">> ") + info->Line.left(11) + TrimmedText(info->Line.mid(27, 255))
                + QStringLiteral("    ");
        break;
    }
    // Also covers the case where no cell carries today's number.
    if (text.trimmed().isEmpty())
        text = none;
    scrollSchedule->SetText(text);
}

bool TFormDialbeamMain::CalendarCellEvent(TCalLabel* cell, QEvent* e)
{
    const int tag = cell->property("Tag").toInt();
    CreateFormSchduleSelection();
    switch (e->type()) {
    case QEvent::Enter:
        FormSchduleSelection->ShowToolTip(cell);
        return false;
    case QEvent::MouseButtonDblClick:
        // The Tag is passed on as the day of the month.
        if (ReadSetting(QStringLiteral("USEOUTLOOK")) == QLatin1String("TRUE") && tag >= 1 && tag <= kCells)
            FormSchduleSelection->CreateNewAppointment(tag, gTodayMonth, gTodayYear);
        return true;
    case QEvent::MouseButtonRelease: {
        const auto* me = static_cast<QMouseEvent*>(e);
        if (me->button() == Qt::RightButton && gUseOutlook == 1) {
            FormSchduleSelection->move(me->globalPosition().toPoint());
            FormSchduleSelection->ShowAfterMove(cell);
        }
        // Releases of the other buttons are answered with true as well, though they open nothing.
        return true;
    }
    default:
        return false;
    }
}
