// The start-up benchmark's floor: a program that loads exactly the shared
// libraries the program loads and prints the mark at once, without making
// an application object or a window. Its time is what the dynamic loader
// and the libraries' own initialisers cost before the program's first line
// runs; no change inside the program lowers it.
#include <cstdio>

int main()
{
    std::fputs("VOCANTRA_SHOWN\n", stdout);
    std::fflush(stdout);
    return 0;
}
