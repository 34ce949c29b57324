// The test PBX's voice storage: a small FTP uploader (passive mode, binary,
// from an address of the PBX's choosing) and a desk that answers the
// station's voice-file backup requests (type 170) as a PBX does: for the
// record asked for it uploads that voice file to the address and port the
// request names and answers type 190 (1 sent; 3 no more files, which ends
// the station's chain). Uploads the desk is told to try besides (a name
// that leaves the folder, an upload from another address) are made before
// the first file, and their outcomes kept.
#pragma once
#include "pbx/TestPbx.h"

#include <mutex>
#include <string>
#include <vector>

namespace testpbx {

struct FtpOutcome {
    // The reply code to the upload (226 stored, 553 refused name, ...), or
    // 0 when no FTP session came about (refused connection, no greeting).
    int code = 0;
    std::string detail; // the last reply line, or what failed
};

// Connects from the address `from` (dotted) to to:port, logs in, uploads
// data under name (TYPE I, PASV, STOR) and quits.
FtpOutcome FtpUpload(const std::string& from, uint32_t to, uint16_t port, const QByteArray& name,
                     const QByteArray& data, int timeoutMs = 5000);

struct VoiceFile {
    QByteArray name;
    QByteArray data;
};

struct ExtraUpload {
    std::string from; // dotted source address
    QByteArray name;
    QByteArray data;
};

class VoiceMailDesk {
public:
    VoiceMailDesk(TestPbx& pbx, std::vector<VoiceFile> files, std::vector<ExtraUpload> extras = {});

    struct Upload {
        int record = 0;
        QByteArray name;
        FtpOutcome outcome;
    };
    std::vector<Upload> Uploads() const;
    std::vector<FtpOutcome> ExtraOutcomes() const;
    // Requests answered so far.
    int Requests() const;

private:
    std::vector<QByteArray> Answer(const Message& request);

    TestPbx& m_pbx;
    std::vector<VoiceFile> m_files;
    std::vector<ExtraUpload> m_extras;
    mutable std::mutex m_lock;
    std::vector<Upload> m_uploads;
    std::vector<FtpOutcome> m_extraOutcomes;
    int m_requests = 0;
};

} // namespace testpbx
