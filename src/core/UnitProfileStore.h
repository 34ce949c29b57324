// The log-in profiles of the network windows: section "PROFILE" of
// "\Database\Profile.ini", read and written one value at a time through
// AccessIniValue (which keeps each password field protected and reads a
// plain one of an earlier version as it is). "CurrentProfileName" holds the
// key of the current profile ("Profile3"), never its name, so renaming the
// current profile keeps it current.
//
// A profile value is five fields joined by "#": name, mode ("LOCAL" or
// "REMOTE"), system IP (empty for a multicast profile), user ID, password.
// Fields are not escaped: the windows let no "#" into the first four. A
// value that is empty or holds no "#" is not a profile (a free slot). When
// a field finds no further "#" it takes the whole rest and the later fields
// are empty, so no character is ever dropped; the password takes everything
// after the fourth "#".
//
// UI thread (the settings store opens the file anew at each call).
#pragma once
#include <QString>
#include <QStringList>

constexpr int kProfileSlots = 10;

struct TLoginProfile {
    QString Name;
    QString Mode; // "LOCAL" or "REMOTE" (anything else reads as given)
    QString SystemIP;
    QString UserID;
    QString Password;
};

// The value rule above; false for a value that is not a profile.
bool ParseLoginProfile(const QString& value, TLoginProfile& profile);
QString ComposeLoginProfile(const TLoginProfile& profile);

// Slot 1 .. 10 (key ProfileKey(slot), UnitCommonProc.h); false when the slot is free (or not a profile).
bool ReadLoginProfile(int slot, TLoginProfile& profile);
bool ReadLoginProfileByKey(const QString& key, TLoginProfile& profile);
void WriteLoginProfile(int slot, const TLoginProfile& profile);
void ClearProfileSlot(int slot);
// The first slot whose profile has exactly that name (case-sensitive), or 0.
int FindProfileSlot(const QString& name);
// The first free slot, or 0 when all ten hold a profile.
int FirstFreeProfileSlot();

QString CurrentProfileKey();
void SetCurrentProfileKey(const QString& key);

// What the profile lists of the network windows show: the profile names in
// slot order and the index of the current profile among them (-1 none).
// Reading it applies the current profile: its mode goes to "REMOTEMODE"
// and, when its system IP is empty or a usable address, to
// "ZAROIPADDRESS" with gZaroIp; a profile with another mode than LOCAL or
// REMOTE changes nothing.
struct TProfileListing {
    QStringList Names;
    int CurrentIndex = -1;
    bool HasCurrent = false; // a current profile was found and parsed
    TLoginProfile Current;
};
TProfileListing LoadProfileListing();

// Every slot whose profile has that name, rewritten as the given profile
// (its name included); with makeCurrent each becomes the current profile.
// Returns how many slots were rewritten.
int RewriteProfilesNamed(const QString& name, const TLoginProfile& profile, bool makeCurrent);

// Writes "ZAROIPADDRESS" and sets gZaroIpText and gZaroIp (0 for an empty
// text), as every writer of the PBX address must.
void SetZaroAddress(const QString& text);
