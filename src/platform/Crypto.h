// The small crypto layer over nettle: SHA-1, Base64, DES keyed from a pass
// phrase in 8-bit cipher-feedback mode (the stored-password form of the
// directory settings), triple-DES in block-chaining mode (SRTP key material),
// AES-256-GCM (the per-user secret store) and a secure random source.
// No function throws; key schedules are wiped when they are done with.
#pragma once
#include <QByteArray>
#include <QString>
#include <cstddef>
#include <cstdint>

namespace vplat {

// SHA-1 digest (20 bytes).
QByteArray Sha1(const QByteArray& data);

// Base64, standard alphabet with "=" padding.
QByteArray Base64Encode(const QByteArray& data);
// Strict decode: false on a character outside the alphabet, wrong padding or
// a length that is not a whole number of groups (line breaks are rejected too).
bool Base64Decode(const QByteArray& text, QByteArray& out);

// DES in 8-bit cipher-feedback mode keyed from a pass phrase: the key is the
// first 8 bytes of SHA-1(pass phrase), the initial vector the DES encryption
// of an all-zero block under that key; every value starts from that vector.
QByteArray DesCfb8Encrypt(const QByteArray& passPhrase, const QByteArray& plain);
QByteArray DesCfb8Decrypt(const QByteArray& passPhrase, const QByteArray& cipher);
// The same over text: UTF-8 bytes enciphered, written as Base64.
QString DesEncryptString(const QString& passPhrase, const QString& plain);
// False when text is not valid Base64 (plain is then empty).
bool DesDecryptString(const QString& passPhrase, const QString& text, QString& plain);

// Three-key triple-DES (keys from bytes 0..7, 8..15, 16..23 of a 24-byte key)
// in cipher-block-chaining mode. The chaining value advances with each call,
// as one running cipher object does; SetIV restarts it.
class TripleDesCbc {
public:
    TripleDesCbc();
    ~TripleDesCbc();
    TripleDesCbc(const TripleDesCbc&) = delete;
    TripleDesCbc& operator=(const TripleDesCbc&) = delete;

    // key: 24 bytes, iv: 8 bytes. False on other sizes.
    bool Init(const QByteArray& key, const QByteArray& iv);
    bool SetIV(const QByteArray& iv);
    // Whole blocks only: false when in is not a multiple of 8 bytes or the
    // cipher has no key.
    bool Encrypt(const QByteArray& in, QByteArray& out);
    bool Decrypt(const QByteArray& in, QByteArray& out);
    // Wipes the key schedule and the chaining value.
    void Burn();
    bool HasKey() const { return m_hasKey; }

private:
    struct Ctx;
    Ctx* m_ctx;
    bool m_hasKey = false;
};

// AES-256-GCM with a 12-byte nonce and a 16-byte tag appended to the cipher
// text. Seal fails only on wrong key or nonce sizes; Open fails on those or
// when the tag does not match (out is then empty).
constexpr int kGcmNonceSize = 12;
constexpr int kGcmTagSize = 16;
bool Aes256GcmSeal(const QByteArray& key, const QByteArray& nonce, const QByteArray& aad,
                   const QByteArray& plain, QByteArray& sealed);
bool Aes256GcmOpen(const QByteArray& key, const QByteArray& nonce, const QByteArray& aad,
                   const QByteArray& sealed, QByteArray& plain);

// Fills buf from the kernel's random source (getrandom); false only when
// the kernel gives none.
bool RandomFill(void* buf, size_t len);
// n random bytes; empty on failure.
QByteArray RandomBytes(int n);

// Overwrites the bytes (not optimised away) and empties the array.
void SecureWipe(QByteArray& data);

} // namespace vplat
