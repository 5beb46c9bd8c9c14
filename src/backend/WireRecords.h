/*
 * Gives each backend message a plain value type of the same shape: two compile-time constants,
 * public fields, a static decode() that builds the record and a const encode() that writes it.
 * TokenData and CategorizationStatusResponse hold other records, which go through the same pair of
 * functions. Fields in std::optional are those a message may lack; the others are required on
 * decoding. The field order matters, because several decoders fill their struct by position.
 */
#pragma once

// The JSON records exchanged with the backend. Each record reads and writes
// one JSON object (see JsonCoding.h for the strict rules); `kTypeName` is the
// name used in reply-mismatch log lines, and `kCarriesTokens` marks records
// whose bodies must never reach the log.

#include "backend/JsonCoding.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

struct LoginRequest
{
    static constexpr const char *kTypeName = "LoginRequest";
    // Set because of the password, although the record holds no token.
    static constexpr bool kCarriesTokens = true;

    QString email;
    QString password;

    static LoginRequest decode(const JsonReader &json);
    void encode(JsonWriter &json) const;
};

struct UserData
{
    static constexpr const char *kTypeName = "UserData";
    static constexpr bool kCarriesTokens = false;

    qint64 id = 0;
    QString email;
    QString username;
    QString firstName;
    QString lastName;
    bool isStaff = false;
    bool isSuperuser = false;
    QString dateJoined;
    std::optional<QString> lastLogin;
    bool emailVerified = false;
    bool acceptedTermsAndConditions = false;
    bool acceptedPrivacyPolicy = false;
    bool acceptedTrackingAnalytics = false;

    // Compares member by member, so a field added later takes part without further work.
    bool operator==(const UserData &) const = default;

    static UserData decode(const JsonReader &json);
    void encode(JsonWriter &json) const;
};

struct TokenData
{
    static constexpr const char *kTypeName = "TokenData";
    // The flag belongs to this record alone: UserData inside it is marked false, yet a body with
    // both tokens counts as carrying them.
    static constexpr bool kCarriesTokens = true;

    QString access;
    QString refresh;
    QString email;
    std::optional<UserData> user;

    static TokenData decode(const JsonReader &json);
    void encode(JsonWriter &json) const;
};

struct BackendErrorResponse
{
    static constexpr const char *kTypeName = "BackendErrorResponse";
    static constexpr bool kCarriesTokens = false;

    std::optional<QString> error;
    std::optional<QString> errorCode;
    std::optional<QString> message;
    // Three states: true, false, or not mentioned by the reply.
    std::optional<bool> resendAvailable;

    static BackendErrorResponse decode(const JsonReader &json);
    void encode(JsonWriter &json) const;
};

struct TokenRefreshResponse
{
    static constexpr const char *kTypeName = "TokenRefreshResponse";
    static constexpr bool kCarriesTokens = true;

    // Both tokens are required, so a refresh reply with only a new access token does not decode.
    QString access;
    QString refresh;

    static TokenRefreshResponse decode(const JsonReader &json);
    void encode(JsonWriter &json) const;
};

struct GoogleAuthCodeExchangeRequest
{
    static constexpr const char *kTypeName = "GoogleAuthCodeExchangeRequest";
    static constexpr bool kCarriesTokens = true;

    // decode() fills these three strings by position: a reordering compiles but mixes up code,
    // verifier and redirect URI.
    QString authorizationCode;
    QString codeVerifier;
    QString redirectUri;

    static GoogleAuthCodeExchangeRequest decode(const JsonReader &json);
    void encode(JsonWriter &json) const;
};

struct ProfilePreferencesResponse
{
    static constexpr const char *kTypeName = "ProfilePreferencesResponse";
    static constexpr bool kCarriesTokens = false;

    bool acceptedTermsAndConditions = false;
    bool acceptedPrivacyPolicy = false;
    bool acceptedTrackingAnalytics = false;

    static ProfilePreferencesResponse decode(const JsonReader &json);
    void encode(JsonWriter &json) const;
};

struct CategorizeResponse
{
    static constexpr const char *kTypeName = "CategorizeResponse";
    static constexpr bool kCarriesTokens = false;

    QString requestId;

    static CategorizeResponse decode(const JsonReader &json);
    void encode(JsonWriter &json) const;
};

struct VoicenoteCategorization
{
    static constexpr const char *kTypeName = "VoicenoteCategorization";
    static constexpr bool kCarriesTokens = false;

    QStringList tags;
    QString folder;
    float folderConfidence = 0;
    QString proposedName;

    // folderConfidence is compared exactly, so two results that differ only by rounding are
    // unequal.
    bool operator==(const VoicenoteCategorization &) const = default;

    static VoicenoteCategorization decode(const JsonReader &json);
    void encode(JsonWriter &json) const;
};

struct CategorizationStatusResponse
{
    static constexpr const char *kTypeName = "CategorizationStatusResponse";
    static constexpr bool kCarriesTokens = false;

    QString status;
    // An absent list and an empty one are different values, and encode() keeps them apart.
    std::optional<QList<VoicenoteCategorization>> categorizations;

    static CategorizationStatusResponse decode(const JsonReader &json);
    void encode(JsonWriter &json) const;
};
