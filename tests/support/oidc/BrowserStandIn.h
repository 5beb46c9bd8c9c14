#pragma once

#include "backend/OIDCClient.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>

#include <memory>
#include <mutex>
#include <thread>

// Stands in for the user's browser: opening an authorization URL makes it,
// on a thread of its own, ask the authorize endpoint, take the redirect it
// answers with and follow it to the application's loopback listener, as a
// browser would. Before the real redirect it can send stray requests to the
// listener ("{state}" in their target stands for the request's own state).
class BrowserStandIn : public ExternalUserAgent
{
public:
    struct StrayRequest
    {
        QByteArray method;
        QString target;
    };

    struct Visit
    {
        QUrl opened;
        int authorizeStatus = 0;
        QString redirect;
        QList<int> strayStatuses;
        int listenerStatus = 0;
        QString listenerLocation;
    };

    ~BrowserStandIn() override;

    bool openURL(const QUrl &url) override;

    // false: behaves as if no browser could be opened.
    void setOpens(bool opens) { m_opens = opens; }
    // false: only records the URL, as a user who never finishes.
    void setFollows(bool follows) { m_follows = follows; }
    void setStrayRequests(QList<StrayRequest> requests) { m_strays = std::move(requests); }

    QList<QUrl> openedURLs() const;
    // Waits for the last visit to end and returns what it saw.
    Visit lastVisit();

private:
    bool m_opens = true;
    bool m_follows = true;
    QList<StrayRequest> m_strays;
    mutable std::mutex m_mutex;
    QList<QUrl> m_opened;
    std::shared_ptr<Visit> m_visit;
    std::thread m_thread;
};
