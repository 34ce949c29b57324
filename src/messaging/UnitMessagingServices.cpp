/*
 * Hands inbox, voice-mail and group-call notices to two windows, reached through the global
 * pointers FormMessageList and FormConferenceWindow. The methods test the pointer at the moment of
 * the call and store nothing themselves, so a notice that finds no window is not delivered later.
 * InstallMessagingServices makes gMessagingServices point at this object.
 */
#include "messaging/UnitMessagingServices.h"

#include "core/Udebug.h"
#include "messaging/UnitConferenceWindow.h"
#include "messaging/UnitMessageList.h"

int TMessagingServices::SetVoiceMailCount(const QString& station, int count)
{
    // Without the inbox the caller gets its own count back: 3 in, 3 out.
    return FormMessageList ? FormMessageList->SetVoiceMailCount(station, count) : count;
}

bool TMessagingServices::AddReceivedSMS(const QString& date, const QString& name, const QString& sender,
                                        const QString& text)
{
    return FormMessageList && FormMessageList->AddReceivedSMS(date, name, sender, text);
}

void TMessagingServices::VoiceMailBackupEnded()
{
    if (FormMessageList)
        FormMessageList->BackupEnded();
}

void TMessagingServices::AddMissedCall(const QString& name, const QString& number, const QString& coLine,
                                       const QDateTime& start)
{
    if (FormMessageList)
        FormMessageList->AddMissedCall(name, number, coLine, start);
}

void TMessagingServices::UpdateMemberStatus(int index, int indication, int type, int callStatus,
                                            const QString& number)
{
    // The order changes here: type comes in third but goes out last, after callStatus. Both are
    // plain ints, so the compiler would not notice a swap.
    if (FormConferenceWindow)
        FormConferenceWindow->UpdateMemberStatus(index, indication, number, callStatus, type);
}

void TMessagingServices::ShowConfInvitation(const QString& number)
{
    if (FormConferenceWindow)
        FormConferenceWindow->ShowConfInvitation(number);
}

void TMessagingServices::SetGroupName(const QString& name)
{
    if (FormConferenceWindow)
        FormConferenceWindow->SetGroupName(name);
}

void TMessagingServices::TraceConfMsg(const QString& text)
{
    if (FormConferenceWindow)
        FormConferenceWindow->TraceConfMsg(text);
    else
        AddTrace(QStringLiteral("CONF MSG ") + text);
}

void TMessagingServices::ShowMessageList(int page)
{
    if (!FormMessageList)
        return;
    FormMessageList->show();
    FormMessageList->raise();
    FormMessageList->activateWindow();
    FormMessageList->ShowMessagePage(page);
}

void TMessagingServices::CloseMessageWindows()
{
    if (FormMessageList)
        FormMessageList->LogOut();
    if (FormConferenceWindow)
        FormConferenceWindow->LogOut();
}

void InstallMessagingServices()
{
    // Built at the first call and kept until the program ends, so a repeated call, as from the
    // window factories, stores the same address again.
    static TMessagingServices services;
    gMessagingServices = &services;
}
