#include "app/verify_report.h"

#include <QLocale>

namespace ombrix {

VerifyReport VerifyReport::of(const check::PassReport &pass, const database::CheckRecords::Summary &summary,
                              const std::vector<database::CheckRecords::Affected> &affected)
{
    // Grouped as the window groups them in English: "12,345".
    const auto number = [](qint64 n) { return QLocale(QLocale::English).toString(n); };
    VerifyReport report;
    const QString kind = pass.kind == check::PassKind::Full ? QStringLiteral("full check: every byte read")
                                                            : QStringLiteral("quick check: presence, size and time");
    report.lines << QStringLiteral("Checked %1 photos and videos (%2).").arg(number(pass.records), kind);
    report.lines << QStringLiteral("%1 intact, %2 missing, %3 damaged, %4 edited on this computer, %5 not checked")
                        .arg(number(pass.intact), number(summary.missing), number(summary.damaged), number(pass.edited),
                             number(pass.notJudged));
    if (pass.notJudged > 0)
        report.lines << QStringLiteral("Not checked: their backup folder is not available (a drive that is away?).");
    for (const database::CheckRecords::Affected &file : affected) {
        if (file.resent)
            continue;
        report.lines << (file.state == database::CheckState::Missing ? QStringLiteral("missing: ")
                                                                     : QStringLiteral("damaged: ")) +
                            file.savedPath;
    }
    qint64 resent = 0;
    for (const database::CheckRecords::Affected &file : affected)
        resent += file.resent ? 1 : 0;
    if (resent > 0)
        report.lines << QStringLiteral("%1 sent again by a phone since.").arg(number(resent));
    if (summary.missing + summary.damaged > 0) {
        report.lines << QStringLiteral("Phones that still hold them will send them again.");
        report.exitCode = 1;
    } else if (!pass.completed || pass.notJudged > 0) {
        report.exitCode = 2;
    } else {
        report.exitCode = 0;
    }
    return report;
}

VerifyReport VerifyReport::failed(const QString &why)
{
    return {{QStringLiteral("Could not check the backup: ") + why}, 2};
}

} // namespace ombrix
