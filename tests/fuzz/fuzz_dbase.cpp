// Arbitrary bytes as a dBase table and its memo file (the first four bytes,
// little-endian, give the table's share of the rest): a table that opens
// must read every value, take an edit and an appended record, and open
// again with one row more.
#include <cstdint>
#include <cstdlib>

#include "FuzzFolders.h"
#include "platform/ByteOrder.h"
#include "platform/DBase.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::PrepareFolders("dbase");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 4)
        return 0;
    const size_t rest = size - 4;
    const size_t tableSize = rest == 0 ? 0 : vplat::GetLE32(data) % (rest + 1);
    static const QString dir = fuzz::PrepareFolders("dbase");
    const QString table = dir + "/T.DBF";
    if (!fuzz::WriteInput(table, reinterpret_cast<const char*>(data + 4), tableSize)
        || !fuzz::WriteInput(dir + "/T.DBT", reinterpret_cast<const char*>(data + 4 + tableSize),
                             rest - tableSize))
        return 0;
    int rows = 0;
    {
        vplat::DBaseTable t;
        if (!t.Open(table))
            return 0;
        rows = t.RowCount();
        for (int r = 0; r < rows; ++r) {
            for (int f = 0; f < t.Fields().size(); ++f)
                (void)t.Value(r, f);
        }
        const QString first = t.Fields().first().name;
        (void)t.Find({first}, {rows > 0 ? t.Value(0, 0) : QString()});
        if (rows > 0) {
            vplat::DBaseRecord rec = t.Edit(0);
            for (int f = 0; f < t.Fields().size(); ++f)
                t.SetValue(rec, f, QStringLiteral("1"));
            if (!t.Post(rec))
                abort();
        }
        vplat::DBaseRecord added = t.NewRecord();
        for (int f = 0; f < t.Fields().size(); ++f)
            t.SetValue(added, f, QStringLiteral("Name 2"));
        if (!t.Post(added))
            return 0; // a full table
    }
    vplat::DBaseTable again;
    if (!again.Open(table) || again.RowCount() != rows + 1)
        abort(); // what we wrote must open, with the new row
    return 0;
}
