// The messaging windows' side of the services the terminal core calls:
// station SMS and instant messages (the slide-out panel and its station
// picker), fixed-line SMS, the inbox (received SMS, missed calls,
// voice-mail counts and the backup's end) and the group call's invitation
// and conference window. Each call goes to the window that serves it and
// does without while that window does not exist.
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

    // ---- The inbox, voice mail and the group call (UnitMessagingServices.cpp) ----
    int SetVoiceMailCount(const QString& station, int count) override;
    bool AddReceivedSMS(const QString& date, const QString& name, const QString& sender,
                        const QString& text) override;
    void VoiceMailBackupEnded() override;
    void AddMissedCall(const QString& name, const QString& number, const QString& coLine,
                       const QDateTime& start) override;
    void UpdateMemberStatus(int index, int indication, int type, int callStatus,
                            const QString& number) override;
    void ShowConfInvitation(const QString& number) override;
    void SetGroupName(const QString& name) override;
    void TraceConfMsg(const QString& text) override;
    void ShowMessageList(int page) override;
    void CloseMessageWindows() override;
};

// After log-in: the SMS panel and the reply window follow the PBX system
// type (UnitMessagingServicesSms.cpp).
void AdaptMessagingToSystemType(int systemType);

// Points gMessagingServices at the program's one TMessagingServices.
void InstallMessagingServices();
