// The companion command interface's transport: a Unix stream socket in the
// private runtime folder through which the user's other programs (the
// instant-messaging plug-in, headset helpers, scripts through
// vocantra-command) send the terminal records. It stands in place of
// WM_COPYDATA: one-way, nothing is ever sent back.
//
// Wire: on one connection, any number of frames, each dwData and length
// (32-bit little-endian) then the record (CompanionSocketRecords.h).
//
// Who may send: only programs of the same user. The socket file is 0600 in
// a 0700 folder, and each connection's peer uid (SO_PEERCRED) must be ours;
// any other is closed at once with a trace line. A frame of an unknown
// dwData, of a length other than its record's size, or cut short is
// refused with a trace line and its connection closed (the stream has lost
// its step). The record's own fields are checked when the terminal decodes
// it (DecodeCallRequest and the others).
//
// Threading: the server reads on a thread of its own (poll, non-blocking
// sockets, at most kMaxConnections at once), so a slow or stuck sender never
// holds up the UI. Each whole frame is handed to the handler by a queued
// call on the thread of the context object given at construction (the
// program's main window: the UI thread), in the order the frames arrived on
// their connection. The context must outlive the server; Close() (and the
// destructor) stop the thread and wait for it, after which no further call
// is queued (frames queued before it are still delivered while the context
// lives). Listen and Close are called from one thread, the owner's.
#pragma once
#include "platform/CompanionSocketRecords.h"

#include <QString>
#include <functional>
#include <memory>
#include <string>

class QObject;

namespace vplat {

// The socket's path: RuntimeFolder() + "/companion.sock".
QString CompanionSocketPath();

class CompanionServer {
public:
    using Handler = std::function<void(const CompanionFrame& frame)>;
    static constexpr int kMaxConnections = 16;

    CompanionServer(QObject* context, Handler handler);
    ~CompanionServer();
    CompanionServer(const CompanionServer&) = delete;
    CompanionServer& operator=(const CompanionServer&) = delete;

    // Starts listening on path. A live server already there (a connect to it
    // succeeds) is never taken over: false with a trace line. A stale socket
    // file of an earlier run, or any other non-folder in the way, is
    // replaced: the new socket is bound beside it, made 0600 and renamed
    // over it, so the path never names a half-made socket. A missing folder
    // is made private (0700). False, traced, on any failure.
    bool Listen(const QString& path = CompanionSocketPath());
    // Stops reading, closes every connection and removes the socket file
    // (only while it is still the one this server bound).
    void Close();
    bool IsListening() const;
    QString Path() const;

private:
    struct Impl;
    std::unique_ptr<Impl> m;
};

// Sends one frame to the server at path and waits (up to timeoutMs) until the
// server has read it and closed the connection, so that frames sent one
// after another by separate calls arrive in that order. False, with the
// reason in *error, when nothing listens there or the write fails.
bool SendCompanionFrame(const QString& path, uint32_t kind, const QByteArray& record,
                        std::string* error = nullptr, int timeoutMs = 2000);

} // namespace vplat
