#pragma once

#include "core/identity/device_info_backend.h"

#include <QStringList>

#include <stdexcept>

namespace ombrix::test {

// A system whose answers the test sets and whose queries it counts.
class FakeDeviceInfoBackend : public DeviceInfoBackend {
public:
    QList<NetworkInterfaceEntry> interfaces;
    QString name = QStringLiteral("Fake Desktop");
    QString uuid = QStringLiteral("fake-uuid");
    QString platformId = QStringLiteral("linux");
    bool failQueries = false;
    int nameQueries = 0;
    int uuidQueries = 0;

    QList<NetworkInterfaceEntry> networkInterfaces() const override { return interfaces; }

    QString deviceName() override
    {
        ++nameQueries;
        if (failQueries)
            throw std::runtime_error("name query refused");
        return name;
    }

    QString deviceUuid() override
    {
        ++uuidQueries;
        if (failQueries)
            throw std::runtime_error("uuid query refused");
        return uuid;
    }

    QString platform() const override { return platformId; }
};

// "eth0=192.168.1.20,fe80::1;wlan0=10.0.0.7": interfaces in order, each with
// its addresses in order. A name may repeat, as systems that report an
// interface once per address do.
inline QList<NetworkInterfaceEntry> interfacesFrom(const QString &layout)
{
    QList<NetworkInterfaceEntry> entries;
    for (const auto &item : layout.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const auto nameAndAddresses = item.split(QLatin1Char('='));
        NetworkInterfaceEntry entry{nameAndAddresses.value(0), {}, QNetworkInterface::IsUp};
        for (const auto &address : nameAndAddresses.value(1).split(QLatin1Char(','), Qt::SkipEmptyParts))
            entry.addresses << QHostAddress(address);
        entries << entry;
    }
    return entries;
}

} // namespace ombrix::test
