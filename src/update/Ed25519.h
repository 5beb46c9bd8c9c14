#pragma once

#include "update/UpdateError.h"

#include <QByteArray>
#include <QString>

#include <cstddef>

namespace Ed25519 {

enum class Verdict { valid, invalid, unusableKey };

// Checks a raw 64-byte Ed25519 signature of `size` bytes at `data` against a
// raw 32-byte public key.
Verdict verify(const void *data, size_t size, const QByteArray &signature, const QByteArray &publicKey);

// The same check for an update's own files: returns when the signature holds;
// throws UpdateError `notConfigured` when the key is unusable, else
// `whenInvalid` with `message`.
void requireValid(const void *data, size_t size, const QByteArray &signature, const QByteArray &publicKey,
                  UpdateError::Code whenInvalid, const QString &message);

} // namespace Ed25519
