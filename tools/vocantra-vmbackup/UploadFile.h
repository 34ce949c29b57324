// A file being received. It has no name in the folder until it is whole
// (O_TMPFILE): a run that is killed mid-upload leaves nothing behind, and
// the folder never shows half a voice file. Where the file system cannot
// make unnamed files, a hidden "<prefix>XXXXXX.part" file stands in (an
// earlier run's are removed when the next one starts). Commit names it and
// renames it over the target, so a link put under the target's name is
// replaced, never written through. Mode 0600: voice mail is private.
#pragma once
#include <QByteArray>
#include <QString>

namespace vmbackup {

class UploadFile {
public:
    static constexpr const char* kPartPrefix = ".vmbackup-";

    UploadFile() = default;
    ~UploadFile();
    UploadFile(const UploadFile&) = delete;
    UploadFile& operator=(const UploadFile&) = delete;

    bool Open(const QString& folder);
    bool Write(const char* data, qint64 n);
    // Flushes to disk and puts the file in place as target (in the same folder).
    bool Commit(const QString& target);
    qint64 Size() const { return m_size; }

private:
    bool NameIt();
    void Discard();

    int m_fd = -1;
    QByteArray m_folder;
    QByteArray m_name; // the hidden name, once it has one
    qint64 m_size = 0;
};

} // namespace vmbackup
