/*
 * Shows desktop notifications through the freedesktop notification service over D-Bus. The
 * constructor decides once whether a bus is usable: either the session bus, or a private
 * connection to the given address that the destructor closes. notify sends each call without
 * waiting. Its reply is handled on the event loop, emits delivered, and turns the notifier off
 * when no service exists.
 */
#include "DesktopNotifier.h"

#include "AlertLog.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDir>
#include <QFileInfo>
#include <QVariantMap>

namespace VelkorGUI {

namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");

// libdbus would otherwise try to launch a bus of its own when none is announced.
bool sessionBusAnnounced()
{
    // An announced address is enough. Otherwise the bus socket under the runtime directory must
    // exist, and an unset runtime directory means there is no bus.
    if (!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        return true;
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    return !runtime.isEmpty() && QFileInfo::exists(runtime + QStringLiteral("/bus"));
}

} // namespace

DesktopNotifier::DesktopNotifier(QObject *parent, const QString &busAddress) : QObject(parent)
{
    if (busAddress.isEmpty()) {
        if (!sessionBusAnnounced()) {
            qCDebug(lcAlerts) << "No session bus: desktop notifications are off";
            return;
        }
        usable = QDBusConnection::sessionBus().isConnected();
    } else {
        // The object's address keeps the connection name unique, so each notifier opens and closes
        // only its own private connection.
        connectionName = QStringLiteral("quillmast-notifier-%1").arg(quintptr(this));
        usable = QDBusConnection::connectToBus(busAddress, connectionName).isConnected();
    }
    if (!usable)
        qCDebug(lcAlerts) << "Session bus not reachable: desktop notifications are off";
}

DesktopNotifier::~DesktopNotifier()
{
    if (!connectionName.isEmpty())
        QDBusConnection::disconnectFromBus(connectionName);
}

void DesktopNotifier::notify(const QString &summary, const QString &body, bool urgent)
{
    if (!usable)
        return;
    QDBusConnection bus = connectionName.isEmpty() ? QDBusConnection::sessionBus() : QDBusConnection(connectionName);
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kService, QStringLiteral("Notify"));
    QVariantMap hints;
    // Critical urgency when urgent, normal otherwise.
    hints.insert(QStringLiteral("urgency"), QVariant::fromValue(uchar(urgent ? 2 : 1)));
    // Notification bodies may be read as markup; radio texts are shown as they are.
    QString plain = body.toHtmlEscaped();
    // Notify's arguments, in order: application name, the id to replace (0 for a new
    // notification), icon name, summary, body, no actions, the hints, and -1 so the server picks
    // the timeout.
    call << QStringLiteral("Quillmast") << uint(0) << QStringLiteral("org.quillmast.Quillmast") << summary << plain
         << QStringList() << hints << int(-1);
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *done) {
        done->deleteLater();
        const QDBusPendingReply<uint> reply = *done;
        if (reply.isError()) {
            // No notification service runs here: stay quiet from now on.
            if (reply.error().type() == QDBusError::ServiceUnknown)
                usable = false;
            qCDebug(lcAlerts) << "Desktop notification not shown:" << reply.error().name();
        }
        emit delivered(!reply.isError());
    });
}

} // namespace VelkorGUI
