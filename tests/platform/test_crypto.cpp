// Known-answer tests of the crypto layer: published vectors (FIPS 180 for
// SHA-1, RFC 4648 for Base64, NIST SP 800-67 and the GCM paper's test cases)
// and pass-phrase DES values computed with an independent implementation.
#include "platform/Crypto.h"

#include <gtest/gtest.h>

#include <set>

using namespace vplat;

namespace {
QByteArray Hex(const char* h)
{
    return QByteArray::fromHex(QByteArray(h));
}
} // namespace

TEST(Crypto, Sha1KnownAnswers)
{
    struct Case {
        QByteArray input;
        const char* digest;
    };
    // The inputs take the padding through its edge cases: the empty message is nothing but
    // padding, "abc" fits one 64-byte block, and the third input has 56 bytes, so with the marker
    // byte and 8 length bytes it needs 65 and spills into a second block.
    const Case cases[] = {
        {QByteArray(), "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
        {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
        {QByteArray(1000000, 'a'), "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Sha1(c.input).toHex(), QByteArray(c.digest)) << c.input.left(20).constData();
}

TEST(Crypto, Base64Rfc4648RoundTrip)
{
    // The lengths 0 to 6 cover each remainder by three: "f" leaves one byte over and gets two "=",
    // "fo" leaves two and gets one, "foo" leaves none.
    const std::pair<const char*, const char*> cases[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
    };
    for (const auto& [plain, text] : cases) {
        EXPECT_EQ(Base64Encode(QByteArray(plain)), QByteArray(text));
        QByteArray back;
        ASSERT_TRUE(Base64Decode(QByteArray(text), back)) << text;
        EXPECT_EQ(back, QByteArray(plain));
    }
    // Every byte value survives.
    QByteArray all;
    // 256 bytes are 85 groups of three and one byte over, so this text ends in "==" too. The loop
    // includes zero, which the C strings above cannot carry.
    for (int i = 0; i < 256; ++i)
        all += char(i);
    QByteArray back;
    ASSERT_TRUE(Base64Decode(Base64Encode(all), back));
    EXPECT_EQ(back, all);
}

TEST(Crypto, Base64RejectsMalformedText)
{
    // "Zh==" and "Zm9=" look well formed but have bits set that belong to no byte: "h" is 33,
    // binary 100001, and its low four bits must be zero, as they are in "Zg==". The others have a
    // wrong length, misplaced or excess "=", or a character outside the standard alphabet, such as
    // "-".
    const char* bad[]
        = {"Zg=", "Zm9v\n", "Z===", "====", "Zh==", "Zm9=", "Zm=v", "Zg==Zg==", "@@@@", "Zm9 ", "Zm-v"};
    for (const char* t : bad) {
        // Starts filled, so the empty check proves that a refused text clears the output.
        QByteArray out("x");
        EXPECT_FALSE(Base64Decode(QByteArray(t), out)) << t;
        EXPECT_TRUE(out.isEmpty());
    }
}

TEST(Crypto, DesCfb8FromPassPhraseKnownAnswers)
{
    struct Case {
        QString passPhrase;
        QString plain;
        QString text;
    };
    // The text decodes to as many bytes as the plain text has in UTF-8: nine for "secret123", ten
    // for "pässwörd". With one phrase and one vector the first byte meets the same key stream
    // byte: "s" 0x73 becomes 0x43 and "p" 0x70 becomes 0x40, both changed by 0x30.
    const Case cases[] = {
        {"KRUV", "secret123", "Q64hVKdPeOQn"},
        {"KRUV", "p", "QA=="},
        {"another phrase", QString::fromUtf8("pässwörd"), "d4L3BK3scD3A7w=="},
        {"KRUV", "", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DesEncryptString(c.passPhrase, c.plain), c.text) << c.plain.toStdString();
        QString back;
        ASSERT_TRUE(DesDecryptString(c.passPhrase, c.text, back));
        EXPECT_EQ(back, c.plain);
    }
    // Every value starts from the same vector: equal values give equal text.
    EXPECT_EQ(DesEncryptString("KRUV", "abc"), DesEncryptString("KRUV", "abc"));
    // The wrong pass phrase gives other text, not an error.
    QString wrong;
    // CFB carries no tag or padding that could show a wrong key, so success here means that the
    // text could be decoded, not that the phrase was right.
    ASSERT_TRUE(DesDecryptString("KRUW", "Q64hVKdPeOQn", wrong));
    EXPECT_NE(wrong, QString("secret123"));
    QString none("x");
    EXPECT_FALSE(DesDecryptString("KRUV", "not base64!", none));
    EXPECT_TRUE(none.isEmpty());
}

TEST(Crypto, TripleDesCbcKnownAnswerAndChaining)
{
    // NIST SP 800-67 example keys; the chaining vector is the key's first 8 bytes.
    const QByteArray key = Hex("0123456789ABCDEF23456789ABCDEF01456789ABCDEF0123");
    const QByteArray plain("The qufck brown fox jump");
    const QByteArray cipher = Hex("a2cdc1d7329febd12f06cc69ee46b6500e54a5d9fc4c7605");

    TripleDesCbc c;
    EXPECT_FALSE(c.HasKey());
    QByteArray out;
    EXPECT_FALSE(c.Decrypt(cipher, out)); // no key yet
    ASSERT_TRUE(c.Init(key, key.left(8)));
    ASSERT_TRUE(c.Encrypt(plain, out));
    EXPECT_EQ(out.toHex(), cipher.toHex());

    // Puts the vector back to the start of the message. The cipher runs on between calls, and CBC
    // restores the first block just with the vector it was encrypted with.
    ASSERT_TRUE(c.SetIV(key.left(8)));
    ASSERT_TRUE(c.Decrypt(cipher, out));
    EXPECT_EQ(out, plain);

    // One running cipher: two calls of one block each chain like one call.
    ASSERT_TRUE(c.SetIV(key.left(8)));
    QByteArray a, b;
    ASSERT_TRUE(c.Decrypt(cipher.left(8), a));
    ASSERT_TRUE(c.Decrypt(cipher.mid(8), b));
    EXPECT_EQ(a + b, plain);

    // Only whole blocks and exact key and vector sizes.
    EXPECT_FALSE(c.Decrypt(cipher.left(7), out));
    EXPECT_FALSE(c.Init(key.left(16), key.left(8)));
    EXPECT_FALSE(c.SetIV(key.left(7)));

    c.Burn();
    EXPECT_FALSE(c.HasKey());
    EXPECT_FALSE(c.Decrypt(cipher, out));
}

TEST(Crypto, Aes256GcmKnownAnswers)
{
    struct Case {
        const char *key, *nonce, *aad, *plain, *sealed;
    };
    // The sealed form is the cipher text followed by the 16-byte tag: no plain text gives 16
    // bytes, one block gives 32, and the 60 bytes of the last case, which do not fill their fourth
    // block, give 76.
    const Case cases[] = {
        {"0000000000000000000000000000000000000000000000000000000000000000", "000000000000000000000000", "",
         "", "530f8afbc74536b9a963b4f1c4cb738b"},
        {"0000000000000000000000000000000000000000000000000000000000000000", "000000000000000000000000", "",
         "00000000000000000000000000000000",
         "cea7403d4d606b6e074ec5d3baf39d18d0d1c8a799996bf0265b98b5d48ab919"},
        {"feffe9928665731c6d6a8f9467308308feffe9928665731c6d6a8f9467308308", "cafebabefacedbaddecaf888",
         "feedfacedeadbeeffeedfacedeadbeefabaddad2",
         "d9313225f88406e5a55909c5aff5269a86a7a9531534f7da2e4c303d8a318a721c3c0c95956809532fcf0e2449a6b525b16"
         "aedf5aa0de657ba637b39",
         "522dc1f099567d07f47f37a32a84427d643a8cdcbfe5c0c97598a2bd2555d1aa8cb08e48590dbb3da7b08b1056828838c5f"
         "61e6393ba7a0abcc9f662"
         "76fc6ece0f4e1768cddf8853bb2d551b"},
    };
    for (const Case& c : cases) {
        QByteArray sealed, plain;
        ASSERT_TRUE(Aes256GcmSeal(Hex(c.key), Hex(c.nonce), Hex(c.aad), Hex(c.plain), sealed));
        EXPECT_EQ(sealed.toHex(), QByteArray(c.sealed));
        ASSERT_TRUE(Aes256GcmOpen(Hex(c.key), Hex(c.nonce), Hex(c.aad), sealed, plain));
        EXPECT_EQ(plain.toHex(), QByteArray(c.plain));
    }
}

TEST(Crypto, Aes256GcmRejectsTamperingAndBadSizes)
{
    const QByteArray key = RandomBytes(32);
    const QByteArray nonce = RandomBytes(kGcmNonceSize);
    QByteArray sealed, plain;
    ASSERT_TRUE(Aes256GcmSeal(key, nonce, "aad", "the secret", sealed));
    ASSERT_EQ(sealed.size(), 10 + kGcmTagSize);

    // Flips the lowest bit of each byte in turn, so both the ten cipher bytes and the tag behind
    // them are covered. A refused open must leave nothing decrypted in plain.
    for (int i = 0; i < sealed.size(); ++i) {
        QByteArray bad = sealed;
        bad[i] = char(bad[i] ^ 0x01);
        EXPECT_FALSE(Aes256GcmOpen(key, nonce, "aad", bad, plain)) << "byte " << i;
        EXPECT_TRUE(plain.isEmpty());
    }
    QByteArray otherKey = key;
    otherKey[0] = char(otherKey[0] ^ 0x80);
    EXPECT_FALSE(Aes256GcmOpen(otherKey, nonce, "aad", sealed, plain));
    EXPECT_FALSE(Aes256GcmOpen(key, nonce, "aae", sealed, plain));
    EXPECT_FALSE(Aes256GcmOpen(key, nonce, "aad", sealed.left(kGcmTagSize - 1), plain));
    // A 16-byte key would suit AES-128, and GCM in general allows other nonce lengths; this
    // interface refuses both.
    EXPECT_FALSE(Aes256GcmSeal(key.left(16), nonce, "", "x", sealed));
    EXPECT_FALSE(Aes256GcmSeal(key, nonce.left(8), "", "x", sealed));
}

TEST(Crypto, RandomBytesDiffer)
{
    std::set<QByteArray> seen;
    for (int i = 0; i < 50; ++i) {
        QByteArray b = RandomBytes(16);
        ASSERT_EQ(b.size(), 16);
        EXPECT_TRUE(seen.insert(b).second);
    }
    EXPECT_TRUE(RandomBytes(0).isEmpty());
}

TEST(Crypto, SecureWipeEmpties)
{
    QByteArray secret("password");
    secret.detach();
    SecureWipe(secret);
    EXPECT_TRUE(secret.isEmpty());
    // A shared copy keeps its bytes: only this reference is dropped.
    QByteArray a("shared value");
    // Qt shares the bytes between a and b until one of them is written, so overwriting them in
    // place through b would destroy a.
    QByteArray b = a;
    SecureWipe(b);
    EXPECT_EQ(a, QByteArray("shared value"));
}
