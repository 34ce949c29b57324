// Appointments in iCalendar items (RFC 5545) through libical, as the
// calendar shows them: in local time, recurrences expanded over a window.
//
// How to use it
//   - An item is the text of one ".ics" file of a calendar folder: one
//     VCALENDAR whose components all carry one UID (a series with its
//     overrides, told apart by RECURRENCE-ID). IcsItem::Parse reads it;
//     anything else (several calendars, several UIDs, no UID, more than
//     kIcsMaxItemBytes, a NUL byte) is refused with an error text and a
//     trace line. An item without VEVENT (a task) parses and has no
//     occurrences.
//   - Times are read in the zone the item names: its own VTIMEZONE first,
//     else the system's zone data by name (an IANA name, libical's prefixed
//     form or a Windows zone name), else the time counts as floating. UTC
//     and floating times are read as such. Every time handed out is a local
//     QDateTime; an all-day date starts at 00:00 local time.
//   - Occurrences(from, to) lists the occurrences that overlap [from, to):
//     RRULE, RDATE and EXDATE expanded, each override in place of the
//     instance it replaces, cancelled overrides left out, sorted by start.
//     The work is bounded: at most kIcsMaxOccurrences results and
//     kIcsMaxRuleSteps steps of each rule per call (a rule cut short is
//     traced).
//   - Update changes the subject, start and end of one occurrence (of the
//     single event, or of one instance of a series, which becomes an
//     override) and keeps every other property; ToBytes writes the item.
//     An item that libical could only read in part (a malformed property)
//     is not updated, so nothing of it is lost.
//   - NewAppointmentItem makes the item of a new appointment (UTC times).
//   - libical is opened with the first Parse or NewAppointmentItem, not
//     with the program. Without it Parse refuses every item (the reason
//     is the error text) and NewAppointmentItem gives an empty text.
//
// Threads: libical's time-zone cache is shared by the process: use these
// from one thread (the UI thread). No function throws.
#pragma once
#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <memory>
#include <vector>

namespace vplat {

constexpr qsizetype kIcsMaxItemBytes = 4 * 1024 * 1024;
constexpr int kIcsMaxOccurrences = 1000;
constexpr int kIcsMaxRuleSteps = 100000;

struct IcsOccurrence {
    QDateTime start; // local time
    QDateTime end;   // local time, not before start
    QString subject; // SUMMARY as plain text
    bool allDay = false;
    // The series instance this occurrence stands for (its original start);
    // invalid for an event that does not recur.
    QDateTime recurrenceId;
};

class IcsItem {
public:
    IcsItem();
    ~IcsItem();
    IcsItem(IcsItem&&) noexcept;
    IcsItem& operator=(IcsItem&&) noexcept;
    IcsItem(const IcsItem&) = delete;
    IcsItem& operator=(const IcsItem&) = delete;

    // Reads one item; on failure out is left empty and error says why.
    static bool Parse(const QByteArray& text, IcsItem& out, QString* error = nullptr);

    bool IsValid() const;
    QString Uid() const;
    // True when the item has a series (RRULE or RDATE) or overrides.
    bool IsRecurring() const;

    std::vector<IcsOccurrence> Occurrences(const QDateTime& from, const QDateTime& to) const;

    // recurrenceId as an occurrence gave it (invalid: the event itself, or
    // the series as a whole). Start and end are local times; an all-day
    // event stays all-day when both fall on 00:00. False with error when
    // the occurrence is unknown, end is before start, or the item cannot be
    // written back whole.
    bool Update(const QDateTime& recurrenceId, const QString& subject, const QDateTime& start,
                const QDateTime& end, QString* error = nullptr);

    QByteArray ToBytes() const;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

// A fresh UID for a new item (a random UUID without braces).
QString NewIcsUid();

// The item of one new appointment: VERSION, PRODID, and a VEVENT with UID,
// DTSTAMP, DTSTART and DTEND (in UTC) and SUMMARY.
QByteArray NewAppointmentItem(const QString& uid, const QString& subject, const QDateTime& start,
                              const QDateTime& end);

} // namespace vplat
