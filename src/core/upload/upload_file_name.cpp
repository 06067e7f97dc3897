#include "core/upload/upload_file_name.h"

#include "core/common/backup_folder_files.h"
#include "core/connection/phone_name.h"

#include <QRegularExpression>

namespace ombrix {

namespace {

const QString kDefaultName = QStringLiteral("1.jpg");
const QString kTempPrefix = QStringLiteral(".ombrix-upload-");
const QString kTempSuffix = QStringLiteral(".part");

// Windows refuses these in a name; a file stored under one could not be
// copied there, and '/' and '\' must never reach a path. A byte order mark
// at the start of a name would be dropped when the name is read back from
// UTF-8, so the stored path would no longer match the file.
bool isForbidden(char32_t c)
{
    return c < 0x20 || (c >= 0x7f && c <= 0x9f) || c == U'<' || c == U'>' || c == U':' || c == U'"' || c == U'/' ||
           c == U'\\' || c == U'|' || c == U'?' || c == U'*' || c == 0xfeff;
}

qsizetype utf8Bytes(char32_t c)
{
    return c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
}

// The longest start of `text` that takes at most `budget` bytes in UTF-8,
// never cutting a character in two.
QString leftUtf8(const QString &text, qsizetype budget)
{
    qsizetype used = 0;
    qsizetype end = 0;
    for (const char32_t c : text.toUcs4()) {
        used += utf8Bytes(c);
        if (used > budget)
            break;
        end += c > 0xffff ? 2 : 1;
    }
    return text.left(end);
}

// Where the extension begins, or -1. A leading full stop marks a hidden file,
// not an extension; an "extension" too long to keep beside a stem is none.
qsizetype extensionStart(const QString &name)
{
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot <= 0 || name.mid(dot).toUtf8().size() > UploadFileName::kMaxBytes / 2)
        return -1;
    return dot;
}

// Stem, suffix and extension, the stem shortened until the whole fits.
QString fit(const QString &name, const QString &suffix)
{
    const qsizetype dot = extensionStart(name);
    const QString stem = dot < 0 ? name : name.left(dot);
    const QString extension = dot < 0 ? QString() : name.mid(dot);
    const qsizetype budget = UploadFileName::kMaxBytes - suffix.toUtf8().size() - extension.toUtf8().size();
    return leftUtf8(stem, budget) + suffix + extension;
}

} // namespace

QString UploadFileName::fromPhone(const std::optional<QString> &sent)
{
    // Direction controls go first, before the name is taken apart: whatever
    // remains is then judged as the name it now is ("." or ".." included).
    QString name;
    for (const QChar unit : sent.value_or(QString()))
        if (!isDirectionControl(unit.unicode()))
            name += unit;
    const qsizetype slash = std::max(name.lastIndexOf(QLatin1Char('/')), name.lastIndexOf(QLatin1Char('\\')));
    name = name.mid(slash + 1);
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return kDefaultName;

    QString clean;
    clean.reserve(name.size());
    for (const char32_t c : name.toUcs4()) {
        if (isForbidden(c))
            clean += QLatin1Char('_');
        else
            clean += QString::fromUcs4(&c, 1);
    }
    // The program's own files in a backup folder keep their names to themselves.
    if ((clean.startsWith(kTempPrefix, Qt::CaseInsensitive) && clean.endsWith(kTempSuffix, Qt::CaseInsensitive)) ||
        clean.compare(kBackupFolderMarkerName, Qt::CaseInsensitive) == 0 ||
        clean.compare(kDamagedFolderName, Qt::CaseInsensitive) == 0)
        clean[0] = QLatin1Char('_');
    return fit(clean, QString());
}

QString UploadFileName::candidate(const QString &name, int n)
{
    if (n <= 1)
        return name;
    return fit(name, QStringLiteral(" (%1)").arg(n));
}

bool UploadFileName::isTemporaryFileName(const QString &name)
{
    static const QRegularExpression pattern(QStringLiteral("^\\.ombrix-upload-[0-9a-f]{1,16}\\.part$"));
    return pattern.match(name).hasMatch();
}

} // namespace ombrix
