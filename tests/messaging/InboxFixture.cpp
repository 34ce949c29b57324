/*
 * Builds the messaging windows for the inbox tests and takes them down again, with time under the
 * test's control. SetUp puts the fake sound devices and the default clock on one manual clock
 * before it creates the windows, so Advance can drive sound, timers and events together. Traces
 * reads the debug window from where its last call stopped.
 */
#include "messaging/InboxFixture.h"

#include "core/Udebug.h"
#include "core/UnitSessionTimer.h"
#include "messaging/UnitConferenceWindow.h"
#include "messaging/UnitMessageList.h"
#include "platform/SoundDevice.h"

#include <QApplication>
#include <QPlainTextEdit>

namespace mtest {

void InboxTest::SetUp()
{
    ctest::ContactsTest::SetUp();
    ASSERT_TRUE(vplat::SelectSoundBackend("fake"));
    vplat::FakeSound::Reset();
    vplat::FakeSound::SetClock(&clock);
    vplat::FakeSound::SetDeviceCounts(1, 1);
    vplat::SetDefaultClock(&clock);
    RearmSessionTimers();
    EnsureTraceWindow();
    fmdebug->ClearLines();
    fmdebug->show();
    fmdebug->SetStarted(true);
    CreateConferenceWindows();
    inbox = CreateFormMessageList();
}

void InboxTest::TearDown()
{
    // The windows are deleted through their global pointers while the manual clock is still the
    // default one; inbox is only cleared.
    delete FormMessageList;
    delete FormConferenceWindow;
    delete FormConfAcceptMsg;
    inbox = nullptr;
    gMessagingServices = nullptr;
    if (fmdebug)
        fmdebug->hide();
    vplat::SetDefaultClock(nullptr);
    RearmSessionTimers();
    vplat::FakeSound::Reset();
    ctest::ContactsTest::TearDown();
}

// ms is rounded up to whole steps of 10: Advance(25) moves the clock by 30.
void InboxTest::Advance(int64_t ms)
{
    // In steps, so the fake devices play what the player hands them in
    // between the timers' firings.
    for (int64_t done = 0; done < ms; done += 10) {
        vplat::FakeSound::Advance(10);
        // The fake devices have moved the clock already, so the timers are advanced by 0. The
        // second call catches what the events made due.
        AdvanceSessionTimers(clock, 0);
        QCoreApplication::processEvents();
        AdvanceSessionTimers(clock, 0);
    }
}

// Lines with another prefix count as taken too, so a later call does not find them.
QStringList InboxTest::Traces(const QString& prefix)
{
    const QStringList all = fmdebug->Memo1->toPlainText().split(QLatin1Char('\n'));
    QStringList out;
    for (int i = traceTaken; i < all.size(); ++i)
        if (all[i].startsWith(prefix))
            out << all[i];
    // The memo's text ends with a line break: its last, empty piece is
    // where the next line goes.
    traceTaken = int(all.size()) - (all.last().isEmpty() ? 1 : 0);
    return out;
}

QString InboxTest::RowText(const vplat::Dataset& ds, vplat::Bookmark b, const QStringList& fields)
{
    QStringList parts;
    for (const QString& f : fields)
        parts << ds.Row(b).FieldByName(f).AsString();
    return parts.join(QLatin1Char('|'));
}

} // namespace mtest
