// The windows as the message and conference tests see them: every call the
// terminal makes into the phone window, the contacts and the messaging
// windows, written as one line each into one log, in order.
#pragma once
#include <QString>
#include <QStringList>
#include <map>

#include "core/Services.h"

namespace msgtest {

// Implements the phone window, contacts and messaging services in one object and writes what it is
// told as text lines into one list, so that a test can compare the order of calls across the
// three. Building the object points the three global service pointers at it, and destroying it
// sets them back to null. Questions are answered from fields that the test sets or that earlier
// calls filled: the open boxes, the access code, the tray state and the voice mail counts.
// Clearing the list leaves those fields as they are.
class Windows : public PhoneWindowServices, public ContactsServices, public MessagingServices {
public:
    Windows() { Install(); }
    ~Windows() override { Uninstall(); }
    void Install()
    {
        gPhoneWindowServices = this;
        gContactsServices = this;
        gMessagingServices = this;
    }
    // Clears the pointers whichever object set them. With two objects alive, the end of one
    // therefore also detaches the other until its Install is called again.
    static void Uninstall()
    {
        gPhoneWindowServices = nullptr;
        gContactsServices = nullptr;
        gMessagingServices = nullptr;
    }

    // Phone window.
    int ExecuteMessageDlg(const QString&, const QString& text, int, bool, int, int kind) override
    {
        // The first string and the unnamed numbers are dropped from the line. The answer is 0 at
        // once, so no test ever waits for a user.
        Log(QStringLiteral("box %1 %2").arg(kind).arg(text));
        return 0;
    }
    void SetTrayState(bool animate, int icon, const QString& tip) override
    {
        // Kept so that TrayAnimating gives back what was last set here.
        trayAnimating = animate;
        Log(QStringLiteral("tray %1 %2 %3").arg(int(animate)).arg(icon).arg(tip));
    }
    bool TrayAnimating() override { return trayAnimating; }
    void ShowMessageCounter(int kind, const QString& text, bool lit) override
    {
        Log(QStringLiteral("counter %1 %2 %3").arg(kind).arg(text).arg(lit ? "lit" : "plain"));
    }
    void SetFixedLineSmsAvailable(bool available, int maxLength) override
    {
        Log(QStringLiteral("fixed %1 %2").arg(available ? "on" : "off").arg(maxLength));
    }
    void SetGroupConferenceAvailable(bool available) override
    {
        Log(QStringLiteral("group conference %1").arg(int(available)));
    }
    // Compares the whole text. ExecuteMessageDlg does not add to openBoxes, so a test that wants a
    // box to count as open must put its text there itself.
    bool MessageBoxOpen(const QString& text) override { return openBoxes.contains(text); }

    // Contacts.
    void RestartScheduleDial() override { Log(QStringLiteral("schedule restart")); }
    void ShowConfRoomFields(const QString& room, const QString& did, const QString& enterRoom,
                            const QString& enterCode) override
    {
        // One arg call takes the four texts together, so a percent sign with a digit inside one
        // text is not taken as the place of the next.
        Log(QStringLiteral("room fields %1|%2|%3|%4").arg(room, did, enterRoom, enterCode));
    }
    // Answers from the field and logs nothing, so a test cannot see from the log that the code was
    // asked for.
    QString ConfRoomAccessCode() override { return accessCode; }
    void SetConfRoomInfo(int line, const QString& text) override
    {
        Log(QStringLiteral("room info %1 %2").arg(line).arg(text));
    }
    void UpdateConfMemberList(bool joined, const QString& room, const QString& member, int index,
                              int count) override
    {
        // The three texts fill the first three places, then index and count the last two: a second
        // of three members joining gives "member + 4001 201 2/3".
        Log(QStringLiteral("member %1 %2 %3 %4/%5")
                .arg(joined ? "+" : "-", room, member)
                .arg(index)
                .arg(count));
    }
    void AddConferenceRoom(const QString& room, bool created, int count) override
    {
        Log(QStringLiteral("room %1 %2 %3").arg(room).arg(int(created)).arg(count));
    }
    void AddContactFromExternal(const CONTACT_OF_SAMETIME& c) override
    {
        Log(QStringLiteral("contact add ") + Text(c));
    }
    void EditContactFromExternal(const CONTACT_OF_SAMETIME& c, bool locate) override
    {
        Log(QStringLiteral("contact %1 ").arg(locate ? "locate" : "update") + Text(c));
    }
    void DeleteContactFromExternal(const CONTACT_OF_SAMETIME& c) override
    {
        Log(QStringLiteral("contact delete ") + Text(c));
    }

    // Messaging.
    int SetVoiceMailCount(const QString& station, int count) override
    {
        Log(QStringLiteral("voicemail %1 %2").arg(station).arg(count));
        // An empty station changes no count but still gets its log line and the current sum.
        if (!station.isEmpty())
            voiceMail[station] = count;
        // A station's new count replaces its old one. With 3 for one station and 2 for another the
        // result is 5; a later 0 for the first makes it 2.
        int sum = 0;
        for (const auto& [s, c] : voiceMail)
            sum += c;
        return sum;
    }
    bool AddReceivedSMS(const QString& date, const QString& name, const QString& sender,
                        const QString& text) override
    {
        // Counted before logSms is looked at, so the number is right with the log line switched
        // off too.
        ++smsFiled;
        if (logSms)
            Log(QStringLiteral("sms %1|%2|%3|%4").arg(date, name, sender, text));
        return true;
    }
    void AddReceivedFixedSMS(const QString& date, const QString& name, const QString& number,
                             const QString& text) override
    {
        Log(QStringLiteral("fixed sms %1|%2|%3|%4").arg(date, name, number, text));
    }
    void FixedSMSSent(bool sent) override { Log(QStringLiteral("fixed sent %1").arg(int(sent))); }
    void AddStation(const QString& number, const QString& name, int status) override
    {
        Log(QStringLiteral("station %1|%2|%3").arg(number, name).arg(status));
    }
    void ShowReceivedIM(const QString& sender, const QString& text) override
    {
        Log(QStringLiteral("im %1|%2").arg(sender, text));
    }
    void UpdateMemberStatus(int index, int indication, int type, int callStatus,
                            const QString& number) override
    {
        Log(QStringLiteral("group %1 %2 %3 %4 %5")
                .arg(index)
                .arg(indication)
                .arg(type)
                .arg(callStatus)
                .arg(number));
    }
    void ShowConfInvitation(const QString& number) override { Log(QStringLiteral("invite ") + number); }
    void SetGroupName(const QString& name) override { Log(QStringLiteral("group name ") + name); }
    void TraceConfMsg(const QString& text) override { Log(QStringLiteral("conf msg ") + text); }
    void VoiceMailBackupEnded() override { Log(QStringLiteral("backup ended")); }

    static QString Text(const CONTACT_OF_SAMETIME& c)
    {
        // Empty fields keep their separators, so that a value in the wrong field shows up: a name
        // and a number alone give "Ann||201||".
        return QStringList{c.Name, c.Office, c.Number, c.Cellular, c.HomeTel}.join(QLatin1Char('|'));
    }
    void Log(const QString& line) { log << line; }

    QStringList log;
    bool trayAnimating = false;
    QString accessCode = QStringLiteral("55555");
    QStringList openBoxes;
    // Last count by station. It lasts as long as the object, so counts of an earlier step still
    // add to the sums of later ones.
    std::map<QString, int> voiceMail;
    // The burst benchmark counts SMS without a log line each.
    bool logSms = true;
    int smsFiled = 0;
};

} // namespace msgtest
