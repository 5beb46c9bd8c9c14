#pragma once

#include <QByteArray>

#include <cstddef>

namespace Ed25519 {

enum class Verdict { valid, invalid, unusableKey };

// Checks a raw 64-byte Ed25519 signature of `size` bytes at `data` against a
// raw 32-byte public key.
Verdict verify(const void *data, size_t size, const QByteArray &signature, const QByteArray &publicKey);

} // namespace Ed25519
