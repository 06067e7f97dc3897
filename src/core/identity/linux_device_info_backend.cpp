#include "core/identity/linux_device_info_backend.h"

#include <QDir>
#include <QFile>

#include <optional>

namespace ombrix {
namespace {

const QString fallbackName = QStringLiteral("Linux");

std::optional<QString> readText(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return QString::fromUtf8(file.readAll());
}

// The value of `key` in a KEY=value file (os-release, lsb-release), with its
// surrounding double quotes removed; empty when the key is absent.
QString entryValue(const QString &text, const QString &key)
{
    const QString prefix = key + QLatin1Char('=');
    QString value;
    const auto lines = QStringView(text).split(QLatin1Char('\n'));
    for (const auto &rawLine : lines) {
        const auto line = rawLine.trimmed();
        if (line.startsWith(prefix))
            value = line.mid(prefix.size()).toString(); // like the shell: a later line wins
    }
    if (value.size() >= 2 && value.startsWith(QLatin1Char('"')) && value.endsWith(QLatin1Char('"')))
        value = value.mid(1, value.size() - 2);
    return value;
}

} // namespace

LinuxDeviceInfoBackend::LinuxDeviceInfoBackend(QString root)
    : root_(std::move(root))
{
}

QString LinuxDeviceInfoBackend::path(const QString &absolute) const
{
    return QDir::cleanPath(root_ + QLatin1Char('/') + absolute);
}

QString LinuxDeviceInfoBackend::releaseEntry(const QString &key) const
{
    auto text = readText(path(QStringLiteral("/etc/os-release")));
    if (!text)
        text = readText(path(QStringLiteral("/usr/lib/os-release")));
    return text ? entryValue(*text, key) : QString();
}

QString LinuxDeviceInfoBackend::deviceName()
{
    const auto name = releaseEntry(QStringLiteral("NAME"));
    return name.isEmpty() ? fallbackName : name;
}

QString LinuxDeviceInfoBackend::deviceUuid()
{
    // An empty machine-id (a container image, a system before its first boot)
    // identifies nothing, so it counts as unreadable.
    if (const auto machineId = readText(path(QStringLiteral("/etc/machine-id")))) {
        const auto id = machineId->trimmed();
        if (!id.isEmpty())
            return id;
    }
    if (const auto pretty = releaseEntry(QStringLiteral("PRETTY_NAME")); !pretty.isEmpty())
        return pretty;
    if (const auto lsb = readText(path(QStringLiteral("/etc/lsb-release")))) {
        if (const auto description = entryValue(*lsb, QStringLiteral("DISTRIB_DESCRIPTION"));
            !description.isEmpty())
            return description;
    }
    return fallbackName;
}

} // namespace ombrix
