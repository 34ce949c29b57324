/*
 * Reads an audio stream through a look-ahead buffer and works out where the sound data lies and
 * which text tags go with it. TStreamReader keeps one window on the stream: the byte at Data()
 * sits at offset Position(), and the device itself stands Count() bytes further on. Fill makes
 * bytes visible without consuming them, and Skip consumes them. DetectContainer has to run before
 * ReadTags, which depends on the RIFF flag and the DataEnd it leaves in TMP3TagInfo. On short
 * input both return early and leave what was found up to then.
 */
#include "MP3Reader.h"
#include "MP3SoundOut.h"

#include <algorithm>
#include <cstring>

namespace mp3 {

namespace {

// The position of a name is the genre byte stored in the tag, so entries must not be sorted,
// removed or inserted in between; byte 17 gives Rock.
const char* const kGenres[] = {"Blues",
                               "Classic Rock",
                               "Country",
                               "Dance",
                               "Disco",
                               "Funk",
                               "Grunge",
                               "Hip-Hop",
                               "Jazz",
                               "Metal",
                               "New Age",
                               "Oldies",
                               "Other",
                               "Pop",
                               "R&B",
                               "Rap",
                               "Reggae",
                               "Rock",
                               "Techno",
                               "Industrial",
                               "Alternative",
                               "Ska",
                               "Death Metal",
                               "Pranks",
                               "Soundtrack",
                               "Euro-Techno",
                               "Ambient",
                               "Trip-Hop",
                               "Vocal",
                               "Jazz+Funk",
                               "Fusion",
                               "Trance",
                               "Classical",
                               "Instrumental",
                               "Acid",
                               "House",
                               "Game",
                               "Sound Clip",
                               "Gospel",
                               "Noise",
                               "AlternRock",
                               "Bass",
                               "Soul",
                               "Punk",
                               "Space",
                               "Meditative",
                               "Instrumental Pop",
                               "Instrumental Rock",
                               "Ethnic",
                               "Gothic",
                               "Darkwave",
                               "Techno-Industrial",
                               "Electronic",
                               "Pop-Folk",
                               "Eurodance",
                               "Dream",
                               "Southern Rock",
                               "Comedy",
                               "Cult",
                               "Gangsta",
                               "Top 40",
                               "Christian Rap",
                               "Pop/Funk",
                               "Jungle",
                               "Native American",
                               "Cabaret",
                               "New Wave",
                               "Psychadelic",
                               "Rave",
                               "Showtunes",
                               "Trailer",
                               "Lo-Fi",
                               "Tribal",
                               "Acid Punk",
                               "Acid Jazz",
                               "Polka",
                               "Retro",
                               "Musical",
                               "Rock & Roll",
                               "Hard Rock",
                               "Folk",
                               "Folk/Rock",
                               "National Folk",
                               "Swing",
                               "Fast Fusion",
                               "Bebob",
                               "Latin",
                               "Revival",
                               "Celtic",
                               "Bluegrass",
                               "Avantgarde",
                               "Gothic Rock",
                               "Progressive Rock",
                               "Psychedelic Rock",
                               "Symphonic Rock",
                               "Slow Rock",
                               "Big Band",
                               "Chorus",
                               "Easy Listening",
                               "Acoustic",
                               "Humour",
                               "Speech",
                               "Chanson",
                               "Opera",
                               "Chamber Music",
                               "Sonata",
                               "Symphony",
                               "Booty Bass",
                               "Primus",
                               "Porn Groove",
                               "Satire",
                               "Slow Jam",
                               "Club",
                               "Tango",
                               "Samba",
                               "Folklore",
                               "Ballad",
                               "Power Ballad",
                               "Rhysmic Soul",
                               "Freestyle",
                               "Duet",
                               "Punk Rock",
                               "Drum Solo",
                               "Acapella",
                               "Euro-House",
                               "Dance-Hall",
                               "Goa",
                               "Drum & Bass",
                               "Hardcore",
                               "Club-House",
                               "Terror",
                               "Indie",
                               "BritPop",
                               "Negerpunk",
                               "Polsk Punk",
                               "Beat",
                               "Christian Gangsta Rap",
                               "Heavy Metal",
                               "Blank Metal",
                               "Crossover",
                               "Contemporrary Christian",
                               "Christian Rock",
                               "Merengue",
                               "Salsa",
                               "Trash Metal",
                               "Anime",
                               "JPop",
                               "Synthpop"};
// ID3v1Genre tests its index against the same literal 148, so the two have to change together.
static_assert(sizeof(kGenres) / sizeof(kGenres[0]) == 148);
// Names for the genre bytes 248 to 255, reached by subtracting 248; byte 250 gives entry 2,
// J-POP(J).
const char* const kJGenres[] = {"Heavy Rock(J)",    "Doom Rock(J)", "J-POP(J)",     "Seiyu(J)",
                                "Tecno Ambient(J)", "Moemoe(J)",    "Tokusatsu(J)", "Anime(J)"};

// Built byte by byte, so neither the alignment of p nor the byte order of the machine matters.
// Each byte is widened before its shift, since 128 or more shifted by 24 would not fit a signed
// int. The bytes 16, 1, 0, 0 give 272.
uint32_t Le32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// A fixed text field without its trailing blanks and control characters.
QString FixedText(const uint8_t* p, int n)
{
    // The bytes are unsigned, so accented Latin-1 letters above 127 survive. A field of nothing
    // but padding ends with n at 0 and gives an empty string.
    while (n > 0 && p[n - 1] <= 32)
        --n;
    return QString::fromLatin1(reinterpret_cast<const char*>(p), n);
}

// Rounds up to the two-byte alignment of RIFF chunks, whose stored size leaves out the pad byte: 5
// becomes 6, and 6 stays 6.
int64_t Even(int64_t n)
{
    return (n + 1) / 2 * 2;
}

} // namespace

QString ID3v1Genre(int index)
{
    if (index >= 0 && index < 148)
        return QString::fromLatin1(kGenres[index]);
    if (index >= 248 && index < 256)
        return QString::fromLatin1(kJGenres[index - 248]);
    // Bytes 148 to 247 have no name in either table.
    return QString();
}

// Leaves DataStart, DataLength and DataEnd alone, so DetectContainer sets these itself right after
// the call.
void TMP3TagInfo::ClearTags()
{
    Title.clear();
    Artist.clear();
    Album.clear();
    Year.clear();
    Comment.clear();
    Genre.clear();
    Track.clear();
    RiffInfo.clear();
    Flags = 0;
}

// ---------------------------------------------------------------------------

TStreamReader::TStreamReader(int bufferSize) : m_bufSize(bufferSize)
{
    MP3_ASSERT(bufferSize >= 1);
}

// Passing null detaches the reader: no buffer is allocated, and Fill and Skip then fail their
// assertions. For a stream that cannot seek the size stays 0, which makes ReadTail refuse before
// it reaches the assertion in Seek.
void TStreamReader::SetStream(QIODevice* stream, bool seekable)
{
    m_buf.clear();
    m_stream = stream;
    m_seekable = seekable;
    m_pos = 0;
    m_count = 0;
    m_size = 0;
    if (stream) {
        // The buffer gets its full length here and Fill only appends to it, so a pointer from
        // Data() stays good over further Fill calls. After a Skip or Seek it no longer points at
        // the same stream bytes.
        m_buf.assign(size_t(m_bufSize), 0);
        if (seekable)
            m_size = stream->size();
    }
}

void TStreamReader::Clear()
{
    m_stream = nullptr;
    m_count = 0;
    m_size = 0;
    // Swapping with an empty vector gives the memory back, which clear() alone would not do.
    std::vector<uint8_t>().swap(m_buf);
}

// Does not move m_pos and keeps the bytes already held. On false the stream has ended or failed,
// and what did arrive stays counted in m_count.
bool TStreamReader::Fill(int need)
{
    MP3_ASSERT(m_stream != nullptr && !m_buf.empty());
    MP3_ASSERT(need >= 0 && need <= m_bufSize);
    // A device may deliver fewer bytes than asked for, so one read is not enough.
    while (m_count < need) {
        int want = need - m_count;
        // Small requests read ahead up to 4096 bytes to save device calls, limited by the room
        // left. With a 1000-byte buffer holding 100 and need 112, want is 12 and chunk is
        // min(4096, 900) = 900. The room is at least want, because need does not exceed m_bufSize.
        int chunk = want >= 4096 ? want : std::min(4096, m_bufSize - m_count);
        qint64 got = m_stream->read(reinterpret_cast<char*>(m_buf.data()) + m_count, chunk);
        if (got <= 0)
            return false;
        m_count += int(got);
    }
    return true;
}

// Consumes from the buffer where it holds enough, otherwise by seeking the device. On false the
// reader has been sent to the end of the stream and holds nothing.
bool TStreamReader::Skip(int64_t count)
{
    MP3_ASSERT(m_stream != nullptr && !m_buf.empty());
    MP3_ASSERT(count >= 0);
    if (count <= m_count) {
        // Source and target may overlap, hence memmove. The remaining bytes slide to the front to
        // keep m_buf[0] at offset m_pos.
        std::memmove(m_buf.data(), m_buf.data() + count, size_t(m_count - count));
        m_count -= int(count);
        m_pos += count;
        return true;
    }
    // Landing exactly on the end still counts as success; the next Fill then finds no data.
    if (m_pos + count > m_size) {
        m_stream->seek(m_stream->size());
        m_pos = m_stream->pos();
        m_count = 0;
        return false;
    }
    // The base is m_pos, not the device position, which is already m_count bytes ahead. With m_pos
    // 100, 50 bytes held and count 80, the seek goes to 180.
    m_pos += count;
    m_count = 0;
    m_stream->seek(m_pos);
    return true;
}

// Drops the held bytes even when the target lies among them, so a Fill has to follow before Data()
// is used. Targets outside the stream are pulled to its start or end.
int64_t TStreamReader::Seek(int64_t offset, int origin)
{
    MP3_ASSERT(m_stream != nullptr);
    MP3_ASSERT(m_seekable);
    int64_t target = offset;
    if (origin == 1)
        target = m_pos + offset; // the stream is ahead by the held count
    else if (origin == 2)
        target = m_stream->size() + offset;
    // std::clamp requires an upper bound that is not below the lower one, hence the max with 0.
    target = std::clamp<int64_t>(target, 0, std::max<int64_t>(m_stream->size(), 0));
    m_stream->seek(target);
    m_pos = m_stream->pos();
    m_count = 0;
    return m_pos;
}

// Leaves the reader near the end of the stream, so a caller that still needs the old position has
// to save it. The count is bound by the buffer size, as in Fill.
bool TStreamReader::ReadTail(int count)
{
    if (m_size < count)
        return false;
    Seek(-int64_t(count), 2);
    return Fill(count);
}

// ---------------------------------------------------------------------------

void DetectContainer(TStreamReader& r, TMP3TagInfo& info)
{
    info.ClearTags();
    // These defaults cover the whole stream. They remain for a plain file and for a RIFF file in
    // which no data chunk is found.
    info.DataStart = 0;
    info.DataLength = r.Size();
    info.DataEnd = INT64_MAX;
    if (!r.Fill(10))
        return;
    const uint8_t* d = r.Data();
    if (std::memcmp(d, "ID3", 3) == 0) {
        // The size is four groups of seven bits, highest first. Bytes 0, 0, 2, 1 give 2 * 128 + 1
        // = 257, and with the 10-byte header DataStart becomes 267.
        int64_t size = int64_t(d[6] & 0x7F) << 21 | int64_t(d[7] & 0x7F) << 14 | int64_t(d[8] & 0x7F) << 7
            | int64_t(d[9] & 0x7F);
        info.DataStart = 10 + size;
        // A tag that claims more than the stream holds yields a length of 0 rather than a negative
        // one.
        info.DataLength = std::max<int64_t>(0, r.Size() - info.DataStart);
        info.Flags |= kFlagID3v2;
        return;
    }
    if (!r.Fill(12) || std::memcmp(r.Data(), "RIFF", 4) != 0)
        return;
    if (!r.Skip(12))
        return;
    while (r.Fill(8)) {
        const uint8_t* h = r.Data();
        // Widened to 64 bits, so a size of 2 GB or more stays positive, as the assertion in Skip
        // demands.
        int64_t size = int64_t(Le32(h + 4));
        if (size < 1)
            return;
        if (std::memcmp(h, "data", 4) == 0) {
            // The reader stays at the chunk header, so the sound starts 8 bytes on. With the
            // header at 36 and size 1001, DataStart is 44 and DataEnd is 44 + 1002 = 1046, past
            // the pad byte.
            info.DataStart = r.Position() + 8;
            info.DataLength = size;
            info.DataEnd = info.DataStart + Even(size);
            info.Flags |= kFlagRiff;
            return;
        }
        // Chunks of any length (long metadata included) are skipped by seeking.
        if (!r.Skip(Even(size + 8)))
            return;
    }
}

namespace {

// Walks the chunks behind the sound data. Entries are appended as they are read, so an early
// return on a truncated file keeps those already found.
void ReadRiffInfo(TStreamReader& r, TMP3TagInfo& info)
{
    // Chunk headers are expected from DataEnd on; a reader already beyond it would take arbitrary
    // bytes for a header.
    if (r.Position() > info.DataEnd)
        return;
    if (info.DataEnd > r.Position() && !r.Skip(info.DataEnd - r.Position()))
        return;
    while (r.Fill(8)) {
        const uint8_t* h = r.Data();
        int64_t size = int64_t(Le32(h + 4));
        bool isList = std::memcmp(h, "LIST", 4) == 0;
        if (!isList || !r.Fill(12) || std::memcmp(r.Data() + 8, "INFO", 4) != 0) {
            if (!r.Skip(Even(size + 8)))
                return;
            continue;
        }
        // Taken before the Skip below moves the position. The stored size leaves out the 8 header
        // bytes: a list at 1046 with size 40 ends at 1094.
        const int64_t listEnd = r.Position() + 8 + size;
        if (!r.Skip(12))
            return;
        // Another entry needs room for its 8-byte header; a shorter rest is skipped after the
        // loop.
        while (r.Position() + 8 <= listEnd) {
            if (!r.Fill(8))
                return;
            const uint8_t* sh = r.Data();
            // The id and the size are copied out before the Skip below, which shifts the bytes
            // that sh points to.
            QString id = FixedText(sh, 4);
            int64_t vsize = int64_t(Le32(sh + 4));
            // This entry ends the whole search, later chunks included.
            if (id == QLatin1String("IID3"))
                return;
            if (!r.Skip(8))
                return;
            // A value longer than the buffer is read as far as the buffer
            // holds and the rest skipped, so a long entry does not stop the
            // reading.
            int take = int(std::min<int64_t>(vsize, r.BufferSize()));
            if (!r.Fill(take))
                return;
            QString value = FixedText(r.Data(), take);
            if (!id.isEmpty() && !value.isEmpty())
                info.RiffInfo << id + QLatin1Char('=') + value;
            if (!r.Skip(Even(vsize)))
                return;
        }
        if (r.Position() < listEnd && !r.Skip(listEnd - r.Position()))
            return;
        if (listEnd & 1)
            r.Skip(1);
    }
}

} // namespace

// The two sources are independent: a missing INFO list does not prevent the ID3v1 lookup. RIFF
// comes first because it reads forward from the current position, while ReadTail jumps to the last
// 128 bytes.
void ReadTags(TStreamReader& r, TMP3TagInfo& info)
{
    if (info.Flags & kFlagRiff)
        ReadRiffInfo(r, info);
    if (!r.ReadTail(128))
        return;
    const uint8_t* t = r.Data();
    if (std::memcmp(t, "TAG", 3) != 0)
        return;
    info.Title = FixedText(t + 3, 30);
    info.Artist = FixedText(t + 33, 30);
    info.Album = FixedText(t + 63, 30);
    info.Year = FixedText(t + 93, 4);
    info.Comment = FixedText(t + 97, 30);
    info.Genre = ID3v1Genre(t[127]);
    // ID3v1.1 puts the track number in the last comment byte and marks this with a zero before it.
    // When the comment text reaches offset 125, Track stays empty.
    if (t[125] == 0)
        info.Track = QString::number(t[126]);
    info.Flags |= kFlagID3v1;
}

} // namespace mp3
