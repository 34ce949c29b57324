#include "contacts/UnitContactsServices.h"

#include "contacts/UnitMakeStandardFormat.h"
#include "contacts/UnitToolbarWin.h"

bool TContactsServices::LookupNumberByName(const QString& name, QString& number)
{
    return FormToolbarWin && FormToolbarWin->LookupNumberByName(name, number);
}

bool TContactsServices::LookupPhonebookName(const std::vector<TDialDigitsForm>& forms, QString& name)
{
    return FormToolbarWin && FormToolbarWin->LookupPhonebookName(forms, name);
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

void InstallContactsServices()
{
    static TContactsServices services;
    gContactsServices = &services;
}
