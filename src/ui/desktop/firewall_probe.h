#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QString>

namespace ombrix {

// The firewalls this computer can be asked about cheaply, without privileges.
enum class Firewall {
    None,
    Ufw,
    Firewalld,
};

// Whether a firewall that may keep phones out is on. Only asks; never
// changes anything.
class FirewallProbe {
public:
    virtual ~FirewallProbe() = default;
    virtual QCoro::Task<Firewall> activeFirewall() = 0;
};

// ufw's configuration says it is enabled (the file is read on a worker), or
// else firewalld answers on the system bus.
class SystemFirewallProbe : public FirewallProbe {
public:
    explicit SystemFirewallProbe(QString ufwConfig = QStringLiteral("/etc/ufw/ufw.conf"));
    QCoro::Task<Firewall> activeFirewall() override;

    // "ENABLED=yes" in ufw.conf's shell-variable syntax (quotes, spaces and
    // comments allowed).
    static bool ufwEnabled(const QByteArray &config);

private:
    QCoro::Task<bool> firewalldRunning();

    QString ufwConfig_;
};

} // namespace ombrix
