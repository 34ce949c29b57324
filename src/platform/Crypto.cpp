/*
 * Wraps nettle's ciphers, digest and Base64 encoder, and the kernel's random source, in functions
 * over QByteArray. The string functions are a chain: text becomes UTF-8, passes through DES and
 * comes out as Base64, and decryption walks the same steps back. TripleDesCbc is the one part that
 * keeps state, a key and a running chaining value, so Init must succeed before it can encrypt or
 * decrypt. The AES functions build their context afresh in each call and wipe it before they
 * return.
 */
#include "platform/Crypto.h"

#include <nettle/base64.h>
#include <nettle/cbc.h>
#include <nettle/cfb.h>
#include <nettle/des.h>
#include <nettle/gcm.h>
#include <nettle/memops.h>
#include <nettle/sha1.h>

#include <cerrno>
#include <cstring>
#include <sys/random.h>

namespace vplat {
namespace {

const uint8_t* U8(const QByteArray& b)
{
    return reinterpret_cast<const uint8_t*>(b.constData());
}

// The non-const data() detaches a shared array first, so writing through this pointer leaves other
// copies alone. Resizing the array afterwards may invalidate the pointer.
uint8_t* U8(QByteArray& b)
{
    return reinterpret_cast<uint8_t*>(b.data());
}

void Wipe(void* p, size_t n)
{
    // Writes through a volatile pointer must be carried out, even when the memory is about to go
    // out of use and a plain memset could be dropped.
    volatile unsigned char* v = static_cast<volatile unsigned char*>(p);
    while (n--)
        *v++ = 0;
}

// Gives 0 to 63, or -1 for other characters. The padding sign also gives -1, so Base64Decode has
// to deal with it before calling.
int Base64Value(char c)
{
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}

// DES context and initial vector from a pass phrase.
void DesFromPassPhrase(const QByteArray& passPhrase, des_ctx& ctx, uint8_t iv[DES_BLOCK_SIZE])
{
    QByteArray digest = Sha1(passPhrase);
    // Weak keys are used as they come: values stored earlier depend on it.
    des_set_key(&ctx, U8(digest));
    SecureWipe(digest);
    // The vector follows from the key alone, so decryption can rebuild it and none is stored with
    // the value.
    uint8_t zero[DES_BLOCK_SIZE] = {};
    des_encrypt(&ctx, DES_BLOCK_SIZE, iv, zero);
}

QByteArray DesCfb8(const QByteArray& passPhrase, const QByteArray& in, bool encrypt)
{
    if (in.isEmpty())
        return QByteArray();
    des_ctx ctx;
    uint8_t iv[DES_BLOCK_SIZE];
    DesFromPassPhrase(passPhrase, ctx, iv);
    QByteArray out(in.size(), '\0');
    // Cipher feedback runs the block cipher forwards in both directions, which is why the
    // decrypting branch passes des_encrypt too. It works byte by byte, so the output is as long as
    // the input and needs no padding.
    if (encrypt)
        cfb8_encrypt(&ctx, reinterpret_cast<nettle_cipher_func*>(des_encrypt), DES_BLOCK_SIZE, iv,
                     static_cast<size_t>(in.size()), U8(out), U8(in));
    else
        cfb8_decrypt(&ctx, reinterpret_cast<nettle_cipher_func*>(des_encrypt), DES_BLOCK_SIZE, iv,
                     static_cast<size_t>(in.size()), U8(out), U8(in));
    Wipe(&ctx, sizeof ctx);
    Wipe(iv, sizeof iv);
    return out;
}

} // namespace

QByteArray Sha1(const QByteArray& data)
{
    sha1_ctx ctx;
    sha1_init(&ctx);
    sha1_update(&ctx, static_cast<size_t>(data.size()), U8(data));
    QByteArray out(SHA1_DIGEST_SIZE, '\0');
    sha1_digest(&ctx, SHA1_DIGEST_SIZE, U8(out));
    return out;
}

QByteArray Base64Encode(const QByteArray& data)
{
    // Each started group of 3 bytes takes 4 characters, so 5 bytes give 8.
    QByteArray out(BASE64_ENCODE_RAW_LENGTH(data.size()), '\0');
    base64_encode_raw(out.data(), static_cast<size_t>(data.size()), U8(data));
    return out;
}

// The result is built aside and handed over at the end, so out is empty after any failure. Empty
// text is valid and decodes to nothing.
bool Base64Decode(const QByteArray& text, QByteArray& out)
{
    out.clear();
    if (text.size() % 4 != 0)
        return false;
    QByteArray result;
    result.reserve(text.size() / 4 * 3);
    for (qsizetype i = 0; i < text.size(); i += 4) {
        const bool last = i + 4 == text.size();
        int v[4];
        int pad = 0;
        for (int j = 0; j < 4; ++j) {
            const char c = text[i + j];
            // Padding counts only in the last two places of the last group; elsewhere the sign
            // falls through and is refused.
            if (c == '=' && last && j >= 2) {
                v[j] = 0;
                ++pad;
                continue;
            }
            if (pad > 0) // data after padding
                return false;
            v[j] = Base64Value(c);
            if (v[j] < 0)
                return false;
        }
        // Four 6-bit values make 24 bits. For "QUI=" they are 16, 20, 8 and 0, giving 0x414200:
        // the low byte is zero as one pad requires, and the bytes 0x41 and 0x42 come out. "QR=="
        // gives 0x411000 and is refused, because its low 16 bits are not zero.
        const uint32_t n
            = (uint32_t(v[0]) << 18) | (uint32_t(v[1]) << 12) | (uint32_t(v[2]) << 6) | uint32_t(v[3]);
        // The bits that padding drops must be zero (canonical form only).
        if ((pad == 1 && (n & 0xFF) != 0) || (pad == 2 && (n & 0xFFFF) != 0))
            return false;
        result += char((n >> 16) & 0xFF);
        if (pad < 2)
            result += char((n >> 8) & 0xFF);
        if (pad < 1)
            result += char(n & 0xFF);
    }
    out = result;
    return true;
}

QByteArray DesCfb8Encrypt(const QByteArray& passPhrase, const QByteArray& plain)
{
    return DesCfb8(passPhrase, plain, true);
}

QByteArray DesCfb8Decrypt(const QByteArray& passPhrase, const QByteArray& cipher)
{
    return DesCfb8(passPhrase, cipher, false);
}

QString DesEncryptString(const QString& passPhrase, const QString& plain)
{
    QByteArray p = plain.toUtf8();
    QByteArray c = DesCfb8Encrypt(passPhrase.toUtf8(), p);
    // toUtf8 made this array for us alone, so its bytes are really overwritten and not just
    // released.
    SecureWipe(p);
    return QString::fromLatin1(Base64Encode(c));
}

// True means only that the Base64 was valid. This mode carries no check value, so a wrong pass
// phrase also returns true, with meaningless text.
bool DesDecryptString(const QString& passPhrase, const QString& text, QString& plain)
{
    plain.clear();
    QByteArray c;
    if (!Base64Decode(text.toLatin1(), c))
        return false;
    QByteArray p = DesCfb8Decrypt(passPhrase.toUtf8(), c);
    plain = QString::fromUtf8(p);
    SecureWipe(p);
    return true;
}

// Holds the nettle types out of the header. iv is the running chaining value, which nettle updates
// on each call.
struct TripleDesCbc::Ctx {
    des3_ctx key;
    uint8_t iv[DES3_BLOCK_SIZE];
};

TripleDesCbc::TripleDesCbc() : m_ctx(new Ctx)
{
    // new leaves these plain members uninitialised, so they are zeroed here.
    Burn();
}

TripleDesCbc::~TripleDesCbc()
{
    Burn();
    delete m_ctx;
}

// Sizes are checked before anything is changed, so a failed call leaves an earlier key and vector
// in force.
bool TripleDesCbc::Init(const QByteArray& key, const QByteArray& iv)
{
    if (key.size() != DES3_KEY_SIZE || iv.size() != DES3_BLOCK_SIZE)
        return false;
    // Weak sub-keys are used as they come, as the PBX does.
    des3_set_key(&m_ctx->key, U8(key));
    std::memcpy(m_ctx->iv, iv.constData(), DES3_BLOCK_SIZE);
    m_hasKey = true;
    return true;
}

// Works without a key, but does not stand in for Init, which sets the vector again.
bool TripleDesCbc::SetIV(const QByteArray& iv)
{
    if (iv.size() != DES3_BLOCK_SIZE)
        return false;
    std::memcpy(m_ctx->iv, iv.constData(), DES3_BLOCK_SIZE);
    return true;
}

// cbc_encrypt leaves the last cipher block in the context's iv, so two calls of 8 bytes give the
// same as one of 16. Empty input succeeds and leaves the chain as it was. in and out must be
// different arrays, since out is cleared before in is read.
bool TripleDesCbc::Encrypt(const QByteArray& in, QByteArray& out)
{
    out.clear();
    if (!m_hasKey || in.size() % DES3_BLOCK_SIZE != 0)
        return false;
    out.resize(in.size());
    if (!in.isEmpty())
        cbc_encrypt(&m_ctx->key, reinterpret_cast<nettle_cipher_func*>(des3_encrypt), DES3_BLOCK_SIZE,
                    m_ctx->iv, static_cast<size_t>(in.size()), U8(out), U8(in));
    return true;
}

// Uses the same chaining value as Encrypt, so mixing both directions on one object disturbs the
// chain unless SetIV comes between.
bool TripleDesCbc::Decrypt(const QByteArray& in, QByteArray& out)
{
    out.clear();
    if (!m_hasKey || in.size() % DES3_BLOCK_SIZE != 0)
        return false;
    out.resize(in.size());
    if (!in.isEmpty())
        cbc_decrypt(&m_ctx->key, reinterpret_cast<nettle_cipher_func*>(des3_decrypt), DES3_BLOCK_SIZE,
                    m_ctx->iv, static_cast<size_t>(in.size()), U8(out), U8(in));
    return true;
}

// Encrypt and Decrypt then fail until the next Init; SetIV alone does not revive them.
void TripleDesCbc::Burn()
{
    Wipe(m_ctx, sizeof *m_ctx);
    m_hasKey = false;
}

// The caller must give a fresh nonce for every message under one key, as GCM requires; only its
// size is checked here. A 20-byte plain text gives 36 bytes, the last 16 being the tag.
bool Aes256GcmSeal(const QByteArray& key, const QByteArray& nonce, const QByteArray& aad,
                   const QByteArray& plain, QByteArray& sealed)
{
    sealed.clear();
    if (key.size() != AES256_KEY_SIZE || nonce.size() != kGcmNonceSize)
        return false;
    gcm_aes256_ctx ctx;
    gcm_aes256_set_key(&ctx, U8(key));
    gcm_aes256_set_iv(&ctx, static_cast<size_t>(nonce.size()), U8(nonce));
    if (!aad.isEmpty())
        gcm_aes256_update(&ctx, static_cast<size_t>(aad.size()), U8(aad));
    sealed.resize(plain.size() + kGcmTagSize);
    if (!plain.isEmpty())
        gcm_aes256_encrypt(&ctx, static_cast<size_t>(plain.size()), U8(sealed), U8(plain));
    gcm_aes256_digest(&ctx, kGcmTagSize, U8(sealed) + plain.size());
    Wipe(&ctx, sizeof ctx);
    return true;
}

// The text is deciphered into a local array and reaches plain only once the tag has matched.
// Exactly 16 bytes of input is valid: a tag over an empty text.
bool Aes256GcmOpen(const QByteArray& key, const QByteArray& nonce, const QByteArray& aad,
                   const QByteArray& sealed, QByteArray& plain)
{
    plain.clear();
    if (key.size() != AES256_KEY_SIZE || nonce.size() != kGcmNonceSize || sealed.size() < kGcmTagSize)
        return false;
    const qsizetype n = sealed.size() - kGcmTagSize;
    gcm_aes256_ctx ctx;
    gcm_aes256_set_key(&ctx, U8(key));
    gcm_aes256_set_iv(&ctx, static_cast<size_t>(nonce.size()), U8(nonce));
    if (!aad.isEmpty())
        gcm_aes256_update(&ctx, static_cast<size_t>(aad.size()), U8(aad));
    QByteArray out(n, '\0');
    if (n > 0)
        gcm_aes256_decrypt(&ctx, static_cast<size_t>(n), U8(out), U8(sealed));
    uint8_t tag[kGcmTagSize];
    gcm_aes256_digest(&ctx, kGcmTagSize, tag);
    Wipe(&ctx, sizeof ctx);
    // memeql_sec takes the same time wherever the tags differ, unlike memcmp.
    const bool ok = memeql_sec(tag, U8(sealed) + n, kGcmTagSize) != 0;
    Wipe(tag, sizeof tag);
    if (!ok) {
        SecureWipe(out);
        return false;
    }
    plain = out;
    return true;
}

bool RandomFill(void* buf, size_t len)
{
    auto* p = static_cast<unsigned char*>(buf);
    // getrandom may deliver less than asked or be interrupted by a signal, so the loop goes on
    // with the remainder. After a failure the buffer may be partly filled.
    while (len > 0) {
        ssize_t got = ::getrandom(p, len, 0);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        p += got;
        len -= static_cast<size_t>(got);
    }
    return true;
}

// A count of zero or less also gives an empty array, so empty means failure only when n was
// positive.
QByteArray RandomBytes(int n)
{
    if (n <= 0)
        return QByteArray();
    QByteArray b(n, '\0');
    if (!RandomFill(b.data(), static_cast<size_t>(n)))
        return QByteArray();
    return b;
}

void SecureWipe(QByteArray& data)
{
    // Calling data() on a shared array would copy it and wipe just the copy, so this case is
    // handled first.
    if (!data.isEmpty() && !data.isDetached()) {
        // Shared data belongs to other copies too: only drop our reference.
        data.clear();
        return;
    }
    if (!data.isEmpty())
        Wipe(data.data(), static_cast<size_t>(data.size()));
    data.clear();
}

} // namespace vplat
