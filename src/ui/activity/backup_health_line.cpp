#include "ui/activity/backup_health_line.h"

#include "core/i18n/language_utils.h"
#include "ui/activity/affected_files_dialog.h"
#include "ui/app/app_theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QMouseEvent>
#include <QPushButton>

namespace ombrix {

BackupHealthLine::BackupHealthLine(check::BackupChecker &checker, const LanguageUtils &language, QWidget *parent)
    : QWidget(parent)
    , checker_(checker)
    , language_(language)
{
    setObjectName(QStringLiteral("backupHealth"));
    text_ = new QLabel(this);
    // Counts and words only; never a name that came from a phone.
    text_->setTextFormat(Qt::PlainText);
    text_->setWordWrap(true);
    text_->setFont(AppTheme::scaled(font(), AppTheme::smallText));
    AppTheme::setTextColour(text_, AppTheme::colours().rowText);
    details_ = new QPushButton(this);
    details_->setObjectName(QStringLiteral("backupHealthDetails"));
    details_->setCursor(Qt::PointingHandCursor);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    row->addWidget(text_, 1);
    row->addWidget(details_, 0, Qt::AlignVCenter);

    connect(details_, &QPushButton::clicked, this, &BackupHealthLine::showAffected);
    connect(&checker_, &check::BackupChecker::healthChanged, this, &BackupHealthLine::refresh);
    connect(&language_, &LanguageUtils::rebuildRequested, this, &BackupHealthLine::refresh);
    refresh();
}

QString BackupHealthLine::textFor(const check::BackupChecker::Health &health, const LanguageUtils &language,
                                  const QDateTime &now)
{
    if (health.running) {
        return language.text(QStringLiteral("health_checking"),
                             {{QStringLiteral("percent"), QString::number(health.percent)}});
    }
    if (!health.known)
        return QString();
    const auto &summary = health.summary;
    if (summary.damaged + summary.missing > 0) {
        const auto count = [](qint64 n) { return int(std::min<qint64>(n, std::numeric_limits<int>::max())); };
        QStringList problems;
        if (summary.damaged > 0)
            problems << language.plural(QStringLiteral("health_damaged"), count(summary.damaged));
        if (summary.missing > 0) {
            problems << language.plural(summary.damaged > 0 ? QStringLiteral("health_missing_too")
                                                            : QStringLiteral("health_missing"),
                                        count(summary.missing));
        }
        return language.text(
            QStringLiteral("health_waiting"),
            {{QStringLiteral("problems"), problems.join(language.text(QStringLiteral("health_separator")))}});
    }
    if (!summary.lastQuickMs)
        return language.text(QStringLiteral("health_not_checked"));
    // Nothing stored yet: "All 0 ... checked" would only puzzle a new user.
    if (summary.records == 0)
        return QString();
    const QDateTime checked = QDateTime::fromMSecsSinceEpoch(*summary.lastQuickMs);
    const qint64 days = std::max<qint64>(0, checked.date().daysTo(now.date()));
    const QString when = days == 0 ? language.text(QStringLiteral("health_today"))
                                   : language.plural(QStringLiteral("health_days_ago"), int(days));
    const int records = int(std::min<qint64>(summary.records, std::numeric_limits<int>::max()));
    const int away = int(std::clamp<qint64>(summary.notJudged, 0, records));
    if (away > 0) {
        return language.plural(QStringLiteral("health_some_away"), away,
                               {{QStringLiteral("number"), QLocale().toString(records - away)},
                                {QStringLiteral("away"), QLocale().toString(away)},
                                {QStringLiteral("when"), when}});
    }
    return language.plural(QStringLiteral("health_all_checked"), records,
                           {{QStringLiteral("number"), QLocale().toString(records)}, {QStringLiteral("when"), when}});
}

QString BackupHealthLine::text() const
{
    return isHidden() ? QString() : text_->text();
}

void BackupHealthLine::refresh()
{
    const check::BackupChecker::Health &health = checker_.health();
    const QString text = textFor(health, language_, QDateTime::currentDateTime());
    text_->setText(text);
    text_->setAccessibleName(text);
    details_->setText(language_.text(QStringLiteral("health_details")));
    details_->setAccessibleDescription(language_.text(QStringLiteral("health_details_description")));
    details_->setHidden(health.summary.damaged + health.summary.missing == 0);
    setHidden(text.isEmpty());
}

void BackupHealthLine::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && !details_->isHidden())
        showAffected();
    QWidget::mouseReleaseEvent(event);
}

void BackupHealthLine::showAffected()
{
    AffectedFilesDialog::open(checker_, language_, window());
}

} // namespace ombrix
