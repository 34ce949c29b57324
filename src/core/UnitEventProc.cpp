/*
 * Holds the callback slot, which stays empty until another unit assigns it.
 */
#include "core/UnitEventProc.h"

EventProcessorFn gEventProcessor;
