/*
 * Reads one iCalendar item with libical, lists its occurrences inside a time window, edits one
 * event or one instance of a series, and writes the item back. An item begins in Parse, which
 * opens the library, checks the text and hands the component tree to Impl; the other methods work
 * on that tree through borrowed raw pointers. Times pass from a libical property to a Stamp (wall
 * clock plus zone) and by ToLocal to a local QDateTime, which is the form in which instances,
 * exclusions and overrides are compared; InFrameOf goes the other way. Occurrences gathers the
 * overrides first and then has Expand add the plain instances they do not replace. Update takes
 * the recurrenceId that Occurrences gave out, and NewAppointmentItem builds fresh text without an
 * IcsItem. The Ical() table may be used only after IcalLibrary().Get() has succeeded.
 */
#include "platform/ICalendar.h"

#include "platform/SharedLibrary.h"
#include "platform/Trace.h"

#include <QTimeZone>
#include <QUuid>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <libical/ical.h>
#include <mutex>
#include <optional>
#include <set>

namespace vplat {
namespace {

// libical is opened with the first calendar item: linked, it would load
// with the program although the calendar is read only when it is shown.
// Its header gives the types; every call goes through this table.
struct IcalLib {
    // The types are taken from the header's declarations, so a call with wrong arguments fails to
    // compile. A new entry here also needs its own Take in FillIcal, or its pointer is not filled.
    decltype(&icalcomponent_add_component) componentAddComponent;
    decltype(&icalcomponent_add_property) componentAddProperty;
    decltype(&icalcomponent_as_ical_string_r) componentAsIcalStringR;
    decltype(&icalcomponent_free) componentFree;
    decltype(&icalcomponent_get_first_component) componentGetFirstComponent;
    decltype(&icalcomponent_get_first_property) componentGetFirstProperty;
    decltype(&icalcomponent_get_next_component) componentGetNextComponent;
    decltype(&icalcomponent_get_next_property) componentGetNextProperty;
    decltype(&icalcomponent_get_status) componentGetStatus;
    decltype(&icalcomponent_get_timezone) componentGetTimezone;
    decltype(&icalcomponent_get_uid) componentGetUid;
    decltype(&icalcomponent_isa) componentIsa;
    decltype(&icalcomponent_new_clone) componentNewClone;
    decltype(&icalcomponent_remove_property) componentRemoveProperty;
    decltype(&icalcomponent_vanew) componentVanew;
    decltype(&icaldurationtype_as_int) durationtypeAsInt;
    decltype(&icaldurationtype_is_bad_duration) durationtypeIsBadDuration;
    decltype(&icalerror_set_errors_are_fatal) errorSetErrorsAreFatal;
    decltype(&icalmemory_free_buffer) memoryFreeBuffer;
    decltype(&icalparameter_get_tzid) parameterGetTzid;
    decltype(&icalparameter_new_clone) parameterNewClone;
    decltype(&icalparser_parse_string) parserParseString;
    decltype(&icalperiodtype_is_null_period) periodtypeIsNullPeriod;
    decltype(&icalproperty_add_parameter) propertyAddParameter;
    decltype(&icalproperty_free) propertyFree;
    decltype(&icalproperty_get_duration) propertyGetDuration;
    decltype(&icalproperty_get_first_parameter) propertyGetFirstParameter;
    decltype(&icalproperty_get_rdate) propertyGetRdate;
    decltype(&icalproperty_get_rrule) propertyGetRrule;
    decltype(&icalproperty_get_sequence) propertyGetSequence;
    decltype(&icalproperty_get_summary) propertyGetSummary;
    decltype(&icalproperty_get_value) propertyGetValue;
    decltype(&icalproperty_new) propertyNew;
    decltype(&icalproperty_new_dtend) propertyNewDtend;
    decltype(&icalproperty_new_dtstamp) propertyNewDtstamp;
    decltype(&icalproperty_new_dtstart) propertyNewDtstart;
    decltype(&icalproperty_new_lastmodified) propertyNewLastmodified;
    decltype(&icalproperty_new_prodid) propertyNewProdid;
    decltype(&icalproperty_new_sequence) propertyNewSequence;
    decltype(&icalproperty_new_summary) propertyNewSummary;
    decltype(&icalproperty_new_uid) propertyNewUid;
    decltype(&icalproperty_new_version) propertyNewVersion;
    decltype(&icalproperty_set_value) propertySetValue;
    decltype(&icalrecur_iterator_free) recurIteratorFree;
    decltype(&icalrecur_iterator_new) recurIteratorNew;
    decltype(&icalrecur_iterator_next) recurIteratorNext;
    decltype(&icalrecur_iterator_set_start) recurIteratorSetStart;
    decltype(&icalrecurrencetype_day_position) recurrencetypeDayPosition;
    decltype(&icalrecurrencetype_month_month) recurrencetypeMonthMonth;
    decltype(&icaltime_adjust) timeAdjust;
    decltype(&icaltime_as_timet_with_zone) timeAsTimetWithZone;
    decltype(&icaltime_compare) timeCompare;
    decltype(&icaltime_from_timet_with_zone) timeFromTimetWithZone;
    decltype(&icaltime_is_null_time) timeIsNullTime;
    decltype(&icaltime_is_utc) timeIsUtc;
    decltype(&icaltime_is_valid_time) timeIsValidTime;
    decltype(&icaltime_null_date) timeNullDate;
    decltype(&icaltime_null_time) timeNullTime;
    decltype(&icaltimezone_get_builtin_timezone) timezoneGetBuiltinTimezone;
    decltype(&icaltimezone_get_utc_timezone) timezoneGetUtcTimezone;
    decltype(&icalvalue_get_date) valueGetDate;
    decltype(&icalvalue_get_datetime) valueGetDatetime;
    decltype(&icalvalue_isa) valueIsa;
    decltype(&icalvalue_new_date) valueNewDate;
    decltype(&icalvalue_new_datetime) valueNewDatetime;
};

bool FillIcal(LibraryFile& f, IcalLib& t)
{
    // The chain stops at the first Take that returns false and the whole fill then fails, so a
    // table is not reported as good with some of its functions missing.
    return f.Take(t.componentAddComponent, "icalcomponent_add_component")
        && f.Take(t.componentAddProperty, "icalcomponent_add_property")
        && f.Take(t.componentAsIcalStringR, "icalcomponent_as_ical_string_r")
        && f.Take(t.componentFree, "icalcomponent_free")
        && f.Take(t.componentGetFirstComponent, "icalcomponent_get_first_component")
        && f.Take(t.componentGetFirstProperty, "icalcomponent_get_first_property")
        && f.Take(t.componentGetNextComponent, "icalcomponent_get_next_component")
        && f.Take(t.componentGetNextProperty, "icalcomponent_get_next_property")
        && f.Take(t.componentGetStatus, "icalcomponent_get_status")
        && f.Take(t.componentGetTimezone, "icalcomponent_get_timezone")
        && f.Take(t.componentGetUid, "icalcomponent_get_uid") && f.Take(t.componentIsa, "icalcomponent_isa")
        && f.Take(t.componentNewClone, "icalcomponent_new_clone")
        && f.Take(t.componentRemoveProperty, "icalcomponent_remove_property")
        && f.Take(t.componentVanew, "icalcomponent_vanew")
        && f.Take(t.durationtypeAsInt, "icaldurationtype_as_int")
        && f.Take(t.durationtypeIsBadDuration, "icaldurationtype_is_bad_duration")
        && f.Take(t.errorSetErrorsAreFatal, "icalerror_set_errors_are_fatal")
        && f.Take(t.memoryFreeBuffer, "icalmemory_free_buffer")
        && f.Take(t.parameterGetTzid, "icalparameter_get_tzid")
        && f.Take(t.parameterNewClone, "icalparameter_new_clone")
        && f.Take(t.parserParseString, "icalparser_parse_string")
        && f.Take(t.periodtypeIsNullPeriod, "icalperiodtype_is_null_period")
        && f.Take(t.propertyAddParameter, "icalproperty_add_parameter")
        && f.Take(t.propertyFree, "icalproperty_free")
        && f.Take(t.propertyGetDuration, "icalproperty_get_duration")
        && f.Take(t.propertyGetFirstParameter, "icalproperty_get_first_parameter")
        && f.Take(t.propertyGetRdate, "icalproperty_get_rdate")
        && f.Take(t.propertyGetRrule, "icalproperty_get_rrule")
        && f.Take(t.propertyGetSequence, "icalproperty_get_sequence")
        && f.Take(t.propertyGetSummary, "icalproperty_get_summary")
        && f.Take(t.propertyGetValue, "icalproperty_get_value") && f.Take(t.propertyNew, "icalproperty_new")
        && f.Take(t.propertyNewDtend, "icalproperty_new_dtend")
        && f.Take(t.propertyNewDtstamp, "icalproperty_new_dtstamp")
        && f.Take(t.propertyNewDtstart, "icalproperty_new_dtstart")
        && f.Take(t.propertyNewLastmodified, "icalproperty_new_lastmodified")
        && f.Take(t.propertyNewProdid, "icalproperty_new_prodid")
        && f.Take(t.propertyNewSequence, "icalproperty_new_sequence")
        && f.Take(t.propertyNewSummary, "icalproperty_new_summary")
        && f.Take(t.propertyNewUid, "icalproperty_new_uid")
        && f.Take(t.propertyNewVersion, "icalproperty_new_version")
        && f.Take(t.propertySetValue, "icalproperty_set_value")
        && f.Take(t.recurIteratorFree, "icalrecur_iterator_free")
        && f.Take(t.recurIteratorNew, "icalrecur_iterator_new")
        && f.Take(t.recurIteratorNext, "icalrecur_iterator_next")
        && f.Take(t.recurIteratorSetStart, "icalrecur_iterator_set_start")
        && f.Take(t.recurrencetypeDayPosition, "icalrecurrencetype_day_position")
        && f.Take(t.recurrencetypeMonthMonth, "icalrecurrencetype_month_month")
        && f.Take(t.timeAdjust, "icaltime_adjust")
        && f.Take(t.timeAsTimetWithZone, "icaltime_as_timet_with_zone")
        && f.Take(t.timeCompare, "icaltime_compare")
        && f.Take(t.timeFromTimetWithZone, "icaltime_from_timet_with_zone")
        && f.Take(t.timeIsNullTime, "icaltime_is_null_time") && f.Take(t.timeIsUtc, "icaltime_is_utc")
        && f.Take(t.timeIsValidTime, "icaltime_is_valid_time") && f.Take(t.timeNullDate, "icaltime_null_date")
        && f.Take(t.timeNullTime, "icaltime_null_time")
        && f.Take(t.timezoneGetBuiltinTimezone, "icaltimezone_get_builtin_timezone")
        && f.Take(t.timezoneGetUtcTimezone, "icaltimezone_get_utc_timezone")
        && f.Take(t.valueGetDate, "icalvalue_get_date")
        && f.Take(t.valueGetDatetime, "icalvalue_get_datetime") && f.Take(t.valueIsa, "icalvalue_isa")
        && f.Take(t.valueNewDate, "icalvalue_new_date")
        && f.Take(t.valueNewDatetime, "icalvalue_new_datetime");
}

SharedLibrary<IcalLib>& IcalLibrary()
{
    // Allocated once and not deleted, so an item destroyed late in the program's exit can still
    // reach componentFree through it.
    static auto* lib = new SharedLibrary<IcalLib>("libical.so.3", "ICalendar: libical", FillIcal);
    return *lib;
}

// Past Parse and NewAppointmentItem, which check it: the library that
// made the item is open.
const IcalLib& Ical()
{
    // Dereferenced without a check: a new entry point that can run before any item exists must
    // call IcalLibrary().Get() and test it first.
    return *IcalLibrary().Opened();
}

// Must come after a successful IcalLibrary().Get(), because the lambda already calls through the
// table, and before the first parse.
void InitLibical()
{
    static std::once_flag once;
    // A malformed value must come back as an error, never abort the program.
    std::call_once(once, [] { Ical().errorSetErrorsAreFatal(0); });
}

// Freeing a component frees its properties and subcomponents too, so this is for roots only.
// unique_ptr skips the deleter for null, so an empty ComponentPtr does not touch the library.
struct ComponentDeleter {
    void operator()(icalcomponent* c) const { Ical().componentFree(c); }
};
using ComponentPtr = std::unique_ptr<icalcomponent, ComponentDeleter>;

// Lets Expand leave its rule loop by any break without leaking the iterator.
struct IteratorDeleter {
    void operator()(icalrecur_iterator* i) const { Ical().recurIteratorFree(i); }
};

// The bytes as libical wrote them (not through QString: bytes of the item
// that are not UTF-8 stay as they were).
QByteArray TakeIcalString(char* s)
{
    // The string comes from libical's _r call, which gives the buffer to the caller. It is copied
    // first and then released with libical's own free function; null gives an empty array.
    QByteArray out(s ? s : "");
    Ical().memoryFreeBuffer(s);
    return out;
}

// Zone names reach libical's zone loader, which opens files by name: only
// names the system's zone data knows get there.
icaltimezone* SystemZone(const QByteArray& name)
{
    // The empty test also covers a Windows name that Qt does not know, since that lookup returns
    // an empty id.
    if (name.isEmpty() || !QTimeZone::isTimeZoneIdAvailable(name))
        return nullptr;
    return Ical().timezoneGetBuiltinTimezone(name.constData());
}

// Tries the most specific source first: the VTIMEZONE the item carries, then the name as a system
// zone, then as a Windows zone name ("W. Europe Standard Time" gives Europe/Berlin), then the
// tails of a prefixed name. Null when nothing fits; StampOf then leaves the time without a zone
// and ToLocal reads it as floating.
icaltimezone* FindZone(icalcomponent* root, const char* tzid)
{
    if (!tzid || !*tzid)
        return nullptr;
    // The item's own definition wins over a system zone of the same name, as its rules are the
    // ones the times were written with.
    if (icaltimezone* z = Ical().componentGetTimezone(root, tzid))
        return z;
    const QByteArray name(tzid);
    if (icaltimezone* z = SystemZone(name))
        return z;
    if (icaltimezone* z = SystemZone(QTimeZone::windowsIdToDefaultIanaId(name)))
        return z;
    // Prefixed forms ("/freeassociation.sourceforge.net/Europe/Berlin",
    // "/mozilla.org/20050126_1/America/New_York"): the zone name they end in.
    if (name.startsWith('/'))
        for (qsizetype at = name.indexOf('/', 1); at > 0; at = name.indexOf('/', at + 1))
            if (icaltimezone* z = SystemZone(name.mid(at + 1)))
                return z;
    // For "/mozilla.org/20050126_1/America/New_York" the loop above tries
    // "20050126_1/America/New_York" and then "America/New_York", which is a known zone.
    return nullptr;
}

// A time as the item states it: the wall-clock value and the zone it is
// read in (null: UTC when the value says so, else floating).
struct Stamp {
    // Starts as the null time, so a Stamp that was not filled is not Valid().
    icaltimetype t = Ical().timeNullTime();
    icaltimezone* zone = nullptr;
    bool Valid() const { return !Ical().timeIsNullTime(t) && Ical().timeIsValidTime(t); }
};

// Reads a date or date-time property into a Stamp. A missing property, a missing value or a value
// of another kind gives an invalid Stamp, not an error; Expand relies on this to tell an RDATE
// that holds a period from a plain one.
Stamp StampOf(icalcomponent* root, icalproperty* p)
{
    Stamp s;
    if (!p)
        return s;
    icalvalue* v = Ical().propertyGetValue(p);
    if (!v)
        return s;
    const icalvalue_kind kind = Ical().valueIsa(v);
    if (kind == ICAL_DATETIME_VALUE)
        s.t = Ical().valueGetDatetime(v);
    else if (kind == ICAL_DATE_VALUE)
        s.t = Ical().valueGetDate(v);
    else
        return s;
    // A UTC value carries its zone in itself and a date has none, so TZID is not looked at for
    // either.
    if (Ical().timeIsUtc(s.t) || s.t.is_date)
        return s;
    // The zone is kept in Stamp::zone alone. The value itself stays a bare wall clock, the same
    // form InFrameOf returns, so values of one series can be compared and stepped alike.
    s.t.zone = nullptr;
    if (icalparameter* tz = Ical().propertyGetFirstParameter(p, ICAL_TZID_PARAMETER))
        s.zone = FindZone(root, Ical().parameterGetTzid(tz));
    return s;
}

// Keeps far-off or garbled years out of the date arithmetic; both bounds are included. ToLocal
// returns an invalid time outside them, which callers treat as an unreadable value or as the end
// of a series.
bool SaneYear(int y)
{
    return y >= 1800 && y <= 2600;
}

// The local date-time of a wall-clock value; invalid when it cannot be one.
QDateTime ToLocal(icaltimetype t, icaltimezone* zone)
{
    if (!SaneYear(t.year))
        return {};
    const QDate date(t.year, t.month, t.day);
    if (!date.isValid())
        return {};
    // An all-day value means the same calendar day wherever it is read, so it becomes local
    // midnight without any zone conversion.
    if (t.is_date)
        return QDateTime(date, QTime(0, 0));
    // A leap second (second 60) is legal in iCalendar but not in QTime, so it is read as 59.
    const QTime time(t.hour, t.minute, std::clamp(t.second, 0, 59));
    if (!time.isValid())
        return {};
    if (Ical().timeIsUtc(t))
        return QDateTime(date, time, QTimeZone::utc()).toLocalTime();
    if (zone) {
        // The zone argument alone decides how the wall clock is read. The result is seconds since
        // the epoch, which QDateTime then shows in local time.
        t.zone = nullptr;
        return QDateTime::fromSecsSinceEpoch(Ical().timeAsTimetWithZone(t, zone));
    }
    // A floating time: the same clock reading in the local zone, whichever zone that is.
    return QDateTime(date, time);
}

QDateTime ToLocal(const Stamp& s)
{
    // Checks the value first, so a null or impossible time does not reach the conversion.
    return s.Valid() ? ToLocal(s.t, s.zone) : QDateTime();
}

// The wall-clock value of a local date-time in the frame of a series'
// DTSTART (same zone, date or date-time), for iterator starts and new
// RECURRENCE-IDs.
icaltimetype InFrameOf(const Stamp& frame, const QDateTime& local)
{
    // The time of day is dropped: in a series of dates only the calendar day identifies an
    // instance.
    if (frame.t.is_date) {
        const QDate d = local.date();
        icaltimetype t = Ical().timeNullDate();
        t.year = d.year();
        t.month = d.month();
        t.day = d.day();
        return t;
    }
    if (Ical().timeIsUtc(frame.t))
        return Ical().timeFromTimetWithZone(local.toSecsSinceEpoch(), 0, Ical().timezoneGetUtcTimezone());
    // Converts to the clock of the series' zone. With a frame in America/New_York, 15:00 in Berlin
    // in winter becomes 09:00. The zone pointer is cleared again to match what StampOf produces.
    if (frame.zone) {
        icaltimetype t = Ical().timeFromTimetWithZone(local.toSecsSinceEpoch(), 0, frame.zone);
        t.zone = nullptr;
        return t;
    }
    // A floating frame takes the local clock reading digit by digit.
    icaltimetype t = Ical().timeNullTime();
    const QDate d = local.date();
    const QTime h = local.time();
    t.year = d.year();
    t.month = d.month();
    t.day = d.day();
    t.hour = h.hour();
    t.minute = h.minute();
    t.second = h.second();
    return t;
}

// How long each instance of an event lasts: whole days for dates and
// day-only durations (kept across clock changes), else seconds.
struct Length {
    bool days = false;
    int64_t count = 0;
};

// DTEND is used before DURATION. An end that cannot be read, or a negative or bad duration, gives
// length zero, so the event still shows at its start.
Length LengthOf(icalcomponent* root, icalcomponent* ev, const Stamp& start)
{
    Length len;
    if (icalproperty* pe = Ical().componentGetFirstProperty(ev, ICAL_DTEND_PROPERTY)) {
        const Stamp end = StampOf(root, pe);
        const QDateTime a = ToLocal(start), b = ToLocal(end);
        if (!end.Valid() || !a.isValid() || !b.isValid())
            return len;
        // For dates the end is the day after the last one: DTSTART 20240301 with DTEND 20240303
        // counts 2 days. An end before the start is cut to 0. If either side has a time, the
        // length is kept in seconds.
        if (start.t.is_date && end.t.is_date) {
            len.days = true;
            len.count = std::max<int64_t>(0, a.date().daysTo(b.date()));
        } else {
            len.count = std::max<int64_t>(0, a.secsTo(b));
        }
        return len;
    }
    if (icalproperty* pd = Ical().componentGetFirstProperty(ev, ICAL_DURATION_PROPERTY)) {
        const icaldurationtype d = Ical().propertyGetDuration(pd);
        if (d.is_neg || Ical().durationtypeIsBadDuration(d))
            return len;
        // P1W2D has no time part and counts 9 days, while PT24H has hours and counts 86400
        // seconds. Across a clock change the first ends at the same clock time, the second exactly
        // 24 hours later.
        if (d.hours == 0 && d.minutes == 0 && d.seconds == 0) {
            len.days = true;
            len.count = int64_t(d.weeks) * 7 + d.days;
        } else {
            len.count = Ical().durationtypeAsInt(d);
        }
        return len;
    }
    // Neither DTEND nor DURATION: an all-day event lasts its one day, a timed one has length zero.
    if (start.t.is_date) {
        len.days = true;
        len.count = 1;
    }
    return len;
}

// start must be the stamp of this very instance, not of the series, since day lengths are added to
// its wall clock.
QDateTime EndOf(const Stamp& start, const QDateTime& localStart, const Length& len)
{
    if (!len.days)
        return localStart.addSecs(len.count);
    if (start.t.is_date)
        return localStart.addDays(len.count);
    // Days are added in the event's own zone and converted afterwards, so an event from 09:00 for
    // one day ends at 09:00 there even when the clocks change in between.
    icaltimetype t = start.t;
    // The cap keeps the cast to int in range. 400000 days are about 1095 years, so a capped length
    // always lands past the last year SaneYear accepts, and the event falls back to ending at its
    // start.
    Ical().timeAdjust(&t, int(std::min<int64_t>(len.count, 400000)), 0, 0, 0);
    const QDateTime end = ToLocal(t, start.zone);
    return end.isValid() ? end : localStart;
}

// The window includes from and excludes to. For the window 10:00 to 11:00, an event from 09:00 to
// 10:00 is out and one from 10:30 to 12:00 is in. An event without length needs its own test: at
// 10:00 it is in, at 11:00 it is out.
bool Overlaps(const QDateTime& s, const QDateTime& e, const QDateTime& from, const QDateTime& to)
{
    if (s == e)
        return s >= from && s < to;
    return s < to && e > from;
}

QString SummaryOf(icalcomponent* ev)
{
    icalproperty* p = Ical().componentGetFirstProperty(ev, ICAL_SUMMARY_PROPERTY);
    const char* s = p ? Ical().propertyGetSummary(p) : nullptr;
    return QString::fromUtf8(s ? s : "");
}

bool IsCancelled(icalcomponent* ev)
{
    // An event without a STATUS property counts as not cancelled.
    return Ical().componentGetFirstProperty(ev, ICAL_STATUS_PROPERTY)
        && Ical().componentGetStatus(ev) == ICAL_STATUS_CANCELLED;
}

bool IsItemComponent(icalcomponent_kind k)
{
    // The kinds whose UID gives the item its identity. Parse passes over the others, such as
    // VTIMEZONE, which has no UID of its own.
    return k == ICAL_VEVENT_COMPONENT || k == ICAL_VTODO_COMPONENT || k == ICAL_VJOURNAL_COMPONENT;
}

// libical keeps a line it could not read as an X-LIC-ERROR property in the component where it
// stood, so the whole tree is searched, alarms inside events included.
bool HasParseErrors(icalcomponent* c)
{
    if (Ical().componentGetFirstProperty(c, ICAL_XLICERROR_PROPERTY))
        return true;
    for (icalcomponent* k = Ical().componentGetFirstComponent(c, ICAL_ANY_COMPONENT); k;
         k = Ical().componentGetNextComponent(c, ICAL_ANY_COMPONENT))
        if (HasParseErrors(k))
            return true;
    return false;
}

// The events are collected before use because libical keeps one walk position per component: with
// a list in hand, callers can start another walk of the root or add a component to it. The
// pointers belong to root.
std::vector<icalcomponent*> Events(icalcomponent* root)
{
    std::vector<icalcomponent*> out;
    for (icalcomponent* c = Ical().componentGetFirstComponent(root, ICAL_VEVENT_COMPONENT); c;
         c = Ical().componentGetNextComponent(root, ICAL_VEVENT_COMPONENT))
        out.push_back(c);
    return out;
}

icaltimetype NowUtc()
{
    return Ical().timeFromTimetWithZone(QDateTime::currentSecsSinceEpoch(), 0,
                                        Ical().timezoneGetUtcTimezone());
}

// Removes every property of the kind, not just the first, then adds fresh, which the component
// owns from then on. Anything fresh needs from an old property must have been copied before, since
// the old ones are freed here.
void ReplaceProperty(icalcomponent* c, icalproperty_kind kind, icalproperty* fresh)
{
    while (icalproperty* old = Ical().componentGetFirstProperty(c, kind)) {
        Ical().componentRemoveProperty(c, old);
        // Removing only detaches the property from the component, so it has to be freed
        // separately.
        Ical().propertyFree(old);
    }
    Ical().componentAddProperty(c, fresh);
}

// A date-time property in the form of `frame` (zone and TZID kept), or in
// UTC when the frame is a date but the time is not a whole day.
icalproperty* TimeProperty(icalproperty_kind kind, const Stamp& frame, icalproperty* frameProp,
                           const QDateTime& local, bool asDate)
{
    icaltimetype t;
    bool keepTzid = false;
    if (asDate) {
        // An empty date serves as the frame here, which sends InFrameOf down its date branch
        // whatever form the old value had.
        Stamp dateFrame;
        dateFrame.t = Ical().timeNullDate();
        t = InFrameOf(dateFrame, local);
    } else if (frame.t.is_date
               || (!Ical().timeIsUtc(frame.t) && !frame.zone && frameProp
                   && Ical().propertyGetFirstParameter(frameProp, ICAL_TZID_PARAMETER))) {
        // A date frame, or a zone we cannot read: UTC is exact.
        t = Ical().timeFromTimetWithZone(local.toSecsSinceEpoch(), 0, Ical().timezoneGetUtcTimezone());
    } else {
        // Reached for a UTC frame, a zone that was found, and a floating time without TZID. TZID
        // is copied only in the second case, where t is a wall clock that means nothing without
        // it.
        t = InFrameOf(frame, local);
        keepTzid = frame.zone != nullptr;
    }
    icalproperty* p = Ical().propertyNew(kind);
    Ical().propertySetValue(p, t.is_date ? Ical().valueNewDate(t) : Ical().valueNewDatetime(t));
    if (keepTzid) {
        icalparameter* tz = Ical().propertyGetFirstParameter(frameProp, ICAL_TZID_PARAMETER);
        // A clone, because the original parameter belongs to frameProp, which Update frees soon
        // after. A known frame.zone implies that the TZID parameter exists.
        Ical().propertyAddParameter(p, Ical().parameterNewClone(tz));
    }
    return p;
}

// libical's BY arrays end with this marker, so a marker in first place means the rule does not
// have that part.
bool Has(const short* list)
{
    return list[0] != ICAL_RECURRENCE_ARRAY_MAX;
}

// True when some month of BYMONTH has some day of BYMONTHDAY (in a leap
// year): "the 30th of February" is a rule that never fires, and libical
// walks it day by day to the end of its calendar before it says so.
bool MonthDaysCanMatch(const icalrecurrencetype& r)
{
    // Without both parts there is nothing that can contradict, and the rule passes.
    if (!Has(r.by_month) || !Has(r.by_month_day))
        return true;
    for (int i = 0; i < ICAL_BY_MONTH_SIZE && r.by_month[i] != ICAL_RECURRENCE_ARRAY_MAX; ++i) {
        // The stored month can carry a leap-month flag, which this call takes off.
        const int month = Ical().recurrencetypeMonthMonth(r.by_month[i]);
        if (month < 1 || month > 12)
            continue;
        // 2024 is a leap year, so February counts 29 days. BYMONTH=2 with BYMONTHDAY=29 passes,
        // with 30 it does not. Negative days count from the month's end and need the same length:
        // -31 does not fit April.
        const int length = QDate(2024, month, 1).daysInMonth();
        for (int j = 0; j < ICAL_BY_MONTHDAY_SIZE && r.by_month_day[j] != ICAL_RECURRENCE_ARRAY_MAX; ++j)
            if (std::abs(r.by_month_day[j]) <= length)
                return true;
    }
    return false;
}

// libical finds each instance by stepping one frequency unit at a time
// until the BY parts match: a rule below daily whose parts limit it to
// rare days would step through centuries of seconds or minutes. Such
// rules (which no calendar program writes) are not expanded.
bool RuleIsBounded(const icalrecurrencetype& r)
{
    // A weekday with a position, such as 2MO for the second Monday, is as rare as a day of the
    // month and counts as a date part; a plain MO comes round each week and does not.
    bool plainDays = true;
    for (int i = 0; i < ICAL_BY_DAY_SIZE && r.by_day[i] != ICAL_RECURRENCE_ARRAY_MAX; ++i)
        plainDays = plainDays && Ical().recurrencetypeDayPosition(r.by_day[i]) == 0;
    const bool dateParts
        = Has(r.by_month_day) || Has(r.by_year_day) || Has(r.by_week_no) || Has(r.by_set_pos) || !plainDays;
    switch (r.freq) {
    case ICAL_SECONDLY_RECURRENCE:
        // BYSECOND and BYMINUTE stay allowed, as they come round within an hour, at most 3600
        // steps.
        return !dateParts && !Has(r.by_day) && !Has(r.by_month) && !Has(r.by_hour);
    case ICAL_MINUTELY_RECURRENCE:
        // BYHOUR and plain weekdays stay allowed: a week has 10080 minutes, so the next match is
        // within reach.
        return !dateParts && !Has(r.by_month);
    case ICAL_HOURLY_RECURRENCE:
        // BYMONTH stays allowed here, since a year has only some 8800 hours.
        return !dateParts;
    default:
        return true;
    }
}

} // namespace

// Owns the parsed tree, with the UID that Parse found to be the same in all its events, tasks and
// journals. The icalcomponent pointers its methods take and return are borrowed from root and die
// with it.
struct IcsItem::Impl {
    ComponentPtr root;
    QString uid;

    // The event that describes the series or the single appointment: the first VEVENT without
    // RECURRENCE-ID. Null when the item holds only overrides, or only tasks or journals, so
    // callers must check.
    icalcomponent* Master() const
    {
        for (icalcomponent* ev : Events(root.get()))
            if (!Ical().componentGetFirstProperty(ev, ICAL_RECURRENCEID_PROPERTY))
                return ev;
        return nullptr;
    }

    Stamp StartOf(icalcomponent* ev) const
    {
        return StampOf(root.get(), Ical().componentGetFirstProperty(ev, ICAL_DTSTART_PROPERTY));
    }

    // Names the instance an override stands for, as a local time, so that different spellings
    // match: 20240301T090000Z equals an instance at 10:00 in Europe/Berlin. Invalid when the value
    // cannot be read.
    QDateTime RecurrenceKey(icalcomponent* ev) const
    {
        return ToLocal(StampOf(root.get(), Ical().componentGetFirstProperty(ev, ICAL_RECURRENCEID_PROPERTY)));
    }

    // Fills out from one event without looking at its rules. On false (DTSTART missing or
    // unreadable) out must not be used.
    bool OneOccurrence(icalcomponent* ev, const QDateTime& recurrenceId, IcsOccurrence& out) const
    {
        const Stamp start = StartOf(ev);
        out.start = ToLocal(start);
        if (!out.start.isValid())
            return false;
        out.end = EndOf(start, out.start, LengthOf(root.get(), ev, start));
        out.subject = SummaryOf(ev);
        out.allDay = start.t.is_date != 0;
        out.recurrenceId = recurrenceId;
        return true;
    }

    // The caller checks that from lies before to and that master is neither null nor cancelled.
    // Entries already in out, the overrides, count towards kIcsMaxOccurrences.
    void Expand(icalcomponent* master, const QDateTime& from, const QDateTime& to,
                const std::set<QDateTime>& replaced, std::vector<IcsOccurrence>& out) const;
};

// Three sources feed the same add function in turn: DTSTART, the RRULEs and the RDATEs. add drops
// repeats, exclusions and replaced instances and tests the window, so the loops only have to
// produce start times.
void IcsItem::Impl::Expand(icalcomponent* master, const QDateTime& from, const QDateTime& to,
                           const std::set<QDateTime>& replaced, std::vector<IcsOccurrence>& out) const
{
    icalcomponent* r = root.get();
    const Stamp start = StartOf(master);
    const QDateTime first = ToLocal(start);
    if (!first.isValid())
        return;
    // Read before the loops below: fetching a property of master inside them would move libical's
    // walk position and upset the RRULE or RDATE walk.
    const Length len = LengthOf(r, master, start);
    const QString subject = SummaryOf(master);

    std::set<QDateTime> excluded;
    std::set<QDate> excludedDays;
    for (icalproperty* p = Ical().componentGetFirstProperty(master, ICAL_EXDATE_PROPERTY); p;
         p = Ical().componentGetNextProperty(master, ICAL_EXDATE_PROPERTY)) {
        const Stamp ex = StampOf(r, p);
        // A date-only EXDATE in a timed series removes whatever starts on that day. The day is
        // later compared with the instance's own stamp, not its local time: an event at 23:00 on 1
        // March in New York is already on 2 March in Berlin, yet an EXDATE of 1 March must hit it.
        if (ex.Valid() && ex.t.is_date && !start.t.is_date)
            excludedDays.insert(QDate(ex.t.year, ex.t.month, ex.t.day));
        else if (const QDateTime at = ToLocal(ex); at.isValid())
            excluded.insert(at);
    }

    // Start times already handled, so an instance named by two sources, such as DTSTART and its
    // RRULE, appears once.
    std::set<QDateTime> seen;
    bool full = false;
    auto add = [&](const Stamp& at, const QDateTime& localStart, const QDateTime* explicitEnd) {
        if (!localStart.isValid() || !seen.insert(localStart).second)
            return;
        // A replaced instance is left out even when its override is cancelled or moved out of the
        // window.
        if (replaced.count(localStart) || excluded.count(localStart)
            || excludedDays.count(QDate(at.t.year, at.t.month, at.t.day)))
            return;
        const QDateTime end = explicitEnd ? *explicitEnd : EndOf(at, localStart, len);
        if (!Overlaps(localStart, std::max(end, localStart), from, to))
            return;
        // full is set only when one more fitting instance turns up, so a window holding exactly
        // the maximum is not reported as cut.
        if (int(out.size()) >= kIcsMaxOccurrences) {
            full = true;
            return;
        }
        // The last value is the recurrenceId. For a plain instance it is its own start, and Update
        // finds the instance again by it.
        out.push_back({localStart, std::max(end, localStart), subject, start.t.is_date != 0, localStart});
    };

    // DTSTART is the first instance whatever the rules say.
    add(start, first, nullptr);

    // An instance that began this long before the window can still reach into it. Day lengths get
    // 7200 seconds more for clock changes: 2 days give 180000.
    const int64_t lengthSecs = len.days ? len.count * 86400 + 7200 : len.count;
    for (icalproperty* p = Ical().componentGetFirstProperty(master, ICAL_RRULE_PROPERTY); p && !full;
         p = Ical().componentGetNextProperty(master, ICAL_RRULE_PROPERTY)) {
        // A copy of the rule, so changing its UNTIL below does not alter the item that ToBytes
        // writes.
        icalrecurrencetype rule = Ical().propertyGetRrule(p);
        if (rule.freq == ICAL_NO_RECURRENCE || !MonthDaysCanMatch(rule))
            continue;
        // Nothing past the window is wanted, and libical stops its search
        // for the next instance at UNTIL (without one it would search to
        // the end of its calendar for a rule that no day fits). Two days
        // more cover a UNTIL given in another zone.
        const icaltimetype horizon = InFrameOf(start, to.addDays(2));
        // An earlier UNTIL is kept. For a window ending on 1 April the horizon is 3 April: an
        // UNTIL of 15 March stays, one in a later year is replaced.
        if (Ical().timeIsNullTime(rule.until) || Ical().timeCompare(rule.until, horizon) > 0)
            rule.until = horizon;
        if (!RuleIsBounded(rule)) {
            Trace("ICalendar: recurrence of " + uid.toStdString() + " not expanded (too costly a rule)");
            // Only this rule is skipped; DTSTART, other rules and the RDATEs still give their
            // instances.
            continue;
        }
        std::unique_ptr<icalrecur_iterator, IteratorDeleter> it(Ical().recurIteratorNew(rule, start.t));
        if (!it)
            continue;
        // Jump near the window instead of walking from DTSTART (not allowed
        // with COUNT, which counts from the start).
        const QDateTime jump = from.addSecs(-lengthSecs - 86400);
        // For a 2-day event the jump goes 266400 seconds (3 days and 2 hours) before the window.
        // If that is not later than DTSTART, the walk simply begins at DTSTART.
        if (rule.count == 0 && jump > first)
            Ical().recurIteratorSetStart(it.get(), InFrameOf(start, jump));
        int steps = 0;
        for (;;) {
            // Counts the instances libical returns, including those before the window or dropped
            // by add. It bounds rules that must be walked from an old DTSTART because of COUNT.
            if (++steps > kIcsMaxRuleSteps) {
                Trace("ICalendar: recurrence of " + uid.toStdString() + " cut after "
                      + std::to_string(kIcsMaxRuleSteps) + " steps");
                break;
            }
            // A null time means the rule has ended, by COUNT or by the UNTIL set above.
            icaltimetype t = Ical().recurIteratorNext(it.get());
            if (Ical().timeIsNullTime(t))
                break;
            Stamp at = start;
            at.t = t;
            // Gives the value the zone mark of DTSTART, so that instances of a UTC series are
            // still read as UTC; the zone of a TZID series came along with the copy of start.
            at.t.zone = start.t.zone;
            const QDateTime local = ToLocal(at);
            // A rule yields its instances in rising order, so the first one at or after the
            // window's end finishes it.
            if (!local.isValid() || local >= to)
                break;
            add(at, local, nullptr);
            if (full)
                break;
        }
    }

    for (icalproperty* p = Ical().componentGetFirstProperty(master, ICAL_RDATE_PROPERTY); p && !full;
         p = Ical().componentGetNextProperty(master, ICAL_RDATE_PROPERTY)) {
        const icaldatetimeperiodtype rd = Ical().propertyGetRdate(p);
        Stamp at = StampOf(r, p);
        // Not a plain date or date-time, so the value is either a period with its own length or
        // unreadable; the latter shows as a null period and is skipped.
        if (!at.Valid()) {
            if (Ical().periodtypeIsNullPeriod(rd.period))
                continue;
            at.t = rd.period.start;
            // Only a UTC mark is kept in the value; any other zone comes from TZID and goes into
            // at.zone, the same split StampOf makes.
            at.t.zone = Ical().timeIsUtc(at.t) ? at.t.zone : nullptr;
            icalparameter* tz = Ical().propertyGetFirstParameter(p, ICAL_TZID_PARAMETER);
            if (tz && !Ical().timeIsUtc(at.t))
                at.zone = FindZone(r, Ical().parameterGetTzid(tz));
            const QDateTime s = ToLocal(at);
            QDateTime e;
            // A period states either its end, read in the same zone as its start, or a duration:
            // 090000/PT1H30M ends 5400 seconds after the start. This end then replaces the series'
            // length.
            if (!Ical().timeIsNullTime(rd.period.end)) {
                Stamp pe = at;
                pe.t = rd.period.end;
                e = ToLocal(pe);
            } else {
                e = s.addSecs(Ical().durationtypeAsInt(rd.period.duration));
            }
            if (s.isValid() && e.isValid())
                add(at, s, &e);
            continue;
        }
        // A plain RDATE lasts as long as the other instances. An unreadable time arrives as an
        // invalid start, which add drops.
        add(at, ToLocal(at), nullptr);
    }
    if (full)
        Trace("ICalendar: more than " + std::to_string(kIcsMaxOccurrences) + " occurrences of "
              + uid.toStdString() + " in one window");
}

// Defined here because destroying or moving the pointer to Impl needs its full type, which the
// header does not have. A moved-from item has no Impl and is no longer valid.
IcsItem::IcsItem() = default;
IcsItem::~IcsItem() = default;
IcsItem::IcsItem(IcsItem&&) noexcept = default;
IcsItem& IcsItem::operator=(IcsItem&&) noexcept = default;

bool IcsItem::Parse(const QByteArray& text, IcsItem& out, QString* error)
{
    // Cleared before any check, so after a failure out is invalid and does not keep its previous
    // item.
    out.d.reset();
    auto fail = [&](const QString& why) {
        Trace("ICalendar: item refused: " + why.toStdString());
        if (error)
            *error = why;
        return false;
    };
    if (text.size() > kIcsMaxItemBytes)
        return fail(QStringLiteral("larger than %1 bytes").arg(kIcsMaxItemBytes));
    // libical gets a C string below and would read only up to the NUL, silently losing the rest.
    if (text.contains('\0'))
        return fail(QStringLiteral("not text (NUL byte)"));
    // The first item opens the library here. From this point on Ical() may be used, also by the
    // deleter of root.
    if (!IcalLibrary().Get())
        return fail(QString::fromStdString(IcalLibrary().Reason()));
    InitLibical();
    ComponentPtr root(Ical().parserParseString(text.constData()));
    if (!root)
        return fail(QStringLiteral("no iCalendar object"));
    // libical wraps several top-level objects in a root of another kind, so this test also refuses
    // text with two calendars.
    if (Ical().componentIsa(root.get()) != ICAL_VCALENDAR_COMPONENT)
        return fail(QStringLiteral("not exactly one VCALENDAR"));
    // An override carries the UID of its series, so all events, tasks and journals in one item
    // must agree on it. any tells the first component, which sets the UID, from the later ones,
    // which are compared with it.
    QString uid;
    bool any = false;
    for (icalcomponent* c = Ical().componentGetFirstComponent(root.get(), ICAL_ANY_COMPONENT); c;
         c = Ical().componentGetNextComponent(root.get(), ICAL_ANY_COMPONENT)) {
        if (!IsItemComponent(Ical().componentIsa(c)))
            continue;
        const char* u = Ical().componentGetUid(c);
        const QString cu = QString::fromUtf8(u ? u : "");
        if (cu.isEmpty())
            return fail(QStringLiteral("a component without UID"));
        // Control characters do not survive a write (libical drops a lone
        // CR): the item would change its identity when saved.
        if (std::any_of(cu.begin(), cu.end(),
                        [](QChar c) { return c.unicode() < 0x20 || c.unicode() == 0x7f; }))
            return fail(QStringLiteral("a UID with control characters"));
        if (any && cu != uid)
            return fail(QStringLiteral("more than one UID"));
        uid = cu;
        any = true;
    }
    if (!any)
        return fail(QStringLiteral("no event, task or journal"));
    // Set only after all checks have passed, so an item with an Impl has a VCALENDAR root and a
    // UID that is not empty.
    out.d = std::make_unique<Impl>();
    out.d->root = std::move(root);
    out.d->uid = uid;
    return true;
}

bool IcsItem::IsValid() const
{
    return d != nullptr;
}

QString IcsItem::Uid() const
{
    return d ? d->uid : QString();
}

// A RECURRENCE-ID alone is enough: an item can hold one changed instance without the series it
// belongs to.
bool IcsItem::IsRecurring() const
{
    if (!d)
        return false;
    for (icalcomponent* ev : Events(d->root.get()))
        if (Ical().componentGetFirstProperty(ev, ICAL_RECURRENCEID_PROPERTY)
            || Ical().componentGetFirstProperty(ev, ICAL_RRULE_PROPERTY)
            || Ical().componentGetFirstProperty(ev, ICAL_RDATE_PROPERTY))
            return true;
    return false;
}

// Overrides are taken as they stand, then the master adds a single occurrence or its expanded
// series. An invalid or empty window gives an empty list.
std::vector<IcsOccurrence> IcsItem::Occurrences(const QDateTime& from, const QDateTime& to) const
{
    std::vector<IcsOccurrence> out;
    if (!d || !from.isValid() || !to.isValid() || to <= from)
        return out;
    icalcomponent* master = d->Master();
    const bool series = master
        && (Ical().componentGetFirstProperty(master, ICAL_RRULE_PROPERTY)
            || Ical().componentGetFirstProperty(master, ICAL_RDATE_PROPERTY));
    std::set<QDateTime> replaced;
    for (icalcomponent* ev : Events(d->root.get())) {
        if (!Ical().componentGetFirstProperty(ev, ICAL_RECURRENCEID_PROPERTY))
            continue;
        const QDateTime key = d->RecurrenceKey(ev);
        if (!key.isValid())
            continue;
        // Entered before the override is tested, so that the plain instance disappears in every
        // case. If 5 March was moved to 9 April, a window over March shows nothing on the 5th.
        replaced.insert(key);
        IcsOccurrence o;
        if (!IsCancelled(ev) && d->OneOccurrence(ev, key, o) && Overlaps(o.start, o.end, from, to)
            && int(out.size()) < kIcsMaxOccurrences)
            out.push_back(o);
    }
    // A cancelled master gives no instances of its own, but overrides that are not cancelled have
    // already been added and stay.
    if (master && !IsCancelled(master)) {
        if (series) {
            d->Expand(master, from, to, replaced, out);
        } else {
            IcsOccurrence o;
            // A single event gets an invalid recurrenceId, which Update understands as the master
            // itself.
            if (d->OneOccurrence(master, QDateTime(), o) && Overlaps(o.start, o.end, from, to)
                && int(out.size()) < kIcsMaxOccurrences)
                out.push_back(o);
        }
    }
    // Overrides were added before plain instances, so a plain sort by start is needed; being
    // stable, it keeps overrides first among equal starts.
    std::stable_sort(out.begin(), out.end(),
                     [](const IcsOccurrence& a, const IcsOccurrence& b) { return a.start < b.start; });
    if (int(out.size()) > kIcsMaxOccurrences)
        out.resize(kIcsMaxOccurrences);
    return out;
}

// An invalid recurrenceId edits the master; a valid one edits that instance's override, which is
// created if there is none. Every refusal comes before the first change to the tree, so a false
// result leaves the item as it was.
bool IcsItem::Update(const QDateTime& recurrenceId, const QString& subject, const QDateTime& start,
                     const QDateTime& end, QString* error)
{
    auto fail = [&](const QString& why) {
        Trace("ICalendar: update refused: " + why.toStdString());
        if (error)
            *error = why;
        return false;
    };
    if (!d)
        return fail(QStringLiteral("no item"));
    if (!start.isValid() || !end.isValid() || end < start)
        return fail(QStringLiteral("end before start"));
    icalcomponent* r = d->root.get();
    if (HasParseErrors(r))
        return fail(QStringLiteral("the item has parts that could not be read and would be lost"));
    icalcomponent* master = d->Master();
    icalcomponent* target = nullptr;
    if (!recurrenceId.isValid()) {
        target = master;
        if (!target)
            return fail(QStringLiteral("no event"));
    } else {
        for (icalcomponent* ev : Events(r))
            if (Ical().componentGetFirstProperty(ev, ICAL_RECURRENCEID_PROPERTY)
                && d->RecurrenceKey(ev) == recurrenceId)
                target = ev;
        if (!target) {
            // A plain instance of the series: it must be one, then it gets
            // an override of its own.
            bool known = false;
            // A plain instance starts exactly at its recurrenceId, so a day on either side is
            // enough to find it. An instance removed by EXDATE is not listed and is therefore
            // refused.
            for (const IcsOccurrence& o : Occurrences(recurrenceId.addDays(-1), recurrenceId.addDays(1)))
                known = known || (o.recurrenceId == recurrenceId);
            if (!known || !master)
                return fail(QStringLiteral("no such occurrence"));
            // The override starts as a full copy of the master, so details such as description,
            // place and alarms carry over. The recurrence properties are then taken out, since an
            // override stands for one instance and must not repeat.
            icalcomponent* ov = Ical().componentNewClone(master);
            for (icalproperty_kind k : {ICAL_RRULE_PROPERTY, ICAL_RDATE_PROPERTY, ICAL_EXDATE_PROPERTY,
                                        ICAL_EXRULE_PROPERTY, ICAL_RECURRENCEID_PROPERTY})
                while (icalproperty* p = Ical().componentGetFirstProperty(ov, k)) {
                    Ical().componentRemoveProperty(ov, p);
                    Ical().propertyFree(p);
                }
            // RECURRENCE-ID is written in the form of the master's DTSTART, with the same zone or
            // as a date, so that it names the instance the way the series does.
            icalproperty* ms = Ical().componentGetFirstProperty(master, ICAL_DTSTART_PROPERTY);
            const Stamp frame = d->StartOf(master);
            Ical().componentAddProperty(
                ov, TimeProperty(ICAL_RECURRENCEID_PROPERTY, frame, ms, recurrenceId, frame.t.is_date));
            // The root owns the copy from here on; target stays usable as a borrowed pointer.
            Ical().componentAddComponent(r, ov);
            target = ov;
        }
    }

    icalproperty* sp = Ical().componentGetFirstProperty(target, ICAL_DTSTART_PROPERTY);
    const Stamp frame = d->StartOf(target);
    // An all-day event stays one only if both new times are midnight. Moved to 14:00 to 15:00 it
    // becomes a timed event, which TimeProperty writes in UTC.
    const bool asDate = frame.t.is_date && start.time() == QTime(0, 0) && end.time() == QTime(0, 0);
    // DTEND of an all-day event is the day after the last, so it must be later than DTSTART: start
    // and end both on 1 March are written with an end of 2 March.
    const QDateTime endAt = asDate && end.date() <= start.date() ? start.addDays(1) : end;
    // Both properties are built before the old DTSTART is replaced, because they copy the TZID
    // from sp, which ReplaceProperty frees.
    icalproperty* newStart = TimeProperty(ICAL_DTSTART_PROPERTY, frame, sp, start, asDate);
    icalproperty* newEnd = TimeProperty(ICAL_DTEND_PROPERTY, frame, sp, endAt, asDate);
    // An event may have DTEND or DURATION but not both, and DTEND is written below.
    while (icalproperty* p = Ical().componentGetFirstProperty(target, ICAL_DURATION_PROPERTY)) {
        Ical().componentRemoveProperty(target, p);
        Ical().propertyFree(p);
    }
    ReplaceProperty(target, ICAL_DTSTART_PROPERTY, newStart);
    ReplaceProperty(target, ICAL_DTEND_PROPERTY, newEnd);
    ReplaceProperty(target, ICAL_SUMMARY_PROPERTY, Ical().propertyNewSummary(subject.toUtf8().constData()));
    // A missing or negative SEQUENCE counts as 0, so the first edit writes 1 and an event at 3
    // goes to 4. A new override continues from the number copied from the master.
    int sequence = 0;
    if (icalproperty* q = Ical().componentGetFirstProperty(target, ICAL_SEQUENCE_PROPERTY))
        sequence = std::max(0, Ical().propertyGetSequence(q));
    ReplaceProperty(target, ICAL_SEQUENCE_PROPERTY, Ical().propertyNewSequence(sequence + 1));
    ReplaceProperty(target, ICAL_DTSTAMP_PROPERTY, Ical().propertyNewDtstamp(NowUtc()));
    ReplaceProperty(target, ICAL_LASTMODIFIED_PROPERTY, Ical().propertyNewLastmodified(NowUtc()));
    return true;
}

QByteArray IcsItem::ToBytes() const
{
    if (!d)
        return {};
    // Serializes the tree as it is now, with the changes made by Update.
    return TakeIcalString(Ical().componentAsIcalStringR(d->root.get()));
}

QString NewIcsUid()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

// Returns the text of a calendar with one event, or an empty array when libical cannot be opened.
// Both times are written in UTC, so no zone definition has to go with them.
QByteArray NewAppointmentItem(const QString& uid, const QString& subject, const QDateTime& start,
                              const QDateTime& end)
{
    if (!IcalLibrary().Get())
        return {};
    InitLibical();
    icaltimezone* utc = Ical().timezoneGetUtcTimezone();
    // An end before the start is replaced by the start, which gives an event of length zero.
    const QDateTime endAt = end < start ? start : end;
    // The argument list must end with a null pointer. Each new property passes to ev, and ev to
    // the calendar below, so freeing cal releases them all.
    icalcomponent* ev = Ical().componentVanew(
        ICAL_VEVENT_COMPONENT, Ical().propertyNewUid(uid.toUtf8().constData()),
        Ical().propertyNewDtstamp(NowUtc()),
        Ical().propertyNewDtstart(Ical().timeFromTimetWithZone(start.toSecsSinceEpoch(), 0, utc)),
        Ical().propertyNewDtend(Ical().timeFromTimetWithZone(endAt.toSecsSinceEpoch(), 0, utc)),
        Ical().propertyNewSummary(subject.toUtf8().constData()), nullptr);
    ComponentPtr cal(Ical().componentVanew(ICAL_VCALENDAR_COMPONENT, Ical().propertyNewVersion("2.0"),
                                           Ical().propertyNewProdid("-//Vocantra//Vocantra//EN"), ev,
                                           nullptr));
    return TakeIcalString(Ical().componentAsIcalStringR(cal.get()));
}

} // namespace vplat
