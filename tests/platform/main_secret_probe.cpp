// Helper program of the secret-store tests: tells whether libsecret is in
// the process before and after one password is protected, and where the
// key went. Run with the environment the test sets up (session bus or none).
//
//   secret_probe        prints "before=<0|1> after=<0|1> protected=<0|1>"
#include "platform/SecretStore.h"

#include <cstdio>
#include <cstring>
#include <link.h>

namespace {
int Visit(dl_phdr_info* info, size_t, void* found)
{
    if (info->dlpi_name && std::strstr(info->dlpi_name, "libsecret-1.so"))
        *static_cast<bool*>(found) = true;
    return 0;
}

bool SecretLibraryLoaded()
{
    bool found = false;
    dl_iterate_phdr(Visit, &found);
    return found;
}
} // namespace

int main()
{
    const bool before = SecretLibraryLoaded();
    const bool isProtected = vplat::IsProtected(vplat::ProtectSecret("probe"));
    std::printf("before=%d after=%d protected=%d\n", before, SecretLibraryLoaded(), isProtected);
    return 0;
}
