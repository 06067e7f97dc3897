#pragma once

#include <QHostAddress>
#include <QList>
#include <QNetworkInterface>
#include <QString>

namespace ombrix {

// One interface as the system reports it. Some systems report an interface
// once per address, so the same name may come back in several entries.
struct NetworkInterfaceEntry {
    QString name;
    QList<QHostAddress> addresses;
    QNetworkInterface::InterfaceFlags flags;
};

} // namespace ombrix
