#include "test_env.h"

#include <QNetworkInterface>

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

} // namespace ombrix::test
