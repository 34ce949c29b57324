#include "messaging/UnitMessagingServices.h"

void InstallMessagingServices()
{
    static TMessagingServices services;
    gMessagingServices = &services;
}
