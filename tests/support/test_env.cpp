#include "test_env.h"

#include <QFile>
#include <QNetworkInterface>
#include <QtEndian>

namespace ombrix::test {

bool inLanSandbox()
{
    if (qEnvironmentVariable("OMBRIX_LAN_SANDBOX") != QLatin1String("1"))
        return false;
    // Only trust the variable when the namespace really is the sandbox's.
    const auto lan = QNetworkInterface::interfaceFromName(QStringLiteral("lan0"));
    for (const auto &entry : lan.addressEntries()) {
        if (entry.ip().toString() == QLatin1String(kSandboxAddress))
            return true;
    }
    return false;
}

QString sourceDir()
{
    return qEnvironmentVariable("OMBRIX_SOURCE_DIR", QStringLiteral(OMBRIX_SOURCE_DIR_DEFAULT));
}

QList<QHostAddress> listeningOn(quint16 port)
{
    QFile table(QStringLiteral("/proc/net/tcp"));
    if (!table.open(QIODevice::ReadOnly))
        return {};
    QList<QHostAddress> found;
    table.readLine(); // the column names
    for (QByteArray line = table.readLine(); !line.isEmpty(); line = table.readLine()) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        const QList<QByteArray> local = fields.value(1).split(':');
        constexpr char listen[] = "0A";
        if (fields.value(3) != listen || local.value(1).toUInt(nullptr, 16) != port)
            continue;
        // The address's network-order bytes printed as a host number (little-endian here).
        found << QHostAddress(qFromBigEndian(quint32(local.value(0).toUInt(nullptr, 16))));
    }
    return found;
}

} // namespace ombrix::test
