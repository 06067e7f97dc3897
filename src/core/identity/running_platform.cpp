/*
 * Picks the platform identifier at compile time; only the fallback branch asks Qt for the kernel
 * type at run time.
 */
#include "core/identity/running_platform.h"

#include <QSysInfo>

namespace ombrix {

QString runningPlatform()
{
#if defined(Q_OS_WIN)
    return QStringLiteral("windows");
#elif defined(Q_OS_MACOS)
    return QStringLiteral("macos");
#elif defined(Q_OS_LINUX)
    return QStringLiteral("linux");
#else
    return QSysInfo::kernelType().toLower();
#endif
}

} // namespace ombrix
