#include "platform/SharedLibrary.h"

#include "platform/Trace.h"

#include <dlfcn.h>

#include <algorithm>
#include <map>
#include <mutex>

namespace vplat {
namespace {

// One lock for every library's open and for the registry below: opening
// is rare, and one lock leaves no order to get wrong.
std::mutex& OpenMutex()
{
    static auto* m = new std::mutex;
    return *m;
}

// Under OpenMutex(): the libraries made so far, and the files tests put in
// place of sonames. Never destroyed (libraries are used from other statics'
// destructors).
struct Registry {
    std::vector<SharedLibraryBase*> libraries;
    std::map<std::string, std::string> files;
};

Registry& TheRegistry()
{
    static auto* r = new Registry;
    return *r;
}

} // namespace

LibraryFile::LibraryFile(const std::string& file) : m_file(file)
{
    // dlerror() is per thread; clear what an earlier call left.
    ::dlerror();
    m_handle = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!m_handle) {
        const char* why = ::dlerror();
        m_reason = why ? why : file + ": cannot be opened";
    }
}

void* LibraryFile::Symbol(const char* name)
{
    if (!m_handle)
        return nullptr;
    void* p = ::dlsym(m_handle, name);
    if (!p && m_reason.empty())
        m_reason = m_file + ": no function " + name;
    return p;
}

void LibraryFile::Fail(const std::string& reason)
{
    if (m_reason.empty())
        m_reason = reason;
}

SharedLibraryBase::SharedLibraryBase(std::string soname, std::string label)
    : m_soname(std::move(soname)), m_label(std::move(label))
{
    std::lock_guard<std::mutex> lock(OpenMutex());
    TheRegistry().libraries.push_back(this);
}

SharedLibraryBase::~SharedLibraryBase()
{
    std::lock_guard<std::mutex> lock(OpenMutex());
    auto& all = TheRegistry().libraries;
    all.erase(std::remove(all.begin(), all.end(), this), all.end());
}

std::string SharedLibraryBase::Reason() const
{
    std::lock_guard<std::mutex> lock(OpenMutex());
    return m_reason;
}

const void* SharedLibraryBase::Load(const void* (*open)(SharedLibraryBase& self, LibraryFile& file))
{
    std::string failure;
    {
        std::lock_guard<std::mutex> lock(OpenMutex());
        if (m_tried)
            return m_table.load(std::memory_order_acquire);
        m_tried = true;
        const auto& files = TheRegistry().files;
        const auto instead = files.find(m_soname);
        LibraryFile file(instead == files.end() ? m_soname : instead->second);
        if (const void* table = open(*this, file)) {
            m_reason.clear();
            m_last.store(table, std::memory_order_release);
            m_table.store(table, std::memory_order_release);
            return table;
        }
        m_reason = file.Reason().empty() ? m_soname + ": not usable" : file.Reason();
        failure = m_label + " unavailable: " + m_reason;
    }
    // Outside the lock: the trace sink is the program's, and may take its own.
    Trace(failure);
    return nullptr;
}

void SetSharedLibraryFileForTesting(const std::string& soname, const std::string& file)
{
    std::lock_guard<std::mutex> lock(OpenMutex());
    Registry& r = TheRegistry();
    if (file.empty())
        r.files.erase(soname);
    else
        r.files[soname] = file;
    for (SharedLibraryBase* l : r.libraries) {
        if (l->m_soname != soname)
            continue;
        l->m_tried = false;
        l->m_reason.clear();
        l->m_table.store(nullptr, std::memory_order_release);
    }
}

} // namespace vplat
