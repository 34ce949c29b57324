/*
 * Builds the contacts windows around recorders and takes them down again for each test. SetUp goes
 * from folders and settings to the key worker and then the windows, and TearDown runs the other
 * way, so the windows never outlive what they use. Message boxes end up in phone, while keys and
 * dial strings travel through the worker's thread into link. Keys() moves the manual clock forward
 * step by step, so pauses between keys cost no real time.
 */
#include "contacts/ContactsFixture.h"

#include <QApplication>
#include <QPointer>
#include <QStringList>

#include "contacts/UnitConfirmPhoneNumber.h"
#include "contacts/UnitDetailInfo.h"
#include "contacts/UnitMakeStandardFormat.h"
#include "contacts/UnitPhonebookColumn.h"
#include "contacts/UnitToolbarWin.h"
#include "core/UnitCommonProc.h"
#include "core/UnitGlobals.h"
#include "core/UnitLanguage.h"
#include "core/UnitRegister.h"

namespace ctest {

int RecordingPhone::ExecuteMessageDlg(const QString& caption, const QString& text, int, bool modal,
                                      int buttons, int kind)
{
    boxes.push_back({caption, text, kind, modal, buttons});
    // A modeless box is recorded but takes no answer from the queue, so tests queue answers for
    // modal boxes only.
    if (!modal)
        return 0;
    if (answers.empty())
        return 2;
    const int a = answers.front();
    answers.pop_front();
    return a;
}

QString RecordingPhone::Texts() const
{
    QStringList t;
    for (const Box& b : boxes)
        t << b.text;
    return t.join(QStringLiteral(" | "));
}

void RecordingLink::SendKey(uint8_t code)
{
    // The worker sends from its own thread while the test reads Log(), so both sides take the
    // lock.
    std::lock_guard<std::mutex> lk(m_lock);
    m_log.push_back("k" + std::to_string(code));
}

void RecordingLink::SendDialString(const QByteArray& text)
{
    std::lock_guard<std::mutex> lk(m_lock);
    m_log.push_back("d" + text.toStdString());
}

std::vector<std::string> RecordingLink::Log() const
{
    std::lock_guard<std::mutex> lk(m_lock);
    return m_log;
}

void ContactsTest::SetUp()
{
    // The environment must point at the new folders before InitProgramFolders runs, and settings
    // can be written only after that.
    folders = std::make_unique<vtest::FreshProgramFolders>(QStringLiteral("contacts"));
    gAppFolder = folders->Home();
    InitProgramFolders();
    ASSERT_TRUE(LoadLanguageFileFrom(vtest::SourceDir() + "/resources/Language.txt"));
    gLanguageMode = 1;
    gPhoneWindowServices = &phone;
    for (const char* k : {"COACCESSCODE", "PBXACCESSCODE", "MYCOUNTRYCODE", "MYAREACODE", "INTERNATIONALCODE",
                          "IPCOACCESSCODE", "DIALAREACODE", "PREFIXDIALNUMBER", "PAUSETIME"})
        WriteSetting(QLatin1String(k), QString());
    // Whole strings go out as one dial message.
    gLastP5System = true;
    // These globals outlive a test, so each one starts from a known state.
    gSpeakerOn = false;
    for (CallInfo& c : gCallInfos)
        c = CallInfo();
    worker = std::make_unique<TThreadBtnStrEvent>(link, &clock);
    worker->Start();
    gBtnEventThread = worker.get();
    ClearCallerNameCache();
    CreateWindows();
}

void ContactsTest::TearDown()
{
    DestroyWindows();
    gBtnEventThread = nullptr;
    worker->Stop();
    worker.reset();
    gPhoneWindowServices = nullptr;
    gContactsServices = nullptr;
    folders.reset();
}

void ContactsTest::CreateWindows()
{
    CreateFormConfirmPhoneNumber();
    CreateFormMakeStandardFormat();
    CreateFormPhonebookColumn();
    CreateFormToolbarWin();
    win = FormToolbarWin;
}

void ContactsTest::DestroyWindows()
{
    // Open editors go first: they release their rows with the window.
    std::vector<QPointer<TFormDetailInfo>> editors;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* e = qobject_cast<TFormDetailInfo*>(w))
            editors.push_back(e);
    // The pointers turn null if deleting one editor takes another with it, and deleting null does
    // nothing.
    for (const QPointer<TFormDetailInfo>& e : editors)
        delete e.data();
    // Reverse order of CreateWindows.
    delete FormToolbarWin;
    delete FormPhonebookColumn;
    delete FormMakeStandardFormat;
    delete FormConfirmPhoneNumber;
    win = nullptr;
}

void ContactsTest::RestartWindows()
{
    // Folder, settings, worker and recorders stay as they are, so the new windows find what the
    // old ones stored.
    DestroyWindows();
    CreateWindows();
}

DETAIL_INFO ContactsTest::Contact(const QString& name, const QString& mainNumber)
{
    DETAIL_INFO d;
    d.NAME = name;
    d.MAIN_NUM = mainNumber;
    return d;
}

vplat::Bookmark ContactsTest::Add(const DETAIL_INFO& d)
{
    EXPECT_TRUE(win->InsertContact(d, true)) << d.NAME.toStdString();
    return Phonebook().Find([](const vplat::RowView&) { return true; });
}

vplat::Bookmark ContactsTest::Add(const QString& name, const QString& mainNumber)
{
    return Add(Contact(name, mainNumber));
}

QString ContactsTest::Field(vplat::Bookmark b, const char* field) const
{
    return Phonebook().Row(b).FieldByName(QString::fromLatin1(field)).AsString();
}

vplat::Dataset& ContactsTest::Phonebook() const
{
    return *win->ClientDataSetPhoneBook;
}

std::string ContactsTest::Keys()
{
    TThreadBtnStrEvent& w = *worker;
    for (int guard = 0; guard < 2000; ++guard) {
        // The worker is settled when it is idle or waits for a due time; a negative due time means
        // that it is still busy. The clock may move only then, or it could jump ahead of a wait
        // not yet set up.
        EXPECT_TRUE(vtest::WaitUntil([&w] { return w.Idle() || w.WaitDueUs() >= 0; }));
        if (w.Idle())
            break;
        const int64_t due = w.WaitDueUs();
        clock.SetUs(due);
        // Wait until the worker has left this due time; otherwise the next round could read the
        // same one again. The guard ends the loop after 2000 steps if the worker never becomes
        // idle.
        EXPECT_TRUE(vtest::WaitUntil([&w, due] { return w.WaitDueUs() != due || w.Idle(); }));
    }
    const std::vector<std::string> log = link.Log();
    std::string s;
    // Starts after what earlier calls returned: with keysTaken 3 and five entries, the last two
    // come back, as in "k98 d205", and keysTaken becomes 5.
    for (size_t i = keysTaken; i < log.size(); ++i)
        s += (s.empty() ? "" : " ") + log[i];
    keysTaken = log.size();
    return s;
}

} // namespace ctest
