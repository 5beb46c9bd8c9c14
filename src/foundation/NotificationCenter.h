#pragma once

#include <QObject>
#include <QString>
#include <QVariantMap>

#include <functional>

// One posted notification: a name and a user-info map.
struct Notification
{
    QString name;
    QVariantMap userInfo;
};

// The application's notification centre: named notifications with a
// user-info map, delivered synchronously on the posting (GUI) thread to every
// observer of that name. An observer is tied to a context object and is
// removed when the context is destroyed.
class NotificationCenter : public QObject
{
    Q_OBJECT
public:
    static NotificationCenter &defaultCenter();

    explicit NotificationCenter(QObject *parent = nullptr);

    void post(const QString &name, const QVariantMap &userInfo = {});

    // Calls `handler` for each notification named `name` while `context` lives.
    QMetaObject::Connection addObserver(const QString &name, const QObject *context,
                                        std::function<void(const Notification &)> handler);
    void removeObserver(const QMetaObject::Connection &connection);

signals:
    void posted(const Notification &notification);
};

Q_DECLARE_METATYPE(Notification)
