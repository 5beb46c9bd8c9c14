/*
 * Plays a browser's part of a sign-in over plain HTTP: openURL records the URL and, unless
 * switched off, starts a thread that asks the authorize endpoint, sends the stray requests and
 * then follows the redirect. The thread writes its findings into a shared Visit without a lock, so
 * lastVisit joins it before copying the result out. The mutex guards just the list of opened URLs.
 */
#include "BrowserStandIn.h"

#include <httplib.h>

#include <QUrlQuery>

namespace {

// Sends one request to `url`'s host and port with `target` as it is.
httplib::Result fetch(const QUrl &url, const QByteArray &method, const QString &target)
{
    httplib::Client client(url.host().toStdString(), url.port(80));
    // Targets go out as given; encoding again would turn a %2F in one into %252F.
    client.set_url_encode(false);
    client.set_follow_location(false);
    client.set_connection_timeout(5);
    client.set_read_timeout(10);
    if (method == "GET")
        return client.Get(target.toStdString());
    return client.Post(target.toStdString(), std::string(), "application/x-www-form-urlencoded");
}

QString targetOf(const QUrl &url)
{
    QString target = url.path(QUrl::FullyEncoded);
    if (url.hasQuery())
        target += QLatin1Char('?') + url.query(QUrl::FullyEncoded);
    return target;
}

} // namespace

BrowserStandIn::~BrowserStandIn()
{
    if (m_thread.joinable())
        m_thread.join();
}

bool BrowserStandIn::openURL(const QUrl &url)
{
    {
        std::lock_guard lock(m_mutex);
        m_opened.append(url);
    }
    if (!m_opens)
        return false;
    if (!m_follows)
        return true;
    // Assigning to a std::thread that is still joinable ends the program, so the previous visit is
    // waited for first.
    if (m_thread.joinable())
        m_thread.join();
    auto visit = std::make_shared<Visit>();
    visit->opened = url;
    m_visit = visit;
    const QString state = QUrlQuery(url).queryItemValue(QStringLiteral("state"), QUrl::FullyDecoded);
    m_thread = std::thread([visit, url, state, strays = m_strays] {
        const auto authorize = fetch(url, "GET", targetOf(url));
        if (!authorize)
            return;
        visit->authorizeStatus = authorize->status;
        visit->redirect = QString::fromStdString(authorize->get_header_value("Location"));
        // Without a redirect the visit ends here, with the listener fields still at their
        // defaults.
        if (authorize->status != 302)
            return;
        const QUrl redirect(visit->redirect);
        for (const StrayRequest &stray : strays) {
            QString target = stray.target;
            target.replace(QStringLiteral("{state}"), QString::fromLatin1(QUrl::toPercentEncoding(state)));
            const auto answer = fetch(redirect, stray.method, target);
            // A stray request that gets no answer is recorded as -1, which keeps the statuses in
            // step with the requests.
            visit->strayStatuses.append(answer ? answer->status : -1);
        }
        const auto listener = fetch(redirect, "GET", targetOf(redirect));
        if (!listener)
            return;
        visit->listenerStatus = listener->status;
        visit->listenerLocation = QString::fromStdString(listener->get_header_value("Location"));
    });
    return true;
}

QList<QUrl> BrowserStandIn::openedURLs() const
{
    std::lock_guard lock(m_mutex);
    return m_opened;
}

BrowserStandIn::Visit BrowserStandIn::lastVisit()
{
    if (m_thread.joinable())
        m_thread.join();
    return m_visit ? *m_visit : Visit();
}
