// The messaging windows' side of the terminal core's messaging services:
// the inbox (received SMS, missed calls, voice-mail counts and the backup's
// end) and the group call's invitation and conference window. Installed
// when the inbox is created at start-up.
#pragma once
#include "core/Services.h"

class TMessagingServices : public MessagingServices {
public:
    // ---- The inbox, voice mail and the group call ----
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

void InstallMessagingServices();
