// Helper program of the log-in store tests: writes the six log-in values
// over and over, alternating between two sets, until it is killed. The test
// kills it with SIGKILL at random moments and then reads the store.
//
//   login_writer        (the store and the key come from XDG_CONFIG_HOME;
//                        VOCANTRA_SECRET_BACKEND=file)
//
// Prints "writing" once, just before the first write.
#include "core/TestLoginValues.h"
#include "core/UnitCommonProc.h"

#include <cstdio>

int main()
{
    std::printf("writing\n");
    std::fflush(stdout);
    for (unsigned round = 1;; ++round) {
        const LoginValueSet& set = kLoginValueSets[round % 2];
        for (const LoginValue& v : set.values)
            AccessLoginStore(false, QString::fromLatin1(v.key), QString::fromLatin1(v.value));
    }
}
