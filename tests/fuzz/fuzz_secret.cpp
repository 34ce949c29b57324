// The readers of the secret store over arbitrary bytes. The first byte
// chooses which: 0 a stored protected value (the marker and Base64 of
// nonce, cipher text and tag), 1 the key file. A value never opens with a
// key it was not sealed with, a damaged key file is never taken as a key,
// and nothing reads past what it was given.
#include <QByteArray>
#include <QFile>
#include <QString>
#include <cstdint>
#include <cstdlib>

#include "FuzzFolders.h"
#include "platform/SecretStore.h"

namespace {
QByteArray gKeyFile; // the real key, to put back after a key-file input
QString gSealed;     // a value sealed with it
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::PrepareFolders("secret");
    gSealed = vplat::ProtectSecret(QStringLiteral("known"));
    QFile f(vplat::SecretKeyFile());
    if (gSealed.isEmpty() || !f.open(QIODevice::ReadOnly))
        abort();
    gKeyFile = f.readAll();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const QByteArray rest(reinterpret_cast<const char*>(data + 1), static_cast<qsizetype>(size - 1));
    QString plain;
    if (data[0] % 2 == 0) {
        // As stored, and behind the marker, so the Base64 and AES paths run.
        (void)vplat::IsProtected(QString::fromLatin1(rest));
        (void)vplat::UnprotectSecret(QString::fromLatin1(rest), plain);
        (void)vplat::UnprotectSecret(QLatin1String(vplat::SecretMarker()) + QString::fromLatin1(rest), plain);
        return 0;
    }
    if (!fuzz::WriteInput(vplat::SecretKeyFile(), rest.constData(), size_t(rest.size())))
        return 0;
    vplat::ForgetSecretKeys();
    // Only the key it was sealed with opens it, and then to what was sealed.
    if (vplat::UnprotectSecret(gSealed, plain) && plain != QLatin1String("known"))
        abort();
    // The real key back for the next input.
    fuzz::WriteInput(vplat::SecretKeyFile(), gKeyFile.constData(), size_t(gKeyFile.size()));
    vplat::ForgetSecretKeys();
    return 0;
}
