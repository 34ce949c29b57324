#include "core/Services.h"

PhoneWindowServices* gPhoneWindowServices = nullptr;
ContactsServices* gContactsServices = nullptr;
MessagingServices* gMessagingServices = nullptr;
MediaServices* gMediaServices = nullptr;
