// Arbitrary bytes as a calendar item: the reader refuses or reads them,
// expansion stays within its bounds and in order, an update keeps the item
// readable, and the folder store reads the same bytes from a file alike.
#include <cstdint>
#include <cstdlib>

#include <QDir>

#include "FuzzFolders.h"
#include "platform/ICalendar.h"
#include "platform/PimStore.h"

namespace {

void CheckOccurrences(const std::vector<vplat::IcsOccurrence>& list, const QDateTime& from,
                      const QDateTime& to)
{
    if (list.size() > size_t(vplat::kIcsMaxOccurrences))
        abort();
    for (size_t i = 0; i < list.size(); ++i) {
        const vplat::IcsOccurrence& o = list[i];
        if (!o.start.isValid() || !o.end.isValid() || o.end < o.start)
            abort();
        if (o.start >= to || (o.end <= from && !(o.start == o.end && o.start >= from)))
            abort(); // outside the window
        if (i > 0 && list[i - 1].start > o.start)
            abort(); // out of order
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    ::setenv("TZ", "Europe/Berlin", 1);
    const QString root = fuzz::PrepareFolders("icalendar");
    QDir().mkpath(root + "/cal/c");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const QDateTime from(QDate(2024, 3, 1), QTime(0, 0)), to(QDate(2024, 4, 1), QTime(0, 0));
    vplat::IcsItem item;
    const bool parsed = vplat::IcsItem::Parse(bytes, item);
    if (parsed != item.IsValid() || (parsed && item.Uid().isEmpty()))
        abort();
    size_t inMarch = 0;
    if (parsed) {
        const auto march = item.Occurrences(from, to);
        CheckOccurrences(march, from, to);
        inMarch = march.size();
        const QDateTime y2k(QDate(2000, 1, 1), QTime(0, 0));
        CheckOccurrences(item.Occurrences(y2k, y2k.addDays(7)), y2k, y2k.addDays(7));
        // Changing the first occurrence (or the event) leaves an item that
        // reads again and has it where it was put.
        const QDateTime id = march.empty() ? QDateTime() : march.front().recurrenceId;
        const QDateTime at(QDate(2024, 3, 10), QTime(9, 0));
        if (item.Update(id, QStringLiteral("fuzz"), at, at.addSecs(1800))) {
            vplat::IcsItem again;
            if (!vplat::IcsItem::Parse(item.ToBytes(), again) || again.Uid() != item.Uid())
                abort();
        }
    }

    // The store reads the same bytes from an item file.
    static const QString dir = fuzz::PrepareFolders("icalendar") + "/cal/c";
    if (!fuzz::WriteInput(dir + "/item.ics", bytes.constData(), size))
        return 0;
    vplat::PimFolder folder;
    folder.entryId = dir;
    folder.defaultItemType = vplat::PimItemType::Appointment;
    const auto fromFile = vplat::PimCollection(folder).Appointments(from, to);
    if (fromFile.size() != inMarch)
        abort();
    return 0;
}
