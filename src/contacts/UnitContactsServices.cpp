/*
 * Passes calls from the terminal core on to the contact windows and keeps no state of its own. The
 * forwarding methods test the global window pointer at the time of the call, so a window may
 * appear or go between two calls; without it, queries answer false, null or an empty text and
 * commands do nothing. Nothing arrives here until InstallContactsServices has set
 * gContactsServices.
 */
#include "contacts/UnitContactsServices.h"

#include "contacts/UnitConferenceRoomList.h"
#include "contacts/UnitConfirmPhoneNumber.h"
#include "contacts/UnitMakeStandardFormat.h"
#include "contacts/UnitOutlookClass.h"
#include "contacts/UnitPhonebookFiles.h"
#include "contacts/UnitToolbarWin.h"

#include <QLineEdit>

// The && keeps the window from being reached through a null pointer; in that case number is left
// as the caller passed it.
bool TContactsServices::LookupNumberByName(const QString& name, QString& number)
{
    return FormToolbarWin && FormToolbarWin->LookupNumberByName(name, number);
}

bool TContactsServices::LookupPhonebookName(const std::vector<TDialDigitsForm>& forms, QString& name)
{
    return FormToolbarWin && FormToolbarWin->LookupPhonebookName(forms, name);
}

// Hands out the window's own dataset, not a copy. The caller must allow for null.
const vplat::Dataset* TContactsServices::PhoneBookDataset()
{
    return FormToolbarWin ? FormToolbarWin->ClientDataSetPhoneBook : nullptr;
}

// Blocks until the user answers. SetPhoneNumber has to come before exec(), since it loads the
// parts that the dialog shows. confirmed is written only after OK; on Cancel or without a dialog
// it keeps its old value.
bool TContactsServices::ConfirmNumber(const QString& number, const QPoint& at, QString& confirmed)
{
    if (!FormConfirmPhoneNumber)
        return false;
    FormConfirmPhoneNumber->SetPhoneNumber(number.trimmed(), at.x(), at.y());
    if (FormConfirmPhoneNumber->exec() != 1)
        return false;
    confirmed = FormConfirmPhoneNumber->ResultNumber();
    return true;
}

bool TContactsServices::IsStandardFormatEnabled()
{
    return FormToolbarWin && FormToolbarWin->IsStandardFormatEnabled();
}

bool TContactsServices::IsFormatRunning()
{
    return FormMakeStandardFormat && FormMakeStandardFormat->IsFormatRunning();
}

void TContactsServices::AddContactFromExternal(const CONTACT_OF_SAMETIME& contact)
{
    if (FormToolbarWin)
        FormToolbarWin->AddContactFromExternal(contact);
}

void TContactsServices::EditContactFromExternal(const CONTACT_OF_SAMETIME& contact, bool locate)
{
    if (FormToolbarWin)
        FormToolbarWin->EditContactFromExternal(contact, locate);
}

void TContactsServices::DeleteContactFromExternal(const CONTACT_OF_SAMETIME& contact)
{
    if (FormToolbarWin)
        FormToolbarWin->DeleteContactFromExternal(contact);
}

// The :: calls the free function of the same name; without it the method would call itself without
// end. ShowOutlookContactPopup below does the same.
void TContactsServices::SyncDatabaseOnLogin()
{
    ::SyncDatabaseOnLogin();
}

void TContactsServices::AddCallLog(const QString& startKey, const QString& number, const QString& callType,
                                   const QString& duration, const QString& coLine)
{
    if (FormToolbarWin)
        FormToolbarWin->AddCallLog(startKey, number, callType, duration, coLine);
}

void TContactsServices::AddRecList(const QString& owner, const QString& name, const QString& number,
                                   const QString& fileName, const QString& path, const QString& coLine)
{
    if (FormToolbarWin)
        FormToolbarWin->AddRecList(owner, name, number, fileName, path, coLine);
}

// Only a CommentState of 1 leads to the click handler; in any other state the call has no effect,
// so it may be repeated.
void TContactsServices::StopCommentRecording()
{
    if (FormToolbarWin && FormToolbarWin->CommentState == 1)
        FormToolbarWin->cxLabelCommentClick(false);
}

void TContactsServices::RestartScheduleDial()
{
    if (FormToolbarWin)
        FormToolbarWin->RestartScheduleDial();
}

void TContactsServices::StopScheduleDial()
{
    if (FormToolbarWin)
        FormToolbarWin->StopScheduleDial();
}

bool TContactsServices::ConfCallListHasRows()
{
    return FormToolbarWin && FormToolbarWin->ConfCallListHasRows();
}

void TContactsServices::ClearConfCallList()
{
    if (FormToolbarWin)
        FormToolbarWin->ClearConfCallList();
}

void TContactsServices::ShowConfRoomFields(const QString& roomNumber, const QString& didNumber,
                                           const QString& enterRoomNumber, const QString& enterAccessCode)
{
    if (FormToolbarWin)
        FormToolbarWin->ShowConfRoomFields(roomNumber, didNumber, enterRoomNumber, enterAccessCode);
}

QString TContactsServices::ConfRoomAccessCode()
{
    if (!FormToolbarWin)
        return QString();
    // This method reads a control of the window directly, so the controls must have been built
    // before the pointer is followed.
    FormToolbarWin->EnsureBuilt();
    return FormToolbarWin->cxTextEditConfAccessCode->text();
}

void TContactsServices::SetConfRoomInfo(int line, const QString& text)
{
    if (FormToolbarWin)
        FormToolbarWin->SetConfRoomInfo(line, text);
}

void TContactsServices::UpdateConfMemberList(bool joined, const QString& room, const QString& member,
                                             int index, int count)
{
    (void)room;
    if (FormToolbarWin)
        FormToolbarWin->UpdateConfMemberList(joined, member, index, count);
}

void TContactsServices::AddConferenceRoom(const QString& room, bool created, int memberCount)
{
    if (FormConferenceRoomList)
        FormConferenceRoomList->AddConferenceRoom(room, created, memberCount);
}

void TContactsServices::ShowOutlookContactPopup(const QString& number, const QString& profileId, bool outside)
{
    ::ShowOutlookContactPopup(number, profileId, outside);
}

// The static object is made on the first call and lasts until the program ends, so the pointer
// stays valid; a later call sets the same address again.
void InstallContactsServices()
{
    static TContactsServices services;
    gContactsServices = &services;
}
