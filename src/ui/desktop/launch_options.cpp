#include "ui/desktop/launch_options.h"

#include <QCommandLineParser>

namespace ombrix {

LaunchOptions LaunchOptions::parse(const QStringList &arguments)
{
    QCommandLineParser parser;
    const QCommandLineOption autostart(autostartFlag);
    parser.addOption(autostart);
    parser.parse(arguments);

    LaunchOptions options;
    options.autostart = parser.isSet(autostart);
    return options;
}

} // namespace ombrix
