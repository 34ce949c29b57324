// The name shown for a number (call display, pop-ups, call log, inboxes,
// group calls): first the name cache of earlier answers, then the own
// number, then the favourites of the main window, then the phonebook, each
// tried in a fixed series of written forms of the number, so that a number
// the PBX reports matches one stored in international or bracketed form.
// A miss is cached with the text of "com_unknown", so that it is not
// searched again until the cache is emptied (ClearCallerNameCache,
// UnitCommonProc).
//
// The phonebook is asked through the contacts services with the forms as
// data (digits that a contact's dial-digit column equals or ends with):
// a number from the PBX never becomes filter or SQL text.
//
// Threads: UI thread only.
#pragma once
#include "core/Services.h"

#include <QString>
#include <vector>

// The cache: the name of a number when it was looked up before (the first
// entry of the number, the answer of a failed search included).
bool DP_GetSearchPrevValue(const QString& number, QString& name);
// A new entry; a number already cached keeps its first name.
void AddNameCacheEntry(const QString& number, const QString& name);

// One written form of the number: variant 0..10 of the station forms that
// favourites are compared with ("+82 (2) 1234" and the like), after the
// first matching dialling prefix ("FILTERINGCODE1" to "3") is cut. Empty
// for a variant that does not exist, an empty number or one beginning with
// "CO".
QString BuildNumberFilter(int variant, QString number, const QString& countryCode, const QString& areaCode);
// One form for the phonebook, variant 0..9: the digits a dial-digit column
// equals (0..7) or ends with (8, 9: at least 5 digits). Empty digits for a
// variant that does not exist.
TDialDigitsForm BuildPhonebookForm(int variant, QString number, const QString& countryCode,
                                   const QString& areaCode);

// name: written only as found (or "com_unknown" / "com_myself" as the
// steps say); a failed search leaves what the caller put in. exactOnly:
// the number is matched only as given (internal calls).
bool LookupCallerName(QString& name, const QString& number, bool exactOnly);
// The number for a name typed instead of a number: the favourites (names
// compared without regard to the case of a..z), then the phonebook.
bool LookupNumberByName(const QString& name, QString& number);
