// What the telephone windows' tests share: fresh program folders, the key
// worker on a manual clock with a link that records what it sends, the
// PBX's display messages fed to the event processor as the receive path
// hands them over, and renders saved at their size and twice it.
#pragma once
#include <QByteArray>
#include <QImage>
#include <QString>
#include <QWidget>
#include <mutex>
#include <string>
#include <vector>

#include "core/UnitBtnEvent.h"
#include "platform/Clock.h"

namespace phonetest {

// New empty data and config folders for this test; the terminal's program
// folder follows them.
void FreshFolders();

// Keys and dial strings as the worker hands them to the PBX: "k20" for a
// key (press and release), "d205" for a dial message.
class RecordingLink : public TKeyLink {
public:
    void SendKey(uint8_t code) override;
    void SendDialString(const QByteArray& text) override;
    std::vector<std::string> Sent() const;
    // "k20 k148 d205"-style, each key once.
    std::string Text() const;
    void Clear();

private:
    mutable std::mutex m_lock;
    std::vector<std::string> m_sent;
};

// The program's one key worker replaced, while this lives, by one on a
// manual clock that sends to link (the main window starts the real one).
class KeyWorker {
public:
    explicit KeyWorker(TKeyLink& link);
    ~KeyWorker();
    // Steps the clock from wait to wait until nothing is left to send.
    void Run();
    vplat::ManualClock clock{1000000};
    TThreadBtnStrEvent worker;
};

// A PBX message (header and elements) for this station, handed to the event
// processor as the receive path does.
void FromPbx(const QByteArray& message);

// The mouse messages of a real double click on w's middle: press, release
// (the click), the second press (the double click) and its release.
void DoubleClick(QWidget* w);
// The same at p, in w's coordinates.
void DoubleClick(QWidget* w, QPoint p);

// Saves img as name and a copy twice the size (name with "_x2").
void SaveRenders(const QImage& img, const QString& name);

} // namespace phonetest
