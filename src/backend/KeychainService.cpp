// libsecret first: GLib's headers use "signals" as a name, which Qt defines as a macro.
#include <libsecret/secret.h>

#include "backend/KeychainService.h"

#include "backend/JsonCoding.h"

namespace {

// Every lookup, store and clear below passes this schema, so writing and finding use the same
// attribute names. The nullptr entry ends the attribute list.
const SecretSchema *tokenSchema()
{
    // Items are matched by their attributes alone, so items written by other
    // tools for the same service and account are found as well.
    static const SecretSchema schema = {
        "io.quillmoor.Quillmoor.Token",
        SECRET_SCHEMA_DONT_MATCH_NAME,
        {
            {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
        },
        0,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
    };
    return &schema;
}

// Frees the GError on whichever path leaves the scope, including the early returns and the throw
// in store. One holder owns one GError, so it is kept as a local and not copied.
struct GErrorHolder
{
    GError *error = nullptr;
    ~GErrorHolder()
    {
        if (error)
            g_error_free(error);
    }
};

} // namespace

QByteArray KeychainTokenData::toJson() const
{
    JsonWriter json;
    json.add("token", token).add("email", email).add("serverURL", serverURL);
    return json.finish();
}

KeychainTokenData KeychainTokenData::fromJson(const QByteArray &bytes)
{
    const JsonReader json(parseJsonObject(bytes));
    // The values must follow the order in which the fields are declared. All three are QString, so
    // a swapped pair would still compile.
    return {json.requiredString("token"), json.requiredString("email"), json.requiredString("serverURL")};
}

std::optional<QByteArray> KeychainService::read(const QString &service, const QString &account)
{
    // The named byte arrays keep the UTF-8 bytes alive while libsecret reads the pointers from
    // constData().
    const QByteArray s = service.toUtf8();
    const QByteArray a = account.toUtf8();
    GErrorHolder e;
    gchar *secret = secret_password_lookup_sync(tokenSchema(), nullptr, &e.error, "service", s.constData(), "account",
                                                a.constData(), nullptr);
    // Null covers both a missing item and a failed lookup; the holder frees the error and the
    // caller is not told which it was.
    if (!secret)
        return std::nullopt;
    // Copied up to the terminating zero before secret_password_free wipes and releases libsecret's
    // own buffer.
    QByteArray data(secret);
    secret_password_free(secret);
    return data;
}

void KeychainService::store(const QByteArray &data, const QString &service, const QString &account)
{
    const QByteArray s = service.toUtf8();
    const QByteArray a = account.toUtf8();
    {
        // The result of the clear is ignored, since having no old item is normal; the add below
        // alone decides whether store throws.
        GErrorHolder ignored;
        secret_password_clear_sync(tokenSchema(), nullptr, &ignored.error, "service", s.constData(), "account",
                                   a.constData(), nullptr);
    }
    const QByteArray label = s + " (" + a + ")";
    GErrorHolder e;
    const gboolean ok =
        secret_password_store_sync(tokenSchema(), SECRET_COLLECTION_DEFAULT, label.constData(), data.constData(),
                                   nullptr, &e.error, "service", s.constData(), "account", a.constData(), nullptr);
    if (!ok) {
        const int status = e.error ? e.error->code : -1;
        const QString message = e.error && e.error->message ? QString::fromUtf8(e.error->message) : QString();
        throw KeychainError::storeFailed(status, message);
    }
}

void KeychainService::removeAll(const QString &service)
{
    const QByteArray s = service.toUtf8();
    GErrorHolder ignored;
    secret_password_clear_sync(tokenSchema(), nullptr, &ignored.error, "service", s.constData(), nullptr);
}

KeychainRemoval KeychainService::removeAllReporting(const QString &service)
{
    const QByteArray s = service.toUtf8();
    GErrorHolder e;
    const gboolean removed =
        secret_password_clear_sync(tokenSchema(), nullptr, &e.error, "service", s.constData(), nullptr);
    // A false result means either that nothing matched or that the call failed, so the GError
    // tells them apart: false without an error is noneFound, false with one is failed.
    if (removed)
        return {KeychainRemoval::Outcome::removed, 0, QString()};
    if (!e.error)
        return {KeychainRemoval::Outcome::noneFound, 0, QString()};
    return {KeychainRemoval::Outcome::failed, e.error->code,
            e.error->message ? QString::fromUtf8(e.error->message) : QString()};
}
