#include "ui/desktop/autostart_entry.h"

#include "core/control/app_id.h"
#include "core/control/launch_options.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace ombrix {

namespace {

// Characters that make an Exec argument need double quotes.
bool needsQuotes(const QString &argument)
{
    static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
    for (QChar c : argument) {
        if (reserved.contains(c))
            return true;
    }
    return false;
}

QString quoteArgument(const QString &argument)
{
    QString result = argument;
    if (needsQuotes(argument)) {
        result.clear();
        for (QChar c : argument) {
            if (c == u'"' || c == u'`' || c == u'$' || c == u'\\')
                result += u'\\';
            result += c;
        }
        result = u'"' + result + u'"';
    }
    // A lone % would be read as a field code.
    result.replace(u'%', QStringLiteral("%%"));
    return result;
}

// Escapes that every string value of a desktop entry goes through, after the
// Exec quoting above (so a backslash inside quotes ends up doubled twice).
QString escapeValue(const QString &value)
{
    QString result;
    for (QChar c : value) {
        switch (c.unicode()) {
        case u'\\':
            result += QStringLiteral("\\\\");
            break;
        case u'\n':
            result += QStringLiteral("\\n");
            break;
        case u'\t':
            result += QStringLiteral("\\t");
            break;
        case u'\r':
            result += QStringLiteral("\\r");
            break;
        default:
            result += c;
        }
    }
    return result;
}

} // namespace

AutostartEntry::AutostartEntry(QString configDir, QString program)
    : configDir_(std::move(configDir))
    , program_(std::move(program))
{
}

QString AutostartEntry::filePath() const
{
    return configDir_ + QStringLiteral("/autostart/") + appId() + QStringLiteral(".desktop");
}

bool AutostartEntry::isEnabled() const
{
    QFile file(filePath());
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return false;
    // Hidden=true is the standard way to switch an entry off; GNOME's own
    // key does the same there.
    while (!file.atEnd()) {
        const QByteArray line = file.readLine().trimmed();
        if (line == "Hidden=true" || line == "X-GNOME-Autostart-enabled=false")
            return false;
    }
    return true;
}

bool AutostartEntry::enable()
{
    if (!QDir().mkpath(QFileInfo(filePath()).path()))
        return false;
    const QString text = QStringLiteral("[Desktop Entry]\n"
                                        "Type=Application\n"
                                        "Name=Ombrix Desktop\n"
                                        "Exec=%1\n"
                                        "Icon=%2\n"
                                        "Terminal=false\n")
                             .arg(escapeValue(execValue(program_)), appId());
    QSaveFile file(filePath());
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(text.toUtf8());
    return file.commit();
}

bool AutostartEntry::disable()
{
    return QFile::remove(filePath()) || !QFile::exists(filePath());
}

QString AutostartEntry::execValue(const QString &program)
{
    return quoteArgument(program) + QStringLiteral(" --") + LaunchOptions::autostartFlag;
}

} // namespace ombrix
