// The contacts windows in a fresh program folder: the language texts, a
// stand-in for the phone window's message box that records what it shows
// and answers questions from a queue, the windows of the contacts created
// as the start-up creates them, and a key worker on a manual clock whose
// keys and dial strings are recorded.
#pragma once
#include <gtest/gtest.h>

#include <QString>
#include <deque>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include "common/TestEnv.h"
#include "contacts/ContactTables.h"
#include "core/Services.h"
#include "core/UnitBtnEvent.h"
#include "platform/Clock.h"

class TFormToolbarWin;

// Test failures show texts as texts.
inline void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}

namespace ctest {

class RecordingPhone : public PhoneWindowServices {
public:
    int ExecuteMessageDlg(const QString& caption, const QString& text, int action, bool modal, int buttons,
                          int kind) override;
    struct Box {
        QString caption;
        QString text;
        int kind = 0;
        bool modal = false;
        int buttons = 0;
    };
    std::vector<Box> boxes;
    // Answers of the modal boxes, oldest first; 2 (No) when empty.
    std::deque<int> answers;
    // The texts shown, in order, as one line ("a | b").
    QString Texts() const;
};

// What the key worker sent: "k98" for a key (its release implied), "d205"
// for a dial message.
class RecordingLink : public TKeyLink {
public:
    void SendKey(uint8_t code) override;
    void SendDialString(const QByteArray& text) override;
    std::vector<std::string> Log() const;

private:
    mutable std::mutex m_lock;
    std::vector<std::string> m_log;
};

class ContactsTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // The contacts window as a restart leaves it: destroyed (its layout
    // stored) and created anew on the same folder.
    void RestartWindows();
    void CreateWindows();
    void DestroyWindows();

    // A contact through the phonebook's own insert (silent).
    vplat::Bookmark Add(const DETAIL_INFO& d);
    vplat::Bookmark Add(const QString& name, const QString& mainNumber);
    static DETAIL_INFO Contact(const QString& name, const QString& mainNumber);
    QString Field(vplat::Bookmark b, const char* field) const;
    vplat::Dataset& Phonebook() const;

    // Runs what the worker has queued on the manual clock and returns what
    // reached the link since the last call, joined by blanks.
    std::string Keys();

    std::unique_ptr<vtest::FreshProgramFolders> folders;
    RecordingPhone phone;
    vplat::ManualClock clock{1000000};
    RecordingLink link;
    std::unique_ptr<TThreadBtnStrEvent> worker;
    size_t keysTaken = 0;
    TFormToolbarWin* win = nullptr;
};

} // namespace ctest
