#include "platform/ICalendar.h"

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

void InitLibical()
{
    static std::once_flag once;
    // A malformed value must come back as an error, never abort the program.
    std::call_once(once, [] { icalerror_set_errors_are_fatal(0); });
}

struct ComponentDeleter {
    void operator()(icalcomponent* c) const { icalcomponent_free(c); }
};
using ComponentPtr = std::unique_ptr<icalcomponent, ComponentDeleter>;

struct IteratorDeleter {
    void operator()(icalrecur_iterator* i) const { icalrecur_iterator_free(i); }
};

// The bytes as libical wrote them (not through QString: bytes of the item
// that are not UTF-8 stay as they were).
QByteArray TakeIcalString(char* s)
{
    QByteArray out(s ? s : "");
    icalmemory_free_buffer(s);
    return out;
}

// Zone names reach libical's zone loader, which opens files by name: only
// names the system's zone data knows get there.
icaltimezone* SystemZone(const QByteArray& name)
{
    if (name.isEmpty() || !QTimeZone::isTimeZoneIdAvailable(name))
        return nullptr;
    return icaltimezone_get_builtin_timezone(name.constData());
}

icaltimezone* FindZone(icalcomponent* root, const char* tzid)
{
    if (!tzid || !*tzid)
        return nullptr;
    if (icaltimezone* z = icalcomponent_get_timezone(root, tzid))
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
    return nullptr;
}

// A time as the item states it: the wall-clock value and the zone it is
// read in (null: UTC when the value says so, else floating).
struct Stamp {
    icaltimetype t = icaltime_null_time();
    icaltimezone* zone = nullptr;
    bool Valid() const { return !icaltime_is_null_time(t) && icaltime_is_valid_time(t); }
};

Stamp StampOf(icalcomponent* root, icalproperty* p)
{
    Stamp s;
    if (!p)
        return s;
    icalvalue* v = icalproperty_get_value(p);
    if (!v)
        return s;
    const icalvalue_kind kind = icalvalue_isa(v);
    if (kind == ICAL_DATETIME_VALUE)
        s.t = icalvalue_get_datetime(v);
    else if (kind == ICAL_DATE_VALUE)
        s.t = icalvalue_get_date(v);
    else
        return s;
    if (icaltime_is_utc(s.t) || s.t.is_date)
        return s;
    s.t.zone = nullptr;
    if (icalparameter* tz = icalproperty_get_first_parameter(p, ICAL_TZID_PARAMETER))
        s.zone = FindZone(root, icalparameter_get_tzid(tz));
    return s;
}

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
    if (t.is_date)
        return QDateTime(date, QTime(0, 0));
    const QTime time(t.hour, t.minute, std::clamp(t.second, 0, 59));
    if (!time.isValid())
        return {};
    if (icaltime_is_utc(t))
        return QDateTime(date, time, QTimeZone::utc()).toLocalTime();
    if (zone) {
        t.zone = nullptr;
        return QDateTime::fromSecsSinceEpoch(icaltime_as_timet_with_zone(t, zone));
    }
    return QDateTime(date, time);
}

QDateTime ToLocal(const Stamp& s)
{
    return s.Valid() ? ToLocal(s.t, s.zone) : QDateTime();
}

// The wall-clock value of a local date-time in the frame of a series'
// DTSTART (same zone, date or date-time), for iterator starts and new
// RECURRENCE-IDs.
icaltimetype InFrameOf(const Stamp& frame, const QDateTime& local)
{
    if (frame.t.is_date) {
        const QDate d = local.date();
        icaltimetype t = icaltime_null_date();
        t.year = d.year();
        t.month = d.month();
        t.day = d.day();
        return t;
    }
    if (icaltime_is_utc(frame.t))
        return icaltime_from_timet_with_zone(local.toSecsSinceEpoch(), 0, icaltimezone_get_utc_timezone());
    if (frame.zone) {
        icaltimetype t = icaltime_from_timet_with_zone(local.toSecsSinceEpoch(), 0, frame.zone);
        t.zone = nullptr;
        return t;
    }
    icaltimetype t = icaltime_null_time();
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

Length LengthOf(icalcomponent* root, icalcomponent* ev, const Stamp& start)
{
    Length len;
    if (icalproperty* pe = icalcomponent_get_first_property(ev, ICAL_DTEND_PROPERTY)) {
        const Stamp end = StampOf(root, pe);
        const QDateTime a = ToLocal(start), b = ToLocal(end);
        if (!end.Valid() || !a.isValid() || !b.isValid())
            return len;
        if (start.t.is_date && end.t.is_date) {
            len.days = true;
            len.count = std::max<int64_t>(0, a.date().daysTo(b.date()));
        } else {
            len.count = std::max<int64_t>(0, a.secsTo(b));
        }
        return len;
    }
    if (icalproperty* pd = icalcomponent_get_first_property(ev, ICAL_DURATION_PROPERTY)) {
        const icaldurationtype d = icalproperty_get_duration(pd);
        if (d.is_neg || icaldurationtype_is_bad_duration(d))
            return len;
        if (d.hours == 0 && d.minutes == 0 && d.seconds == 0) {
            len.days = true;
            len.count = int64_t(d.weeks) * 7 + d.days;
        } else {
            len.count = icaldurationtype_as_int(d);
        }
        return len;
    }
    if (start.t.is_date) {
        len.days = true;
        len.count = 1;
    }
    return len;
}

QDateTime EndOf(const Stamp& start, const QDateTime& localStart, const Length& len)
{
    if (!len.days)
        return localStart.addSecs(len.count);
    if (start.t.is_date)
        return localStart.addDays(len.count);
    icaltimetype t = start.t;
    icaltime_adjust(&t, int(std::min<int64_t>(len.count, 400000)), 0, 0, 0);
    const QDateTime end = ToLocal(t, start.zone);
    return end.isValid() ? end : localStart;
}

bool Overlaps(const QDateTime& s, const QDateTime& e, const QDateTime& from, const QDateTime& to)
{
    if (s == e)
        return s >= from && s < to;
    return s < to && e > from;
}

QString SummaryOf(icalcomponent* ev)
{
    icalproperty* p = icalcomponent_get_first_property(ev, ICAL_SUMMARY_PROPERTY);
    const char* s = p ? icalproperty_get_summary(p) : nullptr;
    return QString::fromUtf8(s ? s : "");
}

bool IsCancelled(icalcomponent* ev)
{
    return icalcomponent_get_first_property(ev, ICAL_STATUS_PROPERTY)
        && icalcomponent_get_status(ev) == ICAL_STATUS_CANCELLED;
}

bool IsItemComponent(icalcomponent_kind k)
{
    return k == ICAL_VEVENT_COMPONENT || k == ICAL_VTODO_COMPONENT || k == ICAL_VJOURNAL_COMPONENT;
}

bool HasParseErrors(icalcomponent* c)
{
    if (icalcomponent_get_first_property(c, ICAL_XLICERROR_PROPERTY))
        return true;
    for (icalcomponent* k = icalcomponent_get_first_component(c, ICAL_ANY_COMPONENT); k;
         k = icalcomponent_get_next_component(c, ICAL_ANY_COMPONENT))
        if (HasParseErrors(k))
            return true;
    return false;
}

std::vector<icalcomponent*> Events(icalcomponent* root)
{
    std::vector<icalcomponent*> out;
    for (icalcomponent* c = icalcomponent_get_first_component(root, ICAL_VEVENT_COMPONENT); c;
         c = icalcomponent_get_next_component(root, ICAL_VEVENT_COMPONENT))
        out.push_back(c);
    return out;
}

icaltimetype NowUtc()
{
    return icaltime_from_timet_with_zone(QDateTime::currentSecsSinceEpoch(), 0,
                                         icaltimezone_get_utc_timezone());
}

void ReplaceProperty(icalcomponent* c, icalproperty_kind kind, icalproperty* fresh)
{
    while (icalproperty* old = icalcomponent_get_first_property(c, kind)) {
        icalcomponent_remove_property(c, old);
        icalproperty_free(old);
    }
    icalcomponent_add_property(c, fresh);
}

// A date-time property in the form of `frame` (zone and TZID kept), or in
// UTC when the frame is a date but the time is not a whole day.
icalproperty* TimeProperty(icalproperty_kind kind, const Stamp& frame, icalproperty* frameProp,
                           const QDateTime& local, bool asDate)
{
    icaltimetype t;
    bool keepTzid = false;
    if (asDate) {
        Stamp dateFrame;
        dateFrame.t = icaltime_null_date();
        t = InFrameOf(dateFrame, local);
    } else if (frame.t.is_date
               || (!icaltime_is_utc(frame.t) && !frame.zone && frameProp
                   && icalproperty_get_first_parameter(frameProp, ICAL_TZID_PARAMETER))) {
        // A date frame, or a zone we cannot read: UTC is exact.
        t = icaltime_from_timet_with_zone(local.toSecsSinceEpoch(), 0, icaltimezone_get_utc_timezone());
    } else {
        t = InFrameOf(frame, local);
        keepTzid = frame.zone != nullptr;
    }
    icalproperty* p = icalproperty_new(kind);
    icalproperty_set_value(p, t.is_date ? icalvalue_new_date(t) : icalvalue_new_datetime(t));
    if (keepTzid) {
        icalparameter* tz = icalproperty_get_first_parameter(frameProp, ICAL_TZID_PARAMETER);
        icalproperty_add_parameter(p, icalparameter_new_clone(tz));
    }
    return p;
}

bool Has(const short* list)
{
    return list[0] != ICAL_RECURRENCE_ARRAY_MAX;
}

// True when some month of BYMONTH has some day of BYMONTHDAY (in a leap
// year): "the 30th of February" is a rule that never fires, and libical
// walks it day by day to the end of its calendar before it says so.
bool MonthDaysCanMatch(const icalrecurrencetype& r)
{
    if (!Has(r.by_month) || !Has(r.by_month_day))
        return true;
    for (int i = 0; i < ICAL_BY_MONTH_SIZE && r.by_month[i] != ICAL_RECURRENCE_ARRAY_MAX; ++i) {
        const int month = icalrecurrencetype_month_month(r.by_month[i]);
        if (month < 1 || month > 12)
            continue;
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
    bool plainDays = true;
    for (int i = 0; i < ICAL_BY_DAY_SIZE && r.by_day[i] != ICAL_RECURRENCE_ARRAY_MAX; ++i)
        plainDays = plainDays && icalrecurrencetype_day_position(r.by_day[i]) == 0;
    const bool dateParts
        = Has(r.by_month_day) || Has(r.by_year_day) || Has(r.by_week_no) || Has(r.by_set_pos) || !plainDays;
    switch (r.freq) {
    case ICAL_SECONDLY_RECURRENCE:
        return !dateParts && !Has(r.by_day) && !Has(r.by_month) && !Has(r.by_hour);
    case ICAL_MINUTELY_RECURRENCE:
        return !dateParts && !Has(r.by_month);
    case ICAL_HOURLY_RECURRENCE:
        return !dateParts;
    default:
        return true;
    }
}

} // namespace

struct IcsItem::Impl {
    ComponentPtr root;
    QString uid;

    icalcomponent* Master() const
    {
        for (icalcomponent* ev : Events(root.get()))
            if (!icalcomponent_get_first_property(ev, ICAL_RECURRENCEID_PROPERTY))
                return ev;
        return nullptr;
    }

    Stamp StartOf(icalcomponent* ev) const
    {
        return StampOf(root.get(), icalcomponent_get_first_property(ev, ICAL_DTSTART_PROPERTY));
    }

    QDateTime RecurrenceKey(icalcomponent* ev) const
    {
        return ToLocal(StampOf(root.get(), icalcomponent_get_first_property(ev, ICAL_RECURRENCEID_PROPERTY)));
    }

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

    void Expand(icalcomponent* master, const QDateTime& from, const QDateTime& to,
                const std::set<QDateTime>& replaced, std::vector<IcsOccurrence>& out) const;
};

void IcsItem::Impl::Expand(icalcomponent* master, const QDateTime& from, const QDateTime& to,
                           const std::set<QDateTime>& replaced, std::vector<IcsOccurrence>& out) const
{
    icalcomponent* r = root.get();
    const Stamp start = StartOf(master);
    const QDateTime first = ToLocal(start);
    if (!first.isValid())
        return;
    const Length len = LengthOf(r, master, start);
    const QString subject = SummaryOf(master);

    std::set<QDateTime> excluded;
    std::set<QDate> excludedDays;
    for (icalproperty* p = icalcomponent_get_first_property(master, ICAL_EXDATE_PROPERTY); p;
         p = icalcomponent_get_next_property(master, ICAL_EXDATE_PROPERTY)) {
        const Stamp ex = StampOf(r, p);
        if (ex.Valid() && ex.t.is_date && !start.t.is_date)
            excludedDays.insert(QDate(ex.t.year, ex.t.month, ex.t.day));
        else if (const QDateTime at = ToLocal(ex); at.isValid())
            excluded.insert(at);
    }

    std::set<QDateTime> seen;
    bool full = false;
    auto add = [&](const Stamp& at, const QDateTime& localStart, const QDateTime* explicitEnd) {
        if (!localStart.isValid() || !seen.insert(localStart).second)
            return;
        if (replaced.count(localStart) || excluded.count(localStart)
            || excludedDays.count(QDate(at.t.year, at.t.month, at.t.day)))
            return;
        const QDateTime end = explicitEnd ? *explicitEnd : EndOf(at, localStart, len);
        if (!Overlaps(localStart, std::max(end, localStart), from, to))
            return;
        if (int(out.size()) >= kIcsMaxOccurrences) {
            full = true;
            return;
        }
        out.push_back({localStart, std::max(end, localStart), subject, start.t.is_date != 0, localStart});
    };

    // DTSTART is the first instance whatever the rules say.
    add(start, first, nullptr);

    const int64_t lengthSecs = len.days ? len.count * 86400 + 7200 : len.count;
    for (icalproperty* p = icalcomponent_get_first_property(master, ICAL_RRULE_PROPERTY); p && !full;
         p = icalcomponent_get_next_property(master, ICAL_RRULE_PROPERTY)) {
        icalrecurrencetype rule = icalproperty_get_rrule(p);
        if (rule.freq == ICAL_NO_RECURRENCE || !MonthDaysCanMatch(rule))
            continue;
        // Nothing past the window is wanted, and libical stops its search
        // for the next instance at UNTIL (without one it would search to
        // the end of its calendar for a rule that no day fits). Two days
        // more cover a UNTIL given in another zone.
        const icaltimetype horizon = InFrameOf(start, to.addDays(2));
        if (icaltime_is_null_time(rule.until) || icaltime_compare(rule.until, horizon) > 0)
            rule.until = horizon;
        if (!RuleIsBounded(rule)) {
            Trace("ICalendar: recurrence of " + uid.toStdString() + " not expanded (too costly a rule)");
            continue;
        }
        std::unique_ptr<icalrecur_iterator, IteratorDeleter> it(icalrecur_iterator_new(rule, start.t));
        if (!it)
            continue;
        // Jump near the window instead of walking from DTSTART (not allowed
        // with COUNT, which counts from the start).
        const QDateTime jump = from.addSecs(-lengthSecs - 86400);
        if (rule.count == 0 && jump > first)
            icalrecur_iterator_set_start(it.get(), InFrameOf(start, jump));
        int steps = 0;
        for (;;) {
            if (++steps > kIcsMaxRuleSteps) {
                Trace("ICalendar: recurrence of " + uid.toStdString() + " cut after "
                      + std::to_string(kIcsMaxRuleSteps) + " steps");
                break;
            }
            icaltimetype t = icalrecur_iterator_next(it.get());
            if (icaltime_is_null_time(t))
                break;
            Stamp at = start;
            at.t = t;
            at.t.zone = start.t.zone;
            const QDateTime local = ToLocal(at);
            if (!local.isValid() || local >= to)
                break;
            add(at, local, nullptr);
            if (full)
                break;
        }
    }

    for (icalproperty* p = icalcomponent_get_first_property(master, ICAL_RDATE_PROPERTY); p && !full;
         p = icalcomponent_get_next_property(master, ICAL_RDATE_PROPERTY)) {
        const icaldatetimeperiodtype rd = icalproperty_get_rdate(p);
        Stamp at = StampOf(r, p);
        if (!at.Valid()) {
            if (icalperiodtype_is_null_period(rd.period))
                continue;
            at.t = rd.period.start;
            at.t.zone = icaltime_is_utc(at.t) ? at.t.zone : nullptr;
            icalparameter* tz = icalproperty_get_first_parameter(p, ICAL_TZID_PARAMETER);
            if (tz && !icaltime_is_utc(at.t))
                at.zone = FindZone(r, icalparameter_get_tzid(tz));
            const QDateTime s = ToLocal(at);
            QDateTime e;
            if (!icaltime_is_null_time(rd.period.end)) {
                Stamp pe = at;
                pe.t = rd.period.end;
                e = ToLocal(pe);
            } else {
                e = s.addSecs(icaldurationtype_as_int(rd.period.duration));
            }
            if (s.isValid() && e.isValid())
                add(at, s, &e);
            continue;
        }
        add(at, ToLocal(at), nullptr);
    }
    if (full)
        Trace("ICalendar: more than " + std::to_string(kIcsMaxOccurrences) + " occurrences of "
              + uid.toStdString() + " in one window");
}

IcsItem::IcsItem() = default;
IcsItem::~IcsItem() = default;
IcsItem::IcsItem(IcsItem&&) noexcept = default;
IcsItem& IcsItem::operator=(IcsItem&&) noexcept = default;

bool IcsItem::Parse(const QByteArray& text, IcsItem& out, QString* error)
{
    out.d.reset();
    auto fail = [&](const QString& why) {
        Trace("ICalendar: item refused: " + why.toStdString());
        if (error)
            *error = why;
        return false;
    };
    if (text.size() > kIcsMaxItemBytes)
        return fail(QStringLiteral("larger than %1 bytes").arg(kIcsMaxItemBytes));
    if (text.contains('\0'))
        return fail(QStringLiteral("not text (NUL byte)"));
    InitLibical();
    ComponentPtr root(icalparser_parse_string(text.constData()));
    if (!root)
        return fail(QStringLiteral("no iCalendar object"));
    if (icalcomponent_isa(root.get()) != ICAL_VCALENDAR_COMPONENT)
        return fail(QStringLiteral("not exactly one VCALENDAR"));
    QString uid;
    bool any = false;
    for (icalcomponent* c = icalcomponent_get_first_component(root.get(), ICAL_ANY_COMPONENT); c;
         c = icalcomponent_get_next_component(root.get(), ICAL_ANY_COMPONENT)) {
        if (!IsItemComponent(icalcomponent_isa(c)))
            continue;
        const char* u = icalcomponent_get_uid(c);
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

bool IcsItem::IsRecurring() const
{
    if (!d)
        return false;
    for (icalcomponent* ev : Events(d->root.get()))
        if (icalcomponent_get_first_property(ev, ICAL_RECURRENCEID_PROPERTY)
            || icalcomponent_get_first_property(ev, ICAL_RRULE_PROPERTY)
            || icalcomponent_get_first_property(ev, ICAL_RDATE_PROPERTY))
            return true;
    return false;
}

std::vector<IcsOccurrence> IcsItem::Occurrences(const QDateTime& from, const QDateTime& to) const
{
    std::vector<IcsOccurrence> out;
    if (!d || !from.isValid() || !to.isValid() || to <= from)
        return out;
    icalcomponent* master = d->Master();
    const bool series = master
        && (icalcomponent_get_first_property(master, ICAL_RRULE_PROPERTY)
            || icalcomponent_get_first_property(master, ICAL_RDATE_PROPERTY));
    std::set<QDateTime> replaced;
    for (icalcomponent* ev : Events(d->root.get())) {
        if (!icalcomponent_get_first_property(ev, ICAL_RECURRENCEID_PROPERTY))
            continue;
        const QDateTime key = d->RecurrenceKey(ev);
        if (!key.isValid())
            continue;
        replaced.insert(key);
        IcsOccurrence o;
        if (!IsCancelled(ev) && d->OneOccurrence(ev, key, o) && Overlaps(o.start, o.end, from, to)
            && int(out.size()) < kIcsMaxOccurrences)
            out.push_back(o);
    }
    if (master && !IsCancelled(master)) {
        if (series) {
            d->Expand(master, from, to, replaced, out);
        } else {
            IcsOccurrence o;
            if (d->OneOccurrence(master, QDateTime(), o) && Overlaps(o.start, o.end, from, to)
                && int(out.size()) < kIcsMaxOccurrences)
                out.push_back(o);
        }
    }
    std::stable_sort(out.begin(), out.end(),
                     [](const IcsOccurrence& a, const IcsOccurrence& b) { return a.start < b.start; });
    if (int(out.size()) > kIcsMaxOccurrences)
        out.resize(kIcsMaxOccurrences);
    return out;
}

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
            if (icalcomponent_get_first_property(ev, ICAL_RECURRENCEID_PROPERTY)
                && d->RecurrenceKey(ev) == recurrenceId)
                target = ev;
        if (!target) {
            // A plain instance of the series: it must be one, then it gets
            // an override of its own.
            bool known = false;
            for (const IcsOccurrence& o : Occurrences(recurrenceId.addDays(-1), recurrenceId.addDays(1)))
                known = known || (o.recurrenceId == recurrenceId);
            if (!known || !master)
                return fail(QStringLiteral("no such occurrence"));
            icalcomponent* ov = icalcomponent_new_clone(master);
            for (icalproperty_kind k : {ICAL_RRULE_PROPERTY, ICAL_RDATE_PROPERTY, ICAL_EXDATE_PROPERTY,
                                        ICAL_EXRULE_PROPERTY, ICAL_RECURRENCEID_PROPERTY})
                while (icalproperty* p = icalcomponent_get_first_property(ov, k)) {
                    icalcomponent_remove_property(ov, p);
                    icalproperty_free(p);
                }
            icalproperty* ms = icalcomponent_get_first_property(master, ICAL_DTSTART_PROPERTY);
            const Stamp frame = d->StartOf(master);
            icalcomponent_add_property(
                ov, TimeProperty(ICAL_RECURRENCEID_PROPERTY, frame, ms, recurrenceId, frame.t.is_date));
            icalcomponent_add_component(r, ov);
            target = ov;
        }
    }

    icalproperty* sp = icalcomponent_get_first_property(target, ICAL_DTSTART_PROPERTY);
    const Stamp frame = d->StartOf(target);
    const bool asDate = frame.t.is_date && start.time() == QTime(0, 0) && end.time() == QTime(0, 0);
    const QDateTime endAt = asDate && end.date() <= start.date() ? start.addDays(1) : end;
    icalproperty* newStart = TimeProperty(ICAL_DTSTART_PROPERTY, frame, sp, start, asDate);
    icalproperty* newEnd = TimeProperty(ICAL_DTEND_PROPERTY, frame, sp, endAt, asDate);
    while (icalproperty* p = icalcomponent_get_first_property(target, ICAL_DURATION_PROPERTY)) {
        icalcomponent_remove_property(target, p);
        icalproperty_free(p);
    }
    ReplaceProperty(target, ICAL_DTSTART_PROPERTY, newStart);
    ReplaceProperty(target, ICAL_DTEND_PROPERTY, newEnd);
    ReplaceProperty(target, ICAL_SUMMARY_PROPERTY, icalproperty_new_summary(subject.toUtf8().constData()));
    int sequence = 0;
    if (icalproperty* q = icalcomponent_get_first_property(target, ICAL_SEQUENCE_PROPERTY))
        sequence = std::max(0, icalproperty_get_sequence(q));
    ReplaceProperty(target, ICAL_SEQUENCE_PROPERTY, icalproperty_new_sequence(sequence + 1));
    ReplaceProperty(target, ICAL_DTSTAMP_PROPERTY, icalproperty_new_dtstamp(NowUtc()));
    ReplaceProperty(target, ICAL_LASTMODIFIED_PROPERTY, icalproperty_new_lastmodified(NowUtc()));
    return true;
}

QByteArray IcsItem::ToBytes() const
{
    if (!d)
        return {};
    return TakeIcalString(icalcomponent_as_ical_string_r(d->root.get()));
}

QString NewIcsUid()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

QByteArray NewAppointmentItem(const QString& uid, const QString& subject, const QDateTime& start,
                              const QDateTime& end)
{
    InitLibical();
    icaltimezone* utc = icaltimezone_get_utc_timezone();
    const QDateTime endAt = end < start ? start : end;
    icalcomponent* ev = icalcomponent_vanew(
        ICAL_VEVENT_COMPONENT, icalproperty_new_uid(uid.toUtf8().constData()),
        icalproperty_new_dtstamp(NowUtc()),
        icalproperty_new_dtstart(icaltime_from_timet_with_zone(start.toSecsSinceEpoch(), 0, utc)),
        icalproperty_new_dtend(icaltime_from_timet_with_zone(endAt.toSecsSinceEpoch(), 0, utc)),
        icalproperty_new_summary(subject.toUtf8().constData()), nullptr);
    ComponentPtr cal(icalcomponent_vanew(ICAL_VCALENDAR_COMPONENT, icalproperty_new_version("2.0"),
                                         icalproperty_new_prodid("-//Vocantra//Vocantra//EN"), ev, nullptr));
    return TakeIcalString(icalcomponent_as_ical_string_r(cal.get()));
}

} // namespace vplat
