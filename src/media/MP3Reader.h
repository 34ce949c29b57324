// The MP3 player's buffered stream reader, the container detection (ID3v2
// tag, RIFF "data" chunk) and the tag reading (RIFF INFO list, ID3v1).
#pragma once
#include <QByteArray>
#include <QIODevice>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <vector>

namespace mp3 {

class TStreamReader {
public:
    explicit TStreamReader(int bufferSize);
    // Releases any buffer and takes the stream (not owned); position and
    // count 0; the size is taken when the stream is seekable.
    void SetStream(QIODevice* stream, bool seekable);
    void Clear();
    // True once `need` bytes are held (0 <= need <= buffer size).
    bool Fill(int need);
    bool Skip(int64_t count);
    // Origin: 0 from the start, 1 from the current position, 2 from the end.
    int64_t Seek(int64_t offset, int origin);
    bool ReadTail(int count);

    const uint8_t* Data() const { return m_buf.data(); }
    int Count() const { return m_count; }
    int64_t Position() const { return m_pos; }
    int64_t Size() const { return m_size; }
    int BufferSize() const { return m_bufSize; }
    bool HasStream() const { return m_stream != nullptr; }
    bool Seekable() const { return m_seekable; }

private:
    QIODevice* m_stream = nullptr;
    bool m_seekable = false;
    int64_t m_size = 0;
    std::vector<uint8_t> m_buf;
    int m_bufSize;
    int64_t m_pos = 0;
    int m_count = 0;
};

// Where the audio lies and what the tags say.
struct TMP3TagInfo {
    int64_t DataStart = 0;
    int64_t DataLength = 0;
    int64_t DataEnd = INT64_MAX;
    int Flags = 0; // 1 ID3v1 read, 2 ID3v2 at the start, 4 RIFF file
    QString Title, Artist, Album, Year, Comment, Genre, Track;
    QStringList RiffInfo; // identifier=value
    void ClearTags();
};

enum : int { kFlagID3v1 = 1, kFlagID3v2 = 2, kFlagRiff = 4 };

// With the reader at the start of the stream: sets the data region and the
// flags 2 or 4.
void DetectContainer(TStreamReader& reader, TMP3TagInfo& info);
// With the reader at the smaller of the stream size and the data end.
void ReadTags(TStreamReader& reader, TMP3TagInfo& info);

// The ID3v1 genre name of a genre byte ("" for the unnamed ones).
QString ID3v1Genre(int index);

} // namespace mp3
