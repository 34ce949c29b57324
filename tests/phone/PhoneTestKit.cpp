/*
 * Gives the window tests their surroundings: folders, a key path that ends in a recorder, PBX
 * bytes, mouse events and saved images. A KeyWorker puts its own worker into gBtnEventThread, so
 * that keys the windows send pass through it to its link, where a RecordingLink keeps them as
 * strings under a lock. Run moves the manual clock over the worker's waits; after it Sent or Text
 * give the whole result.
 */
#include "phone/PhoneTestKit.h"

#include <QApplication>
#include <QDir>
#include <QMouseEvent>
#include <gtest/gtest.h>
#include <memory>

#include "common/TestEnv.h"
#include "core/UIpktsCore.h"
#include "core/UnitCommonProc.h"
#include "core/UnitEventSession.h"
#include "core/UnitGlobals.h"
#include "ui/SkinProbe.h"

namespace phonetest {

void FreshFolders()
{
    // The folders of the test before go (and with them their environment).
    static std::unique_ptr<vtest::FreshProgramFolders> folders;
    // Without this the new folders would be built before the assignment destroyed the old ones,
    // whose clean-up would then run last.
    folders.reset();
    folders = std::make_unique<vtest::FreshProgramFolders>("phone");
    setenv("VOCANTRA_SECRET_BACKEND", "file", 1);
    gClosing = false;
    gAppFolder.clear();
    InitProgramFolders();
}

void RecordingLink::SendKey(uint8_t code)
{
    std::lock_guard<std::mutex> lk(m_lock);
    m_sent.push_back("k" + std::to_string(code));
}

void RecordingLink::SendDialString(const QByteArray& text)
{
    std::lock_guard<std::mutex> lk(m_lock);
    m_sent.push_back("d" + text.toStdString());
}

std::vector<std::string> RecordingLink::Sent() const
{
    std::lock_guard<std::mutex> lk(m_lock);
    return m_sent;
}

std::string RecordingLink::Text() const
{
    std::string s;
    // Loops over the copy that Sent returns, so the lock is not held while joining.
    for (const std::string& e : Sent())
        s += (s.empty() ? "" : " ") + e;
    return s;
}

void RecordingLink::Clear()
{
    std::lock_guard<std::mutex> lk(m_lock);
    m_sent.clear();
}

KeyWorker::KeyWorker(TKeyLink& link) : worker(link, &clock)
{
    StopBtnEventWorker();
    worker.Start();
    gBtnEventThread = &worker;
}

KeyWorker::~KeyWorker()
{
    // The pointer goes first, so that nobody finds this worker through it while it stops.
    gBtnEventThread = nullptr;
    worker.Stop();
}

void KeyWorker::Run()
{
    for (int guard = 0; guard < 2000; ++guard) {
        ASSERT_TRUE(vtest::WaitUntil([this] { return worker.Idle() || worker.WaitDueUs() >= 0; }));
        if (worker.Idle())
            return;
        const int64_t due = worker.WaitDueUs();
        clock.SetUs(due);
        // Waits until the worker has noticed the new time; otherwise the next round could read the
        // same due time again.
        ASSERT_TRUE(vtest::WaitUntil([this, due] { return worker.WaitDueUs() != due || worker.Idle(); }));
    }
    FAIL() << "the key worker never went idle";
}

void FromPbx(const QByteArray& message)
{
    QByteArray received(kPbxQueueHeaderSize, '\0');
    received += message;
    ProcessPbxBytes(reinterpret_cast<const uint8_t*>(received.constData()), int(received.size()));
}

void DoubleClick(QWidget* w)
{
    DoubleClick(w, w->rect().center());
}

void DoubleClick(QWidget* w, QPoint p)
{
    for (QEvent::Type t : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease, QEvent::MouseButtonDblClick,
                           QEvent::MouseButtonRelease}) {
        const bool down = t != QEvent::MouseButtonRelease;
        // For a release, Qt's buttons state no longer holds the button that went up.
        QMouseEvent e(t, p, w->mapToGlobal(p), Qt::LeftButton, down ? Qt::LeftButton : Qt::NoButton,
                      Qt::NoModifier);
        QApplication::sendEvent(w, &e);
    }
}

void SaveRenders(const QImage& img, const QString& name)
{
    skinprobe::SaveRender(img, name + QStringLiteral(".png"));
    skinprobe::SaveRender(img.scaled(img.size() * 2, Qt::IgnoreAspectRatio, Qt::FastTransformation),
                          name + QStringLiteral("_x2.png"));
}

} // namespace phonetest
