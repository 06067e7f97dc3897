/*
 * Finds out which firewall is on. activeFirewall() reads ufw's configuration on a worker thread
 * and asks the system bus about firewalld only when ufw is not enabled there, so ufw wins if both
 * are on. Built without D-Bus, it can report only ufw or none.
 */
#include "ui/desktop/firewall_probe.h"

#include <QCoroFuture>
#include <QFile>
#include <QtConcurrent/QtConcurrentRun>

#ifdef OMBRIX_HAVE_DBUS
#include <QCoroSignal>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#endif

namespace ombrix {

SystemFirewallProbe::SystemFirewallProbe(QString ufwConfig)
    : ufwConfig_(std::move(ufwConfig))
{
}

bool SystemFirewallProbe::ufwEnabled(const QByteArray &config)
{
    // The first ENABLED line decides. For ENABLED="yes" # on, the comment is cut, then the quotes
    // are stripped, and yes matches in either case.
    for (const QByteArray &raw : config.split('\n')) {
        QByteArray line = raw.trimmed();
        const qsizetype comment = line.indexOf('#');
        if (comment >= 0)
            line = line.left(comment).trimmed();
        const qsizetype equals = line.indexOf('=');
        if (equals < 0 || line.left(equals).trimmed() != "ENABLED")
            continue;
        QByteArray value = line.mid(equals + 1).trimmed();
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
            value = value.mid(1, value.size() - 2);
        return value.compare("yes", Qt::CaseInsensitive) == 0;
    }
    return false;
}

QCoro::Task<Firewall> SystemFirewallProbe::activeFirewall()
{
    // The path is captured by copy, so the worker thread does not touch this object. A file that
    // cannot be opened gives empty bytes, which read as not enabled.
    auto read = QtConcurrent::run([path = ufwConfig_] {
        QFile file(path);
        // The file is a few lines; anything larger is not ufw's.
        return file.open(QIODevice::ReadOnly) ? file.read(64 * 1024) : QByteArray();
    });
    const QByteArray config = co_await read;
    if (ufwEnabled(config))
        co_return Firewall::Ufw;
    const bool firewalld = co_await firewalldRunning();
    co_return firewalld ? Firewall::Firewalld : Firewall::None;
}

QCoro::Task<bool> SystemFirewallProbe::firewalldRunning()
{
#ifdef OMBRIX_HAVE_DBUS
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected())
        co_return false;
    QDBusMessage ask =
        QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                                       QStringLiteral("org.freedesktop.DBus"), QStringLiteral("NameHasOwner"));
    // Asks the bus itself whether the name has an owner, which does not start firewalld.
    ask << QStringLiteral("org.fedoraproject.FirewallD1");
    QDBusPendingCallWatcher watcher(bus.asyncCall(ask, 2000));
    if (!watcher.isFinished())
        co_await qCoro(&watcher, &QDBusPendingCallWatcher::finished);
    const QDBusPendingReply<bool> reply = watcher;
    // An error or a timeout after 2000 ms makes the reply invalid and counts as not running.
    co_return reply.isValid() && reply.value();
#else
    co_return false;
#endif
}

} // namespace ombrix
