/*
 * Keeps a reference count per URL on top of a replaceable access layer. A granted start adds one
 * to the count and a stop takes one off, with the layer's own stop called as the last reference
 * goes. Counts and hooks live in one process-wide state; the mutex covers the counts and is
 * released before hooks or the log are called from start and stop.
 */
#include "foundation/URLUtil.h"

#include "foundation/LogActor.h"

#include <QFileInfo>
#include <QHash>

#include <mutex>

namespace {

struct State
{
    // Guards the counts: the file actor and the intake's examination on the
    // worker pool take scoped access too.
    std::mutex mutex;
    QHash<QString, int> counts;
    URLUtil::AccessHooks hooks;
};

State &state()
{
    static State s;
    return s;
}

bool defaultStart(const QUrl &url)
{
    // A remote URL or a missing file is refused, and startSecurityScope then adds no count.
    return url.isLocalFile() && QFileInfo::exists(url.toLocalFile());
}

bool platformStart(const QUrl &url)
{
    // Each hook is optional on its own: without a start hook the file check decides, without a
    // stop hook platformStop does nothing.
    const auto &hooks = state().hooks;
    return hooks.start ? hooks.start(url) : defaultStart(url);
}

void platformStop(const QUrl &url)
{
    const auto &hooks = state().hooks;
    if (hooks.stop)
        hooks.stop(url);
}

QString keyOf(const QUrl &url)
{
    return url.toString(QUrl::FullyEncoded);
}

QString urlLine(const QUrl &url)
{
    // Empty after the equals sign for a URL ending in a slash, since fileName() then has nothing
    // to return.
    return QStringLiteral("url=") + url.fileName();
}

QString pathLine(const QUrl &url)
{
    return QStringLiteral("path=") + keyOf(url);
}

void log(const QStringList &lines, LogSeverity severity = LogSeverity::debug)
{
    globalLog().logMessage(lines, severity, QStringList{});
}

const QString kArrow = QStringLiteral(" \u2192 ");

} // namespace

namespace URLUtil {

bool startSecurityScope(const QUrl &url)
{
    const QString key = keyOf(url);
    // Asked on every call, also when the URL is already counted. Only a true result is to be
    // paired with a stop: a refused start leaves no entry for the stop to find.
    const bool granted = platformStart(url);
    if (granted) {
        int previous = 0;
        {
            // Reading and writing under one lock keeps two simultaneous starts from both storing
            // the same number.
            std::lock_guard lock(state().mutex);
            previous = state().counts.value(key, 0);
            state().counts[key] = previous + 1;
        }
        log({QStringLiteral("SecurityScope START"), urlLine(url),
             QStringLiteral("refCount: ") + QString::number(previous) + kArrow + QString::number(previous + 1),
             pathLine(url)});
    } else {
        log({QStringLiteral("SecurityScope START - not needed (non-scoped URL)"), urlLine(url), pathLine(url)});
    }
    return granted;
}

void stopSecurityScope(const QUrl &url)
{
    const QString key = keyOf(url);
    // Holds the count before this stop; 0 means no entry was found. Two starts give 2: the first
    // stop sees n = 2 and stores 1, the second sees n = 1, removes the entry and releases, a third
    // sees n = 0 and logs an error.
    int n = 0;
    {
        std::lock_guard lock(state().mutex);
        auto &counts = state().counts;
        auto it = counts.find(key);
        if (it != counts.end()) {
            n = it.value();
            // Removed rather than stored as 0, so the table lists active scopes only and
            // logSecurityScopeState can take its size as their number.
            if (n == 1)
                counts.erase(it);
            else
                it.value() = n - 1;
        }
    }
    if (n == 0) {
        log({QStringLiteral("SecurityScope STOP - NO REFCOUNT ENTRY"), urlLine(url), pathLine(url),
             QStringLiteral("Calling native stop anyway - may indicate unbalanced start/stop calls")},
            LogSeverity::error);
        platformStop(url);
        return;
    }
    if (n == 1) {
        platformStop(url);
        log({QStringLiteral("SecurityScope STOP - RELEASED"), urlLine(url),
             QStringLiteral("refCount: 1") + kArrow + QStringLiteral("0 (removed)"),
             QStringLiteral("Native stop called"), pathLine(url)});
        return;
    }
    log({QStringLiteral("SecurityScope STOP - DECREMENTED"), urlLine(url),
         QStringLiteral("refCount: ") + QString::number(n) + kArrow + QString::number(n - 1),
         QStringLiteral("Native stop NOT called (other refs active)"), pathLine(url)});
}

void logSecurityScopeState()
{
    QHash<QString, int> counts;
    {
        std::lock_guard lock(state().mutex);
        // Works on a copy so the mutex is not held while the lines are logged; the report may be
        // out of date by then.
        counts = state().counts;
    }
    if (counts.isEmpty()) {
        log({QStringLiteral("SecurityScope STATE: No active security scopes")});
        return;
    }
    log({QStringLiteral("SecurityScope STATE: ") + QString::number(counts.size())
         + QStringLiteral(" active scope(s)")});
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        log({QStringLiteral("  - refCount=") + QString::number(it.value()) + QStringLiteral(": ") + it.key()});
}

int securityScopeRefCount(const QUrl &url)
{
    std::lock_guard lock(state().mutex);
    return state().counts.value(keyOf(url), 0);
}

void setAccessHooks(AccessHooks hooks)
{
    // The mutex is not taken here, nor where the hooks are read, which is why they have to be in
    // place before other threads use this.
    state().hooks = std::move(hooks);
}

void resetForTesting()
{
    std::lock_guard lock(state().mutex);
    state().counts.clear();
    state().hooks = {};
}

} // namespace URLUtil
