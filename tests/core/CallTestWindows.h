// The phone window's services as the call tests see them: every call view
// and every call-log record kept in order, and favourites to look names up
// in.
#pragma once
#include <QString>
#include <vector>

#include "core/Services.h"
#include "core/UnitGlobals.h"

namespace calltest {

struct LogRecord {
    QString key;
    QString number;
    QString type;
    QString duration;
    QString line;
    bool operator==(const LogRecord&) const = default;
};

class CallWindows : public PhoneWindowServices {
public:
    int ExecuteMessageDlg(const QString&, const QString&, int, bool, int, int) override { return 0; }
    void ShowCallInfo(const CallInfo& call) override { shown.push_back(call); }
    void PassCallToCallLog(const QString& key, const QString& number, const QString& type,
                           const QString& duration, const QString& line) override
    {
        log.push_back({key, number, type, duration, line});
    }
    void ShowLcdIdleView(bool idle) override { idleCalls.push_back(idle); }
    std::vector<TFavourite> FavouriteContacts() override { return favourites; }
    void SetCallControlsEnabled(bool on) override { controls.push_back(on); }
    void ShowRecordingState(bool on) override { recordingShown.push_back(on); }
    void RestartRecoverSendPlayOut() override { ++playoutRestarts; }

    std::vector<CallInfo> shown;
    std::vector<LogRecord> log;
    std::vector<bool> idleCalls;
    std::vector<TFavourite> favourites;
    std::vector<bool> controls;
    std::vector<bool> recordingShown;
    int playoutRestarts = 0;
};

// The room members the contacts window is given and the instant messages
// the messaging windows are given.
class CallRooms : public ContactsServices {
public:
    void UpdateConfMemberList(bool joined, const QString& room, const QString& member, int, int) override
    {
        rooms.push_back((joined ? QStringLiteral("+") : QStringLiteral("-")) + room + QLatin1Char(' ')
                        + member);
    }
    std::vector<QString> rooms;
};
class CallMessages : public MessagingServices {
public:
    void ShowReceivedIM(const QString& sender, const QString& text) override
    {
        ims.push_back(sender + QLatin1Char(':') + text);
    }
    std::vector<QString> ims;
};

// Every entry free, start times included.
inline void ResetCallTable()
{
    for (CallInfo& e : gCallInfos)
        e = CallInfo{};
}

} // namespace calltest
