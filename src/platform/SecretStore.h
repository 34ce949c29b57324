// Per-user protection of stored passwords. A protected value is the marker
// kSecretMarker followed by Base64 of nonce, cipher text and tag
// (AES-256-GCM) under a random 32-byte key of this user. The key lives in the
// Secret Service (libsecret) when one answers in time, otherwise in a 0600
// key file in the config folder, written by atomic replace. libsecret is
// loaded when the Secret Service is first asked (only with a session bus);
// without it the Secret Service counts as not answering.
//
// Backend choice: $VOCANTRA_SECRET_BACKEND "file" uses only the key file,
// "secret-service" only the Secret Service; unset, the Secret Service is
// tried first and the key file is the fallback.
#pragma once
#include <QString>

namespace vplat {

// The marker of a protected value (holds no "#", so it fits profile fields).
inline const char* SecretMarker()
{
    return "VPW1:";
}

// The protected form of plain. Empty plain gives empty text. Empty text
// also when no key can be had at all (traced); the plain text is never
// returned in its place.
QString ProtectSecret(const QString& plain);

// Opens a stored value. A value without the marker is a password stored in
// plain text earlier: plain = stored, true. A protected value that no known
// key opens (or that is damaged): plain empty, false.
bool UnprotectSecret(const QString& stored, QString& plain);

// True when stored carries the marker.
bool IsProtected(const QString& stored);

// The key file used by the file backend (config folder + "/secret.key").
QString SecretKeyFile();

// Forgets the keys held in memory (tests that change the config folder or
// the backend call it; the program never needs to).
void ForgetSecretKeys();

// Tests only: the library loaded in place of libsecret-1.so.0 at the next
// use of the Secret Service (a missing one shows the key file taking over).
void SetSecretServiceLibrary(const char* soname);

} // namespace vplat
