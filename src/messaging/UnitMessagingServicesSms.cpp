// The services of the SMS panel, its station picker and reply window, and
// the fixed-line SMS window.
#include "core/Udebug.h"
#include "messaging/UnitFixedLineSMS.h"
#include "messaging/UnitLeftSlider.h"
#include "messaging/UnitMessagingServices.h"
#include "messaging/UnitSMSLists.h"
#include "messaging/UnitSMSReply.h"

void TMessagingServices::AddReceivedFixedSMS(const QString& date, const QString& name, const QString& number,
                                             const QString& text)
{
    // The trace records that a message was dropped, but not its sender or text.
    if (FormFixedLineSMS)
        FormFixedLineSMS->AddReceivedFixedSMS(date, name, number, text);
    else
        AddTrace(QStringLiteral("Fixed SMS: no fixed-line SMS window; the message is not filed"));
}

void TMessagingServices::FixedSMSSent(bool sent)
{
    if (FormFixedLineSMS)
        FormFixedLineSMS->FixedSMSSent(sent);
}

void TMessagingServices::AddStation(const QString& number, const QString& name, int status)
{
    // The picker shows every station as idle.
    (void)status;
    if (FormSMSLists)
        FormSMSLists->AddStation(number, name);
}

void TMessagingServices::ShowReceivedIM(const QString& sender, const QString& text)
{
    if (FormLeftSlider)
        FormLeftSlider->ShowReceivedIM(sender, text);
}

void TMessagingServices::ShowSMSReply(const QString& number)
{
    // Creates the window when there is none, so a reply can be opened at any time; the other
    // services here skip an absent window.
    CreateFormSMSReply()->ShowReplyTo(number);
}

void AdaptMessagingToSystemType(int systemType)
{
    // Both windows are tested separately, as either can exist without the other. Neither is
    // created here, but an existing reply window whose controls are still waiting gets them built,
    // because its AdaptToSystemType sets the limit on the memo itself.
    if (FormLeftSlider)
        FormLeftSlider->AdaptToSystemType(systemType);
    if (FormSMSReply)
        FormSMSReply->AdaptToSystemType(systemType);
}
