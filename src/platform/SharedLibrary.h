// A Debian library opened on first use (dlopen) instead of linked. Linked,
// it and everything it needs would be loaded at every start, before the
// first window is painted, for a feature that most runs never touch.
//
// How to use it
//   struct ZipLib { decltype(&unzOpen2_64) open; ... };   // the header's types
//   bool FillZip(vplat::LibraryFile& f, ZipLib& t)
//   { return f.Take(t.open, "unzOpen2_64") && ...; }
//   const ZipLib* Zip()
//   {
//       static auto* lib = new vplat::SharedLibrary<ZipLib>("libminizip.so.1", "workbook: minizip", FillZip);
//       return lib->Get(); // nullptr: the feature is unavailable
//   }
//
// Rules
//   - The soname is Debian's (the runtime package's file), opened with
//     RTLD_NOW | RTLD_LOCAL: a missing function shows at the open, and the
//     library's names do not leak into the rest of the program.
//   - The first Get() opens and fills the table; a failure keeps its reason
//     (Reason(): the loader's text or the missing function) and writes one
//     trace line, "<label> unavailable: <reason>". Later calls give the
//     same answer without trying again.
//   - A library once opened is never closed, and every table filled stays
//     valid for the rest of the process: a caller may keep the pointer.
//     Make the object with new and never delete it, so that calls made
//     from other statics' destructors still find it.
//   - Tests point a soname at another file (one that does not exist, to
//     take the feature's error path) with SetSharedLibraryFileForTesting;
//     the next Get() of every library of that soname opens anew.
//
// Threads: Get() may be called from any thread. Opening runs under one
// lock for all libraries (the fill function must not call another Get());
// once a table is published it is read without the lock.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <vector>

namespace vplat {

// One opened library file and the functions taken from it by name.
class LibraryFile {
public:
    explicit LibraryFile(const std::string& file);
    bool IsOpen() const { return m_handle != nullptr; }

    // Takes function `name` into fn; false, with the reason kept, when it
    // is missing (or the file did not open).
    template <class Fn> bool Take(Fn& fn, const char* name)
    {
        fn = reinterpret_cast<Fn>(Symbol(name));
        return fn != nullptr;
    }

    // A failure after the functions were taken (an initialisation call).
    void Fail(const std::string& reason);
    // Why opening failed, or the first function that was missing.
    const std::string& Reason() const { return m_reason; }

private:
    void* Symbol(const char* name);
    void* m_handle = nullptr;
    std::string m_file;
    std::string m_reason;
};

// The part of SharedLibrary that does not depend on its table.
class SharedLibraryBase {
public:
    SharedLibraryBase(const SharedLibraryBase&) = delete;
    SharedLibraryBase& operator=(const SharedLibraryBase&) = delete;

    const std::string& Soname() const { return m_soname; }
    // Why the last attempt failed; empty when the library is open or was
    // not tried yet.
    std::string Reason() const;

protected:
    SharedLibraryBase(std::string soname, std::string label);
    ~SharedLibraryBase();

    // Under the open lock: the table when published, else one attempt
    // (open returns the new table or nullptr, filling the reason).
    const void* Load(const void* (*open)(SharedLibraryBase& self, LibraryFile& file));

    std::atomic<const void*> m_table{nullptr};
    std::atomic<const void*> m_last{nullptr};

private:
    friend void SetSharedLibraryFileForTesting(const std::string& soname, const std::string& file);
    std::string m_soname;
    std::string m_label;
    bool m_tried = false;
    std::string m_reason;
};

template <class Table> class SharedLibrary : public SharedLibraryBase {
public:
    using Fill = bool (*)(LibraryFile& file, Table& table);

    SharedLibrary(std::string soname, std::string label, Fill fill)
        : SharedLibraryBase(std::move(soname), std::move(label)), m_fill(fill)
    { }

    // The filled table, or nullptr when the library is unavailable.
    const Table* Get()
    {
        if (const void* t = m_table.load(std::memory_order_acquire))
            return static_cast<const Table*>(t);
        return static_cast<const Table*>(Load(&SharedLibrary::Open));
    }

    // The last table Get() gave, whatever a test changed since; nullptr
    // before the first success. For code that runs only on what an
    // earlier Get() made (a handle of the library's own).
    const Table* Opened() const { return static_cast<const Table*>(m_last.load(std::memory_order_acquire)); }

private:
    static const void* Open(SharedLibraryBase& base, LibraryFile& file)
    {
        auto& self = static_cast<SharedLibrary&>(base);
        auto table = std::make_unique<Table>();
        if (!file.IsOpen() || !self.m_fill(file, *table))
            return nullptr;
        self.m_tables.push_back(std::move(table));
        return self.m_tables.back().get();
    }

    Fill m_fill;
    // Every table filled, the current one last: one a test made stale
    // stays valid for callers that still hold it.
    std::vector<std::unique_ptr<Table>> m_tables;
};

// Tests: the file to open in place of `soname` (empty: the soname again).
// Every library of that soname forgets its table and opens anew on its
// next Get().
void SetSharedLibraryFileForTesting(const std::string& soname, const std::string& file);

} // namespace vplat
