// The log-in profiles on real files: the value codec with 0 to 4 "#", the
// password field protected on every write and a plain one of an earlier
// version still read, the listing with its current profile, the rewrite by
// name, and the PBX-address test the network windows share.
#include <gtest/gtest.h>

#include <QFile>

#include "common/TestEnv.h"
#include "core/SettingKeys.h"
#include "core/UnitCommonProc.h"
#include "core/UnitGlobals.h"
#include "core/UnitLogin.h"
#include "core/UnitProfileStore.h"
#include "platform/IniFile.h"
#include "platform/SecretStore.h"

namespace {

// Keeps log-in profiles in slots of an ini file, and each test here gets its own temporary program
// and config folder for them. SetUp points the process-wide settings at those folders before
// InitProgramFolders runs. The store writes and reads slots through its own functions, while the
// raw helpers open the same ini section directly, so a test can see what is stored or plant a
// value the store would not write. The listing tests then follow a current profile from its slot
// into the stored settings and the address globals. The codec and address tests need no folder and
// stand outside the fixture.
class ProfileStore : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_oldConfig = qgetenv("XDG_CONFIG_HOME");
        gAppFolder = vtest::MakeTempFolder("app");
        qputenv("XDG_CONFIG_HOME", vtest::MakeTempFolder("cfg").toUtf8());
        qputenv("VOCANTRA_SECRET_BACKEND", "file");
        // Comes after the config folder and the backend are switched: a key remembered from an
        // earlier test would belong to that test's folder.
        vplat::ForgetSecretKeys();
        InitProgramFolders();
        // These globals outlive a test, so an address applied by the test before is cleared here.
        gZaroIpText.clear();
        gZaroIp = 0;
    }
    void TearDown() override
    {
        gAppFolder.clear();
        qputenv("XDG_CONFIG_HOME", m_oldConfig);
        qunsetenv("VOCANTRA_SECRET_BACKEND");
        vplat::ForgetSecretKeys();
    }
    QString File() const { return gAppFolder + "/Database/Profile.ini"; }
    // Reads past the profile store, so the password shows in its stored form; a missing key gives
    // an empty string.
    QString Raw(const QString& key) const { return vplat::IniReadString(File(), "PROFILE", key, QString()); }
    void PutRaw(const QString& key, const QString& value) const
    {
        // A failed ASSERT in a helper returns from the helper only; the calling test records the
        // failure and runs on.
        ASSERT_TRUE(vplat::IniWriteString(File(), "PROFILE", key, value));
    }

    QByteArray m_oldConfig;
};

// Uses EXPECT for each field, so one run shows all the fields that differ; the text names the
// case.
void ExpectProfile(const TLoginProfile& got, const TLoginProfile& want, const QString& what)
{
    EXPECT_EQ(want.Name, got.Name) << what.toStdString();
    EXPECT_EQ(want.Mode, got.Mode) << what.toStdString();
    EXPECT_EQ(want.SystemIP, got.SystemIP) << what.toStdString();
    EXPECT_EQ(want.UserID, got.UserID) << what.toStdString();
    EXPECT_EQ(want.Password, got.Password) << what.toStdString();
}

TEST(ProfileCodec, ZeroToFourSeparatorsAndMore)
{
    struct Case {
        const char* value;
        // The result expected from the parser. The fields in p are compared even when this is
        // false, so a refused value must leave the record blank.
        bool profile;
        TLoginProfile p;
    };
    const Case cases[] = {
        {"", false, {}},
        {"Office", false, {}},
        {"Office#", true, {"Office", "", "", "", ""}},
        {"Office#LOCAL", true, {"Office", "LOCAL", "", "", ""}},
        {"Office#REMOTE#10.1.1.5", true, {"Office", "REMOTE", "10.1.1.5", "", ""}},
        {"Office#LOCAL#10.0.0.1#2001", true, {"Office", "LOCAL", "10.0.0.1", "2001", ""}},
        {"Office#LOCAL#10.0.0.1#2001#pw", true, {"Office", "LOCAL", "10.0.0.1", "2001", "pw"}},
        {"Office#LOCAL##2001#pw", true, {"Office", "LOCAL", "", "2001", "pw"}},
        {"A#LOCAL#1.1.1.1#u#p#w#", true, {"A", "LOCAL", "1.1.1.1", "u", "p#w#"}},
        {"#LOCAL#1.1.1.1#u#p", true, {"", "LOCAL", "1.1.1.1", "u", "p"}},
    };
    for (const Case& c : cases) {
        // A new record for each case, so that no field of the case before can pass for a parsed
        // one.
        TLoginProfile p;
        EXPECT_EQ(c.profile, ParseLoginProfile(c.value, p)) << c.value;
        ExpectProfile(p, c.p, c.value);
    }
    // Composed and read back, every field is what it was (the password may
    // hold "#"; the windows let none into the other fields).
    const TLoginProfile full{"Home", "REMOTE", "192.168.7.9", "3001", "a#b"};
    TLoginProfile back;
    ASSERT_TRUE(ParseLoginProfile(ComposeLoginProfile(full), back));
    ExpectProfile(back, full, "round trip");
    // All four separators are written even when the fields after them are empty, so a composed
    // value can't be mistaken for a free slot.
    EXPECT_EQ(QString("N#LOCAL###"), ComposeLoginProfile({"N", "LOCAL", "", "", ""}));
}

TEST(PbxAddressText, TheAddressesTheWindowsTake)
{
    const std::pair<const char*, bool> cases[] = {
        {"10.0.0.1", true},       {"192.168.1.10", true},
        {"0.0.0.0", true},        {"255.255.255.255", false},
        {"a.b.c.d", false},       {"10..0.1", false},
        {"10.0.0.", false},       {".10.0.0.1", false},
        {"10.0.1", false},        {"10.0.0.1.5", false},
        {"10.0.0.256", false},    {"010.0.0.1", false},
        {"10.0.0.1 junk", false}, {"", false},
        {" 10.0.0.1", false},     {"10.0.0.0x1", false},
    };
    for (const auto& [text, ok] : cases)
        EXPECT_EQ(ok, PbxAddressTextValid(text)) << text;
}

TEST_F(ProfileStore, PasswordsAreStoredProtectedAndAPlainOneIsReadThenProtected)
{
    WriteLoginProfile(2, {"Office", "LOCAL", "10.0.0.1", "2001", "s3cret"});
    const QString stored = Raw("Profile2");
    EXPECT_TRUE(stored.startsWith("Office#LOCAL#10.0.0.1#2001#")) << stored.toStdString();
    EXPECT_FALSE(stored.contains("s3cret"));
    // section with only a start index returns everything from the fifth field to the end, so a "#"
    // inside the password field would not shorten it.
    EXPECT_TRUE(vplat::IsProtected(stored.section('#', 4)));
    EXPECT_FALSE(QString(vplat::SecretMarker()).contains('#'));
    TLoginProfile p;
    ASSERT_TRUE(ReadLoginProfile(2, p));
    EXPECT_EQ("s3cret", p.Password);

    // An earlier version's plain password is used as it is, and the next
    // write of that profile protects it.
    PutRaw("Profile5", "Old#REMOTE#10.2.0.1#77#plainpw");
    ASSERT_TRUE(ReadLoginProfile(5, p));
    EXPECT_EQ("plainpw", p.Password);
    // The password just read goes back in as clear text and the write protects it. The result is 1
    // for the one slot of that name.
    EXPECT_EQ(1, RewriteProfilesNamed("Old", {"Old", "LOCAL", "10.2.0.1", "77", p.Password}, false));
    EXPECT_FALSE(Raw("Profile5").contains("plainpw"));
    ASSERT_TRUE(ReadLoginProfile(5, p));
    EXPECT_EQ("plainpw", p.Password);
    EXPECT_EQ("LOCAL", p.Mode);

    // An empty password stays empty (nothing to protect).
    WriteLoginProfile(3, {"Free", "LOCAL", "", "", ""});
    EXPECT_EQ("Free#LOCAL###", Raw("Profile3"));
}

TEST_F(ProfileStore, SlotsNamesAndTheCurrentKey)
{
    // Slots count from 1, so 0 is free to mean "none" in both the free-slot and the name search.
    EXPECT_EQ(1, FirstFreeProfileSlot());
    for (int slot = 1; slot <= kProfileSlots; ++slot)
        WriteLoginProfile(slot, {QString("P%1").arg(slot), "LOCAL", "10.0.0.1", "", ""});
    EXPECT_EQ(0, FirstFreeProfileSlot());
    EXPECT_EQ(4, FindProfileSlot("P4"));
    EXPECT_EQ(0, FindProfileSlot("p4")) << "names compare exactly";
    ClearProfileSlot(4);
    EXPECT_EQ(4, FirstFreeProfileSlot());
    EXPECT_EQ(0, FindProfileSlot("P4"));
    // A value without "#" is a free slot to every reader.
    PutRaw("Profile6", "garbage");
    // Slot 4 was cleared above and is lower than 6, so it remains the first free one.
    EXPECT_EQ(4, FirstFreeProfileSlot());
    EXPECT_EQ(0, FindProfileSlot("garbage"));

    // The current profile is remembered by its slot key, not by its name.
    SetCurrentProfileKey("Profile7");
    EXPECT_EQ("Profile7", CurrentProfileKey());
    TLoginProfile p;
    EXPECT_TRUE(ReadLoginProfileByKey("Profile7", p));
    EXPECT_EQ("P7", p.Name);
    EXPECT_FALSE(ReadLoginProfileByKey("Profile11", p)) << "only the ten slot keys are profiles";
    EXPECT_FALSE(ReadLoginProfileByKey("CurrentProfileName", p));
}

TEST_F(ProfileStore, TheListingAppliesTheCurrentProfile)
{
    WriteSetting("REMOTEMODE", "LOCAL");
    // An address that neither profile holds, so applying one of them would show.
    WriteSetting("ZAROIPADDRESS", "10.9.9.9");
    WriteLoginProfile(2, {"Office", "REMOTE", "10.1.1.5", "2001", "pw"});
    WriteLoginProfile(5, {"Home", "LOCAL", "192.168.0.2", "3001", "pw2"});

    // No current profile: nothing selected, nothing applied.
    TProfileListing l = LoadProfileListing();
    // The names follow slot order without gaps: slot 2 is at index 0 and slot 5 at index 1.
    // CurrentIndex counts in this list, not in slots.
    EXPECT_EQ((QStringList{"Office", "Home"}), l.Names);
    EXPECT_EQ(-1, l.CurrentIndex);
    EXPECT_FALSE(l.HasCurrent);
    EXPECT_EQ("LOCAL", ReadSetting("REMOTEMODE"));
    EXPECT_EQ("10.9.9.9", ReadSetting("ZAROIPADDRESS"));

    SetCurrentProfileKey("Profile2");
    l = LoadProfileListing();
    EXPECT_EQ(0, l.CurrentIndex);
    ASSERT_TRUE(l.HasCurrent);
    EXPECT_EQ("2001", l.Current.UserID);
    EXPECT_EQ("REMOTE", ReadSetting("REMOTEMODE"));
    EXPECT_EQ("10.1.1.5", ReadSetting("ZAROIPADDRESS"));
    EXPECT_EQ(0x0A010105u, gZaroIp);

    // A current profile whose address is no address gives its mode only.
    WriteLoginProfile(2, {"Office", "LOCAL", "255.255.255.255", "2001", "pw"});
    l = LoadProfileListing();
    EXPECT_EQ("LOCAL", ReadSetting("REMOTEMODE"));
    // This address is left from the load before, since the new one was refused.
    EXPECT_EQ("10.1.1.5", ReadSetting("ZAROIPADDRESS"));
    // A multicast profile (no address) clears it.
    WriteLoginProfile(2, {"Office", "REMOTE", "", "2001", "pw"});
    l = LoadProfileListing();
    EXPECT_EQ("", ReadSetting("ZAROIPADDRESS"));
    EXPECT_EQ(0u, gZaroIp);
    // Another mode than LOCAL or REMOTE changes nothing.
    WriteSetting("ZAROIPADDRESS", "10.9.9.9");
    WriteLoginProfile(2, {"Office", "local", "10.1.1.5", "2001", "pw"});
    l = LoadProfileListing();
    EXPECT_EQ("REMOTE", ReadSetting("REMOTEMODE"));
    EXPECT_EQ("10.9.9.9", ReadSetting("ZAROIPADDRESS"));

    // The current profile deleted: the key points at a free slot, nothing
    // is selected.
    ClearProfileSlot(2);
    l = LoadProfileListing();
    EXPECT_EQ((QStringList{"Home"}), l.Names);
    EXPECT_EQ(-1, l.CurrentIndex);
    EXPECT_FALSE(l.HasCurrent);
    // Loading does not repair the key; it keeps naming the cleared slot.
    EXPECT_EQ("Profile2", CurrentProfileKey());
}

TEST_F(ProfileStore, RewriteByNameMakesCurrent)
{
    WriteLoginProfile(3, {"Office", "LOCAL", "10.0.0.1", "2001", "pw"});
    WriteLoginProfile(8, {"Home", "LOCAL", "10.0.0.2", "3001", "pw"});
    // Asks to make the profile current, but with no slot of that name the current key must stay
    // unset.
    EXPECT_EQ(0, RewriteProfilesNamed("Nobody", {"Nobody", "LOCAL", "", "", ""}, true));
    EXPECT_EQ("", CurrentProfileKey());
    EXPECT_EQ(1, RewriteProfilesNamed("Home", {"Home", "REMOTE", "", "3001", "new"}, true));
    EXPECT_EQ("Profile8", CurrentProfileKey());
    TLoginProfile p;
    ASSERT_TRUE(ReadLoginProfile(8, p));
    ExpectProfile(p, {"Home", "REMOTE", "", "3001", "new"}, "rewritten");
    // One call has to keep three places in step: the text global, the numeric global and the
    // stored setting. An empty text brings the number to 0.
    SetZaroAddress("10.4.4.4");
    EXPECT_EQ("10.4.4.4", gZaroIpText);
    EXPECT_EQ(0x0A040404u, gZaroIp);
    EXPECT_EQ("10.4.4.4", ReadSetting("ZAROIPADDRESS"));
    SetZaroAddress("");
    EXPECT_EQ(0u, gZaroIp);
}

} // namespace
