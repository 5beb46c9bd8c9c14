#pragma once

#include "foundation/Errors.h"

// An error of the update layer. Its domain is the layer's own; callers decide by
// code. "No newer release" is not a failure but travels as one (code 1001), as
// the manager expects of its update framework.
class UpdateError : public PlatformError
{
public:
    static constexpr const char *kDomain = "QuillmoorUpdateErrorDomain";

    enum Code {
        noUpdateFound = 1001,
        // The build carries no usable signing key or feed URL.
        notConfigured = 2001,
        // A feed or archive address (or a redirect) that is neither https nor
        // plain http on a loopback host.
        insecureURL = 2002,
        feedUnavailable = 2003,
        malformedFeed = 2004,
        // The feed's detached signature is missing or does not check.
        feedSignatureInvalid = 2005,
        downloadFailed = 3001,
        downloadTooLarge = 3002,
        downloadLengthMismatch = 3003,
        downloadTimedOut = 3004,
        signatureInvalid = 3005,
        unsafeArchive = 4001,
        extractionFailed = 4002,
        // The version the signed archive records is not the one the feed
        // offers, or not newer than the installed build.
        versionMismatch = 4003,
        installFailed = 5001,
        stagedTreeChanged = 5002,
    };

    UpdateError(Code code, QString description);

    Code updateCode() const { return static_cast<Code>(code()); }
    bool isNoUpdate() const { return code() == noUpdateFound; }

    static UpdateError noUpdate();
};
