/*
 * Stores log-in profiles in numbered ini slots and turns them into TLoginProfile records and back.
 * Reads and writes of the section pass through Profiles(), and a slot counts as free exactly when
 * ParseLoginProfile rejects its value, so the searches, the listing and the rewrite agree on which
 * slots hold a profile. No copy is kept here, so a write shows at the next read.
 * LoadProfileListing does more than read: it also applies the current profile's mode and address
 * to the settings and globals.
 */
#include "core/UnitProfileStore.h"

#include "core/SettingKeys.h"
#include "core/UIpktsCore.h"
#include "core/Udebug.h"
#include "core/UnitCommonProc.h"
#include "core/UnitGlobals.h"
#include "core/UnitLogin.h"

namespace {

QString Profiles(bool read, const QString& key, const QString& value = QString())
{
    return AccessIniValue(read, key, value, settings::kProfile);
}

// The slot of a slot key, 0 for any other key.
int SlotOfKey(const QString& key)
{
    for (int slot = 1; slot <= kProfileSlots; ++slot)
        if (key == ProfileKey(slot))
            return slot;
    // 0 lies outside the slot range, so ReadLoginProfile answers an unknown key with false and an
    // emptied record.
    return 0;
}

} // namespace

bool ParseLoginProfile(const QString& value, TLoginProfile& p)
{
    p = TLoginProfile();
    if (value.isEmpty() || !value.contains(QLatin1Char('#')))
        return false;
    QString rest = value;
    // The text before the next "#", removed with it; without one, all of it.
    auto take = [&rest] {
        const qsizetype at = rest.indexOf(QLatin1Char('#'));
        QString field = at < 0 ? rest : rest.left(at);
        rest = at < 0 ? QString() : rest.mid(at + 1);
        return field;
    };
    // The calls must follow the field order: "Office#LOCAL##201#a#b" gives an empty SystemIP,
    // UserID "201" and Password "a#b".
    p.Name = take();
    p.Mode = take();
    p.SystemIP = take();
    p.UserID = take();
    p.Password = rest;
    return true;
}

QString ComposeLoginProfile(const TLoginProfile& p)
{
    // Four separators are written even for empty fields, so an all-empty record becomes "####" and
    // still occupies its slot; ClearProfileSlot is what frees one.
    return QStringList{p.Name, p.Mode, p.SystemIP, p.UserID, p.Password}.join(QLatin1Char('#'));
}

bool ReadLoginProfile(int slot, TLoginProfile& profile)
{
    if (slot < 1 || slot > kProfileSlots) {
        profile = TLoginProfile();
        return false;
    }
    return ParseLoginProfile(Profiles(true, ProfileKey(slot)), profile);
}

bool ReadLoginProfileByKey(const QString& key, TLoginProfile& profile)
{
    return ReadLoginProfile(SlotOfKey(key), profile);
}

void WriteLoginProfile(int slot, const TLoginProfile& profile)
{
    if (slot >= 1 && slot <= kProfileSlots)
        Profiles(false, ProfileKey(slot), ComposeLoginProfile(profile));
}

void ClearProfileSlot(int slot)
{
    if (slot >= 1 && slot <= kProfileSlots)
        Profiles(false, ProfileKey(slot), QString());
}

int FindProfileSlot(const QString& name)
{
    for (int slot = 1; slot <= kProfileSlots; ++slot) {
        TLoginProfile p;
        if (ReadLoginProfile(slot, p) && p.Name == name)
            return slot;
    }
    return 0;
}

int FirstFreeProfileSlot()
{
    for (int slot = 1; slot <= kProfileSlots; ++slot) {
        TLoginProfile p;
        if (!ReadLoginProfile(slot, p))
            return slot;
    }
    return 0;
}

QString CurrentProfileKey()
{
    return Profiles(true, QLatin1String(profiles::CurrentProfileName));
}

void SetCurrentProfileKey(const QString& key)
{
    Profiles(false, QLatin1String(profiles::CurrentProfileName), key);
}

TProfileListing LoadProfileListing()
{
    TProfileListing l;
    const QString current = CurrentProfileKey();
    for (int slot = 1; slot <= kProfileSlots; ++slot) {
        TLoginProfile p;
        if (!ReadLoginProfile(slot, p))
            continue;
        // Compared before the name is appended, so the size is this name's index in the list, not
        // the slot: with slots 2 and 5 filled and "Profile5" current, CurrentIndex is 1.
        if (ProfileKey(slot) == current)
            l.CurrentIndex = static_cast<int>(l.Names.size());
        l.Names << p.Name;
    }
    if (current.isEmpty() || !ReadLoginProfileByKey(current, l.Current))
        return l;
    l.HasCurrent = true;
    const QString& mode = l.Current.Mode;
    if (mode != QLatin1String("LOCAL") && mode != QLatin1String("REMOTE"))
        return l;
    WriteSetting(ipkts::REMOTEMODE, mode);
    // An empty address is applied too and sets gZaroIp to 0; a malformed one leaves the stored
    // address as it was.
    if (l.Current.SystemIP.isEmpty() || PbxAddressTextValid(l.Current.SystemIP))
        SetZaroAddress(l.Current.SystemIP);
    else
        AddTrace(QStringLiteral("Profile: the current profile's system IP is not an address; not used"));
    return l;
}

int RewriteProfilesNamed(const QString& name, const TLoginProfile& profile, bool makeCurrent)
{
    int rewritten = 0;
    for (int slot = 1; slot <= kProfileSlots; ++slot) {
        TLoginProfile p;
        if (!ReadLoginProfile(slot, p) || p.Name != name)
            continue;
        WriteLoginProfile(slot, profile);
        // When several slots match, the key of the last one remains current.
        if (makeCurrent)
            SetCurrentProfileKey(ProfileKey(slot));
        ++rewritten;
    }
    return rewritten;
}

void SetZaroAddress(const QString& text)
{
    WriteSetting(ipkts::ZAROIPADDRESS, text);
    gZaroIpText = text;
    gZaroIp = text.isEmpty() ? 0 : DottedToHost(text);
}
