/*
 * Translates each backend record between its C++ struct and one JSON object. A decode() pulls
 * members by key from a JsonReader, and the required or optional call chosen for a key states
 * whether it may be missing; an encode() adds the same keys to a JsonWriter. Nested records are
 * encoded on their own first and then inserted as finished JSON. The keys are spelled out
 * separately in both directions, so a renamed key has to change in both functions of its record.
 */
#include "backend/WireRecords.h"

LoginRequest LoginRequest::decode(const JsonReader &json)
{
    // The values fill the struct by position, so they must follow the order in which LoginRequest
    // declares its members; both are strings, and a swap would still compile.
    return {json.requiredString("email"), json.requiredString("password")};
}

void LoginRequest::encode(JsonWriter &json) const
{
    // SecretMask::apply() hides the value of "password" by its key, as it does for the token,
    // authorization code and verifier keys written further down; a new spelling here needs the
    // same one in its list of names.
    json.add("email", email).add("password", password);
}

UserData UserData::decode(const JsonReader &json)
{
    UserData u;
    u.id = json.requiredInt64("id");
    u.email = json.requiredString("email");
    u.username = json.requiredString("username");
    u.firstName = json.requiredString("first_name");
    u.lastName = json.requiredString("last_name");
    u.isStaff = json.requiredBool("is_staff");
    u.isSuperuser = json.requiredBool("is_superuser");
    u.dateJoined = json.requiredString("date_joined");
    u.lastLogin = json.optionalString("last_login");
    u.emailVerified = json.requiredBool("email_verified");
    u.acceptedTermsAndConditions = json.requiredBool("accepted_terms_and_conditions");
    u.acceptedPrivacyPolicy = json.requiredBool("accepted_privacy_policy");
    u.acceptedTrackingAnalytics = json.requiredBool("accepted_tracking_analytics");
    return u;
}

void UserData::encode(JsonWriter &json) const
{
    json.add("id", id)
        .add("email", email)
        .add("username", username)
        .add("first_name", firstName)
        .add("last_name", lastName)
        .add("is_staff", isStaff)
        .add("is_superuser", isSuperuser)
        .add("date_joined", dateJoined)
        .add("last_login", lastLogin)
        .add("email_verified", emailVerified)
        .add("accepted_terms_and_conditions", acceptedTermsAndConditions)
        .add("accepted_privacy_policy", acceptedPrivacyPolicy)
        .add("accepted_tracking_analytics", acceptedTrackingAnalytics);
}

TokenData TokenData::decode(const JsonReader &json)
{
    TokenData t;
    t.access = json.requiredString("access");
    t.refresh = json.requiredString("refresh");
    t.email = json.requiredString("email");
    // The user record is optional in a token reply; the e-mail address beside it is required, so
    // the address is known even when no user is sent.
    t.user = json.optionalRecord<UserData>("user");
    return t;
}

void TokenData::encode(JsonWriter &json) const
{
    json.add("access", access).add("refresh", refresh).add("email", email);
    // Without a user the key is left out altogether. With one, the user's object is encoded first
    // and added as ready JSON, not as a string value.
    if (user)
        json.addEncoded("user", encodeJson(*user));
}

BackendErrorResponse BackendErrorResponse::decode(const JsonReader &json)
{
    return {json.optionalString("error"), json.optionalString("error_code"), json.optionalString("message"),
            json.optionalBool("resend_available")};
}

void BackendErrorResponse::encode(JsonWriter &json) const
{
    json.add("error", error)
        .add("error_code", errorCode)
        .add("message", message)
        .add("resend_available", resendAvailable);
}

TokenRefreshResponse TokenRefreshResponse::decode(const JsonReader &json)
{
    return {json.requiredString("access"), json.requiredString("refresh")};
}

void TokenRefreshResponse::encode(JsonWriter &json) const
{
    json.add("access", access).add("refresh", refresh);
}

GoogleAuthCodeExchangeRequest GoogleAuthCodeExchangeRequest::decode(const JsonReader &json)
{
    return {json.requiredString("authorization_code"), json.requiredString("code_verifier"),
            json.requiredString("redirect_uri")};
}

void GoogleAuthCodeExchangeRequest::encode(JsonWriter &json) const
{
    json.add("authorization_code", authorizationCode)
        .add("code_verifier", codeVerifier)
        .add("redirect_uri", redirectUri);
}

ProfilePreferencesResponse ProfilePreferencesResponse::decode(const JsonReader &json)
{
    return {json.requiredBool("accepted_terms_and_conditions"), json.requiredBool("accepted_privacy_policy"),
            json.requiredBool("accepted_tracking_analytics")};
}

void ProfilePreferencesResponse::encode(JsonWriter &json) const
{
    json.add("accepted_terms_and_conditions", acceptedTermsAndConditions)
        .add("accepted_privacy_policy", acceptedPrivacyPolicy)
        .add("accepted_tracking_analytics", acceptedTrackingAnalytics);
}

CategorizeResponse CategorizeResponse::decode(const JsonReader &json)
{
    return {json.requiredString("request_id")};
}

void CategorizeResponse::encode(JsonWriter &json) const
{
    json.add("request_id", requestId);
}

VoicenoteCategorization VoicenoteCategorization::decode(const JsonReader &json)
{
    VoicenoteCategorization c;
    c.tags = json.requiredStringList("tags");
    c.folder = json.requiredString("folder");
    c.folderConfidence = json.requiredFloat("folder_confidence");
    c.proposedName = json.requiredString("proposed_name");
    return c;
}

void VoicenoteCategorization::encode(JsonWriter &json) const
{
    json.add("tags", tags)
        .add("folder", folder)
        .add("folder_confidence", folderConfidence)
        .add("proposed_name", proposedName);
}

CategorizationStatusResponse CategorizationStatusResponse::decode(const JsonReader &json)
{
    CategorizationStatusResponse r;
    r.status = json.requiredString("status");
    r.categorizations = json.optionalRecordList<VoicenoteCategorization>("categorizations");
    return r;
}

void CategorizationStatusResponse::encode(JsonWriter &json) const
{
    json.add("status", status);
    if (categorizations) {
        // The array text is put together by hand from the encoded elements. Two entries A and B
        // give [A,B], because the comma is written before each element except the first; an empty
        // list gives [], which stays distinct from an absent list, whose key is not written at
        // all.
        QByteArray list = "[";
        for (qsizetype i = 0; i < categorizations->size(); ++i) {
            if (i)
                list += ',';
            list += encodeJson(categorizations->at(i));
        }
        list += ']';
        json.addEncoded("categorizations", list);
    }
}
