/*
 * Lets one process own a D-Bus name and lets later ones hand it their paths. claim() comes first:
 * it settles whether this process owns the name, another does, or no bus can be used, and only an
 * owner gets an endpoint to answer calls. A process that finds another owner can then call
 * activateExistingInstance(), which blocks until a reply, an error or the timeout. On the owner's
 * side the endpoint checks the call, filters the paths and emits activationRequested.
 */
#include "shell/SingleInstance.h"

#include "foundation/AppInfo.h"
#include "queue/IntakeNotice.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusVirtualObject>
#include <QDir>

#include <unistd.h>

namespace {

constexpr int kCallTimeoutMs = 5000;

} // namespace

// Answers the one method at the object path and nothing else: a call of
// another interface or member, or from a process of another user, changes
// nothing.
class SingleInstance::Endpoint final : public QDBusVirtualObject
{
public:
    // The owner is also the QObject parent, so the endpoint is deleted with it and m_owner stays
    // valid for the endpoint's working life.
    explicit Endpoint(SingleInstance *owner) : QDBusVirtualObject(owner), m_owner(owner) {}

    QString introspect(const QString &path) const override
    {
        if (path != SingleInstance::objectPath())
            return QString();
        return QStringLiteral("  <interface name=\"%1\">\n"
                              "    <method name=\"%2\">\n"
                              "      <arg name=\"paths\" type=\"as\" direction=\"in\"/>\n"
                              "    </method>\n"
                              "  </interface>\n")
            .arg(SingleInstance::interfaceName(), SingleInstance::methodName());
    }

    // Returning true tells Qt the call was dealt with, so each such branch must send its own reply
    // first, or the caller would wait for its timeout. The sender is checked before the arguments
    // are looked at.
    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override
    {
        if (message.type() != QDBusMessage::MethodCallMessage || message.path() != SingleInstance::objectPath()
            || message.interface() != SingleInstance::interfaceName()
            || message.member() != SingleInstance::methodName())
            return false; // the bus library answers "unknown method"
        if (!isFromThisUser(message, connection)) {
            connection.send(message.createErrorReply(QDBusError::AccessDenied, QStringLiteral("Not allowed")));
            return true;
        }
        if (message.signature() != QLatin1String("as")) {
            connection.send(
                message.createErrorReply(QDBusError::InvalidArgs, QStringLiteral("Expected an array of paths")));
            return true;
        }
        const QStringList paths = SingleInstance::acceptedPaths(message.arguments().value(0).toStringList());
        // The reply goes out before the signal, so slots that run directly do not hold up the
        // blocked caller. It confirms the call, not the paths: an empty or fully filtered list
        // still emits the signal.
        connection.send(message.createReply());
        emit m_owner->activationRequested(paths);
        return true;
    }

private:
    static bool isFromThisUser(const QDBusMessage &message, const QDBusConnection &connection)
    {
        // The bus itself is asked for the sender's user id, as the message carries only a
        // connection name. A missing name or a failed lookup counts as a refusal.
        QDBusConnectionInterface *bus = connection.interface();
        if (!bus || message.service().isEmpty())
            return false;
        const QDBusReply<uint> uid = bus->serviceUid(message.service());
        return uid.isValid() && uid.value() == ::getuid();
    }

    SingleInstance *m_owner;
};

QString SingleInstance::serviceName()
{
    return AppInfo::identifier();
}

QString SingleInstance::objectPath()
{
    return QStringLiteral("/io/quillmoor/Quillmoor");
}

QString SingleInstance::interfaceName()
{
    return AppInfo::identifier() + QStringLiteral(".Instance");
}

QString SingleInstance::methodName()
{
    return QStringLiteral("QuillmoorActivateExistingInstance");
}

SingleInstance::SingleInstance(QDBusConnection connection, QObject *parent)
    : QObject(parent)
    , m_connection(std::move(connection))
{}

SingleInstance::~SingleInstance()
{
    // Only an owner has anything to give back; the other outcomes of claim() registered nothing.
    if (m_claim == Claim::owner) {
        m_connection.unregisterObject(objectPath());
        if (QDBusConnectionInterface *bus = m_connection.interface())
            bus->unregisterService(serviceName());
    }
}

SingleInstance::Claim SingleInstance::claim()
{
    QDBusConnectionInterface *bus = m_connection.isConnected() ? m_connection.interface() : nullptr;
    if (!bus) {
        m_claim = Claim::noBus;
        return m_claim;
    }
    // Without queueing, a second process learns at once that the name is taken instead of becoming
    // owner later, unnoticed. Without replacement, the first keeps the name until it releases it
    // or leaves the bus.
    const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> reply = bus->registerService(
        serviceName(), QDBusConnectionInterface::DontQueueService, QDBusConnectionInterface::DontAllowReplacement);
    if (!reply.isValid()) {
        // The bus answered with an error: another user's policy or a broken
        // bus. Nobody could be asked to come forward, so run alone.
        m_claim = Claim::noBus;
        return m_claim;
    }
    if (reply.value() != QDBusConnectionInterface::ServiceRegistered) {
        m_claim = Claim::another;
        return m_claim;
    }
    m_endpoint = new Endpoint(this);
    // SingleNode limits the endpoint to exactly this path, not the paths below it.
    m_connection.registerVirtualObject(objectPath(), m_endpoint, QDBusConnection::SingleNode);
    m_claim = Claim::owner;
    return m_claim;
}

std::optional<qint64> SingleInstance::ownerPid() const
{
    QDBusConnectionInterface *bus = m_connection.isConnected() ? m_connection.interface() : nullptr;
    if (!bus)
        return std::nullopt;
    // Asks the bus rather than m_claim, so it works before claim() too; for the owner it yields
    // its own process id, and with no owner nothing.
    const QDBusReply<uint> pid = bus->servicePid(serviceName());
    if (!pid.isValid())
        return std::nullopt;
    return qint64(pid.value());
}

bool SingleInstance::activateExistingInstance(const QStringList &paths, QString *error) const
{
    QDBusMessage call = QDBusMessage::createMethodCall(serviceName(), objectPath(), interfaceName(), methodName());
    // Paths are sent unchanged. The receiver skips relative ones, which would be meaningless in
    // its own working directory, so callers must make them absolute.
    call << paths;
    const QDBusMessage reply = m_connection.call(call, QDBus::Block, kCallTimeoutMs);
    if (reply.type() == QDBusMessage::ErrorMessage) {
        if (error)
            *error = reply.errorName() + QStringLiteral(": ") + reply.errorMessage();
        return false;
    }
    return true;
}

QStringList SingleInstance::acceptedPaths(const QStringList &paths)
{
    QStringList accepted;
    for (const QString &path : paths) {
        // "clip.mp4" is skipped, while "/a/../b.mp4" is kept as "/b.mp4". The cleaning works on
        // the text alone: the file need not exist, and order and duplicates are preserved.
        if (path.isEmpty() || !QDir::isAbsolutePath(path) || path.contains(QChar(0)))
            continue;
        accepted.append(QDir::cleanPath(path));
    }
    // One hand-over takes at most so many paths; the rest are said, not dropped.
    if (accepted.size() > IntakeNotice::kHandOverLimit) {
        // Only paths that passed the filter count. Three over the limit means three are reported
        // and the last three cut; the report must precede the resize, which changes the size it is
        // computed from.
        IntakeNotice::shared().refuseOverLimit(accepted.size() - IntakeNotice::kHandOverLimit,
                                               IntakeNotice::kHandOverLimit);
        accepted.resize(IntakeNotice::kHandOverLimit);
    }
    return accepted;
}
