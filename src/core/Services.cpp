/*
 * Defines the service pointers once, null before any static constructor can read them.
 */
#include "core/Services.h"

PhoneWindowServices* gPhoneWindowServices = nullptr;
ContactsServices* gContactsServices = nullptr;
MessagingServices* gMessagingServices = nullptr;
SharingServices* gSharingServices = nullptr;
MediaServices* gMediaServices = nullptr;
