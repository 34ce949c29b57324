// Program entry; the start-up sequence lives in the phone window layer.
#include "phone/UnitProgramStart.h"

int main(int argc, char** argv)
{
    return ProgramMain(argc, argv);
}
