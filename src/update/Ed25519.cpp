/*
 * Checks raw Ed25519 signatures through OpenSSL's EVP interface. verify() sorts the outcome into a
 * verdict, and requireValid() turns the two bad verdicts into exceptions, so that an unusable key
 * is told apart from data that fails the check.
 */
#include "update/Ed25519.h"

#include <openssl/evp.h>

namespace Ed25519 {

Verdict verify(const void *data, size_t size, const QByteArray &signature, const QByteArray &publicKey)
{
    if (publicKey.size() != 32)
        return Verdict::unusableKey;
    EVP_PKEY *key = EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr,
                                                reinterpret_cast<const unsigned char *>(publicKey.constData()),
                                                size_t(publicKey.size()));
    if (!key)
        return Verdict::unusableKey;
    EVP_MD_CTX *context = EVP_MD_CTX_new();
    // Ed25519 does its own hashing, so no digest is named and the data goes in whole, in one call.
    // Only a return of 1 counts: 0, a negative error, a signature of the wrong length or a context
    // that could not be allocated ends as invalid.
    const bool valid = context && EVP_DigestVerifyInit(context, nullptr, nullptr, nullptr, key) == 1
        && EVP_DigestVerify(context, reinterpret_cast<const unsigned char *>(signature.constData()),
                            size_t(signature.size()), static_cast<const unsigned char *>(data), size)
            == 1;
    EVP_MD_CTX_free(context);
    EVP_PKEY_free(key);
    return valid ? Verdict::valid : Verdict::invalid;
}

} // namespace Ed25519

void Ed25519::requireValid(const void *data, size_t size, const QByteArray &signature, const QByteArray &publicKey,
                           UpdateError::Code whenInvalid, const QString &message)
{
    switch (verify(data, size, signature, publicKey)) {
    case Verdict::valid:
        return;
    case Verdict::unusableKey:
        throw UpdateError(UpdateError::notConfigured,
                          QStringLiteral("This build has no usable key to check updates with."));
    case Verdict::invalid:
        break;
    }
    throw UpdateError(whenInvalid, message);
}
