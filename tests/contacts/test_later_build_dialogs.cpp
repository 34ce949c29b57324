// The dialog-like contacts windows made by the start-up build their
// controls later: the LDAP window, the conference-room picker, the
// standard-format window, the folder picker and the number confirmation.
// Each entry point on an unbuilt one answers as on one built at once, and
// built later each looks exactly the same.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QStackedWidget>
#include <QTableWidget>
#include <QTreeWidget>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "contacts/ContactsFixture.h"
#include "contacts/UnitConferenceRoomList.h"
#include "contacts/UnitConfirmPhoneNumber.h"
#include "contacts/UnitLDAP.h"
#include "contacts/UnitMakeStandardFormat.h"
#include "contacts/UnitOutlookDirectory.h"
#include "core/SettingKeys.h"
#include "core/UnitCommonProc.h"
#include "ui/LaterBuild.h"
#include "ui/SkinProbe.h"
#include "ui/zwToolbarBtn.h"

using namespace ctest;

namespace {

// toStdString gives UTF-8, so window texts can be joined and compared as plain std::string values.
std::string S(const QString& s)
{
    return s.toStdString();
}

class LaterBuildDialogs : public ContactsTest {
protected:
    // What the message box showed since the last call.
    std::function<std::string()> Shown()
    {
        // The closure holds this, the fixture, so it must not outlive the test that made it. It
        // empties the box list after reading; otherwise the second window of a pair would report
        // the first one's message as well.
        return [this] {
            const std::string t = S(phone.Texts());
            phone.boxes.clear();
            return t;
        };
    }
};

// One entry point of a dialog-like window, and what it answers; a few
// read only data members and leave the window unbuilt.
template <class W> struct TWindowEntry {
    // Goes into SCOPED_TRACE, so a failure tells which entry it came from.
    const char* Name;
    // Flattens whatever the entry changed or returned into one string, so a single comparison
    // covers texts, flags and page numbers.
    std::function<std::string(W&)> Call;
    // An entry written with two values keeps false here and is expected to build the window; a
    // third value of true reverses that expectation.
    bool StaysUnbuilt = false;
};

// Each entry on a window built at once and on one made as the start-up
// makes it; then the two pictures. The entries build the unbuilt one.
template <class W> void ExpectLaterAsNow(const std::vector<TWindowEntry<W>>& entries, const QString& png)
{
    // The scope object ends when this lambda returns, after the window is constructed. It covers
    // the making of the window but not the later calls on it.
    auto made = [](bool later) {
        std::unique_ptr<ui::TBuildLaterScope> scope;
        if (later)
            scope = std::make_unique<ui::TBuildLaterScope>();
        return std::make_unique<W>();
    };
    // Each entry gets a fresh pair of windows, because an earlier entry on the same window would
    // already have built it and the later one would prove nothing.
    for (const TWindowEntry<W>& e : entries) {
        SCOPED_TRACE(e.Name);
        auto now = made(false);
        // ASSERT macros return from the function they stand in, which is why this helper returns
        // void. A failed one ends the whole comparison, not just this entry.
        ASSERT_TRUE(now->Built());
        const std::string built = e.Call(*now);
        // The first window is destroyed before the second is made, so the two never exist
        // together.
        now.reset();
        auto later = made(true);
        ASSERT_FALSE(later->Built());
        // The yardstick is the answer of the window built at once, not a fixed text, so this
        // checks sameness and leaves the value itself open.
        EXPECT_EQ(e.Call(*later), built);
        // Checked after the call: an ordinary entry must have built the window by now, and one
        // marked StaysUnbuilt must not have.
        EXPECT_EQ(later->Built(), !e.StaysUnbuilt);
    }
    auto now = made(false);
    const QImage atOnce = now->grab().toImage();
    now.reset();
    auto later = made(true);
    ASSERT_FALSE(later->Built());
    // Nothing else has touched this window, so taking its picture is itself the entry that has to
    // build it.
    const QImage built = later->grab().toImage();
    EXPECT_TRUE(later->Built());
    // Saved before the comparisons, so the picture is there to look at even when they fail.
    skinprobe::SaveRender(built, png);
    // A size mismatch stops here and is reported with both sizes, apart from the pixel comparison
    // below.
    ASSERT_EQ(built.size(), atOnce.size());
    EXPECT_TRUE(built == atOnce) << "drawn differently when built later";
}

TEST_F(LaterBuildDialogs, TheLdapWindowBuiltLaterAnswersAndLooksAsBuiltAtOnce)
{
    // Stored before any window is made, so both windows of a pair load the same values. The server
    // name is present and this test writes no search base, so a search with a keyword gets as far
    // as the missing base. The empty port makes the loaded window show its default.
    WriteOption(optiondata::L_SeverName, QStringLiteral("ldap.example.org"));
    WriteOption(optiondata::L_Port, QString());
    const auto shown = Shown();
    ExpectLaterAsNow<TFormLDAP>(
        {
            {"settings loaded",
             [](TFormLDAP& w) {
                 w.LoadSettings();
                 return S(w.Edit_ServerName->text()) + " " + S(w.Edit_Port->text()) + " "
                     + S(w.Edit_maxResult->text());
             }},
            {"settings page",
             [](TFormLDAP& w) {
                 // isHidden is asked instead of isVisible because the window itself is never shown
                 // here; isVisible would be false whatever the page did to the button.
                 w.ShowSettingPage();
                 return std::to_string(w.cxPageControlLDAP->currentIndex())
                     + std::to_string(w.btnApply->isHidden());
             }},
            {"search without a keyword",
             [shown](TFormLDAP& w) {
                 // Blanks alone count as no keyword. The answer holds the message and a 0 or 1 for
                 // a search under way.
                 w.DoSearch(QStringLiteral("  "), false);
                 return shown() + std::to_string(w.Searching());
             }},
            {"search without a base",
             [shown](TFormLDAP& w) {
                 // The settings must be loaded first, or the stored server name would not be in
                 // the edits. The page number is part of the answer because a missing base
                 // switches pages.
                 w.LoadSettings();
                 w.DoSearch(QStringLiteral("grace"), false);
                 return shown() + " " + std::to_string(w.cxPageControlLDAP->currentIndex());
             }},
            {"captions",
             [](TFormLDAP& w) {
                 w.ApplyLanguage();
                 return S(w.LabelTitle->text()) + " " + S(w.btnOK->Caption());
             }},
        },
        QStringLiteral("contacts_ldap_later.png"));
}

TEST_F(LaterBuildDialogs, TheRoomPickerBuiltLaterAnswersAndLooksAsBuiltAtOnce)
{
    const auto shown = Shown();
    ExpectLaterAsNow<TFormConferenceRoomList>(
        {
            {"rooms from the PBX",
             [](TFormConferenceRoomList& w) {
                 // The two rooms differ in number, flag and count, so a mixed-up row or column
                 // changes the answer. The row count comes first in it.
                 w.AddConferenceRoom(QStringLiteral("301"), true, 3);
                 w.AddConferenceRoom(QStringLiteral("302"), false, 0);
                 const QTableWidget* v = w.ListViewRoomList;
                 return std::to_string(v->rowCount()) + " " + S(v->item(0, 1)->text()) + " "
                     + S(v->item(0, 2)->text()) + " " + S(v->item(1, 2)->text());
             }},
            {"OK without a room",
             [shown](TFormConferenceRoomList& w) {
                 // No room was added, so nothing can be chosen. The slash keeps the message and
                 // the room apart when one of them is empty.
                 w.btnOKClick();
                 return shown() + "/" + S(w.ChosenRoom);
             }},
            {"captions",
             [](TFormConferenceRoomList& w) {
                 w.ApplyLanguage();
                 return S(w.ListViewRoomList->horizontalHeaderItem(0)->text()) + " " + S(w.btnOK->Caption());
             }},
        },
        QStringLiteral("contacts_room_picker_later.png"));
}

TEST_F(LaterBuildDialogs, TheStandardFormatWindowBuiltLaterAnswersAndLooksAsBuiltAtOnce)
{
    const auto shown = Shown();
    ExpectLaterAsNow<TFormMakeStandardFormat>(
        {
            {"not running", [](TFormMakeStandardFormat& w) { return std::to_string(w.IsFormatRunning()); },
             true},
            {"columns listed",
             [](TFormMakeStandardFormat& w) {
                 // FormShow is called directly, without showing the window. The semicolon after
                 // each item keeps the item borders visible in the answer.
                 w.FormShow();
                 std::string out;
                 for (int i = 0; i < w.ListBoxColumnList->count(); ++i)
                     out += S(w.ListBoxColumnList->item(i)->text()) + ";";
                 return out;
             }},
            {"country code box",
             [](TFormMakeStandardFormat& w) {
                 // The handler runs without the box being ticked first, so it works from the state
                 // the box was built with.
                 w.CheckBoxAddMyCountryCodeClick();
                 return S(w.EditPrefix->text()) + std::to_string(w.CheckFirstOccur->isChecked());
             }},
            {"replace without a column",
             [shown](TFormMakeStandardFormat& w) {
                 // The flag after the message shows whether the refused replace left a run going.
                 w.btnReplaceClick();
                 return shown() + std::to_string(w.IsFormatRunning());
             }},
            {"captions",
             [](TFormMakeStandardFormat& w) {
                 w.ApplyLanguage();
                 return S(w.LabelTitle->text()) + " " + S(w.btnClose->Caption());
             }},
        },
        QStringLiteral("contacts_standard_format_later.png"));
}

TEST_F(LaterBuildDialogs, TheFolderPickerBuiltLaterAnswersAndLooksAsBuiltAtOnce)
{
    vplat::PimFolder store;
    store.name = QStringLiteral("Personal");
    store.entryId = QStringLiteral("store-1");
    vplat::PimFolder contacts;
    contacts.name = QStringLiteral("Contacts");
    contacts.entryId = QStringLiteral("contacts-1");
    contacts.defaultItemType = vplat::PimItemType::Contact;
    // push_back copies the folder, so its fields have to be set before this line. The lambdas
    // below hold their own copies of the list too.
    store.folders.push_back(contacts);
    const std::vector<vplat::PimFolder> folders{store};
    ExpectLaterAsNow<TFormOutlookDirectory>(
        {
            {"nothing selected",
             [](TFormOutlookDirectory& w) { return std::to_string(w.Selected().has_value()); }},
            {"tree filled",
             [folders](TFormOutlookDirectory& w) {
                 w.Fill(folders);
                 // The tree is three levels deep for one store with one folder: a top item, the
                 // store below it and the folder below that.
                 const QTreeWidgetItem* root = w.TreeViewOutlookDir->topLevelItem(0);
                 return S(root->text(0)) + " " + S(root->child(0)->text(0)) + " "
                     + S(root->child(0)->child(0)->text(0));
             }},
            {"a folder chosen",
             [folders](TFormOutlookDirectory& w) {
                 w.Fill(folders);
                 QTreeWidgetItem* node = w.TreeViewOutlookDir->topLevelItem(0)->child(0)->child(0);
                 // Making the node current is enough for Selected to be asked. An empty result
                 // becomes "none" instead of being dereferenced.
                 w.TreeViewOutlookDir->setCurrentItem(node);
                 const auto f = w.Selected();
                 return f ? S(f->entryId) : std::string("none");
             }},
            {"captions",
             [](TFormOutlookDirectory& w) {
                 w.ApplyFolderDlgLanguage();
                 return S(w.LabelTitle->text()) + " " + S(w.btnCancel->Caption());
             }},
        },
        QStringLiteral("contacts_folder_picker_later.png"));
}

TEST_F(LaterBuildDialogs, TheNumberConfirmationBuiltLaterAnswersAndLooksAsBuiltAtOnce)
{
    // Written before the windows are made, so both windows of each pair work with the same country
    // code.
    WriteSetting("MYCOUNTRYCODE", "81");
    ExpectLaterAsNow<TFormConfirmPhoneNumber>(
        {
            {"no number yet", [](TFormConfirmPhoneNumber& w) { return S(w.ResultNumber()); }},
            {"number split",
             [](TFormConfirmPhoneNumber& w) {
                 w.SetPhoneNumber(QStringLiteral("(6) 5550147"), 0, 0);
                 return S(w.EditNationCode->text()) + " " + S(w.ResultNumber());
             }},
            {"country code left out",
             [](TFormConfirmPhoneNumber& w) {
                 w.SetPhoneNumber(QStringLiteral("+44 (20) 5550100"), 0, 0);
                 // setChecked does not emit clicked, so the click handler is called by hand on the
                 // next line. The answer then holds the number and whether the code edit is still
                 // enabled.
                 w.CheckBoxNationCode->setChecked(false);
                 w.CheckBoxNationCodeClick();
                 return S(w.ResultNumber()) + std::to_string(w.EditNationCode->isEnabled());
             }},
            {"shown again",
             [](TFormConfirmPhoneNumber& w) {
                 // Runs on a window that was never given a number, so it shows the state a first
                 // showing starts from.
                 w.FormShow();
                 return std::to_string(w.CheckBoxNationCode->isChecked()) + " " + S(w.LabelTitle->text());
             }},
        },
        QStringLiteral("contacts_confirm_number_later.png"));
}

} // namespace
