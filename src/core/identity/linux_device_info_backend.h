#pragma once

#include "core/identity/system_device_info_backend.h"

#include <QString>

namespace ombrix {

// Name and UUID from the release and machine-identity files. `root` is the
// folder the absolute paths hang from, "/" on a real system; tests point it at
// a fixture tree.
class LinuxDeviceInfoBackend : public SystemDeviceInfoBackend {
public:
    explicit LinuxDeviceInfoBackend(QString root = QStringLiteral("/"));

    // NAME of the release file, else "Linux".
    QString deviceName() override;
    // The machine id, else the release file's PRETTY_NAME, else lsb-release's
    // DISTRIB_DESCRIPTION, else "Linux".
    QString deviceUuid() override;

private:
    QString releaseEntry(const QString &key) const;
    QString path(const QString &absolute) const;

    QString root_;
};

} // namespace ombrix
