/*
 * Builds the update layer's errors on PlatformError, including the one that reports there is no
 * newer version.
 */
#include "update/UpdateError.h"

UpdateError::UpdateError(Code code, QString description)
    : PlatformError(QString::fromLatin1(kDomain), code, std::move(description))
{}

UpdateError UpdateError::noUpdate()
{
    return UpdateError(noUpdateFound, QStringLiteral("You're up to date: no newer version is available."));
}
