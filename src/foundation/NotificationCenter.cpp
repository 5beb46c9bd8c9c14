/*
 * Sends every notification through one signal, and each observer's connection filters by name.
 */
#include "foundation/NotificationCenter.h"

NotificationCenter &NotificationCenter::defaultCenter()
{
    // Created on first use and never deleted, so it stays usable while other static objects are
    // destroyed at exit.
    static NotificationCenter *center = new NotificationCenter();
    return *center;
}

NotificationCenter::NotificationCenter(QObject *parent) : QObject(parent) {}

void NotificationCenter::post(const QString &name, const QVariantMap &userInfo)
{
    emit posted(Notification{name, userInfo});
}

QMetaObject::Connection NotificationCenter::addObserver(const QString &name, const QObject *context,
                                                        std::function<void(const Notification &)> handler)
{
    return connect(this, &NotificationCenter::posted, context,
                   [name, handler = std::move(handler)](const Notification &n) {
                       // Every observer's lambda runs for each post; only an exact, case-sensitive
                       // name match reaches the handler.
                       if (n.name == name)
                           handler(n);
                   });
}

void NotificationCenter::removeObserver(const QMetaObject::Connection &connection)
{
    disconnect(connection);
}
