#pragma once

#include <QUrl>

#include <functional>

// Counts, per URL, the starts of access to a user-chosen location that have
// not been stopped yet, so the real stop happens only when the last holder
// lets go. Usable from any thread; the access hooks are set before any use.
namespace URLUtil {

bool startSecurityScope(const QUrl &url);
void stopSecurityScope(const QUrl &url);
void logSecurityScopeState();

// The count held for a URL (0 when none); for diagnostics and tests.
int securityScopeRefCount(const QUrl &url);

// The access layer underneath. By default access succeeds while the item at a
// local-file URL can be reached and stopping does nothing. Tests replace it.
struct AccessHooks
{
    std::function<bool(const QUrl &)> start;
    std::function<void(const QUrl &)> stop;
};
void setAccessHooks(AccessHooks hooks);
void resetForTesting();

} // namespace URLUtil
