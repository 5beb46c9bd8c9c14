#pragma once

// One running Quillmoor per user session. The first start owns the well-known
// name io.quillmoor.Quillmoor on the session bus (registered without queueing,
// so two starts cannot both win) and answers, at /io/quillmoor/Quillmoor, the
// method QuillmoorActivateExistingInstance of io.quillmoor.Quillmoor.Instance
// with a list of absolute paths to organize. A later start finds the name
// taken, reads the owner's process id from the bus and calls that method.

#include <QDBusConnection>
#include <QObject>
#include <QStringList>

#include <optional>

class SingleInstance : public QObject
{
    Q_OBJECT
public:
    enum class Claim {
        owner,   // the name is ours; activation requests arrive here
        another, // another process owns it
        noBus,   // no session bus: the process runs alone
    };

    static QString serviceName();   // "io.quillmoor.Quillmoor"
    static QString objectPath();    // "/io/quillmoor/Quillmoor"
    static QString interfaceName(); // "io.quillmoor.Quillmoor.Instance"
    static QString methodName();    // "QuillmoorActivateExistingInstance"

    explicit SingleInstance(QDBusConnection connection = QDBusConnection::sessionBus(), QObject *parent = nullptr);
    ~SingleInstance() override;

    // Tries to own the name; as owner, also answers the method.
    Claim claim();
    Claim claimed() const { return m_claim; }
    // The process id of the name's owner, as the bus reports it.
    std::optional<qint64> ownerPid() const;
    // Asks the owner to come forward with `paths`; false when the call failed.
    bool activateExistingInstance(const QStringList &paths, QString *error = nullptr) const;

    // The absolute paths of a request, cleaned; anything else is dropped. At
    // most IntakeNotice::kHandOverLimit are taken; more are refused with the
    // main window's alert (IntakeNotice).
    static QStringList acceptedPaths(const QStringList &paths);

signals:
    // A request from another start of this user, with its accepted paths.
    void activationRequested(const QStringList &paths);

private:
    class Endpoint;
    friend class Endpoint;

    QDBusConnection m_connection;
    Claim m_claim = Claim::noBus;
    Endpoint *m_endpoint = nullptr;
};
