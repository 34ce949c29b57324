// The messaging windows' side of the services the terminal core calls:
// station SMS and instant messages (the slide-out panel and its station
// picker), fixed-line SMS, the inbox. Each call goes to the window that
// serves it and does without while that window does not exist.
#pragma once
#include "core/Services.h"

class TMessagingServices : public MessagingServices {
public:
    // ---- SMS, instant messages and fixed-line SMS (UnitMessagingServicesSms.cpp) ----
    void AddReceivedFixedSMS(const QString& date, const QString& name, const QString& number,
                             const QString& text) override;
    void FixedSMSSent(bool sent) override;
    void AddStation(const QString& number, const QString& name, int status) override;
    void ShowReceivedIM(const QString& sender, const QString& text) override;
    void ShowSMSReply(const QString& number) override;
    // ---- end of SMS block ----
};

// After log-in: the SMS panel and the reply window follow the PBX system
// type (UnitMessagingServicesSms.cpp).
void AdaptMessagingToSystemType(int systemType);

// Points gMessagingServices at the program's one TMessagingServices.
void InstallMessagingServices();
