/*
 * Shows either the progress of the running uploads or one line of text about the state of the
 * backup. The labels hold no state of their own: refresh() fills them from the activity and the
 * language, once at construction and again on each signal from either. The text getters read the
 * widgets back and return an empty string for a part that is hidden.
 */
#include "ui/activity/activity_section.h"

#include "ui/activity/elided_label.h"
#include "ui/app/app_theme.h"
#include "core/connection/backup_activity.h"
#include "core/i18n/language_utils.h"
#include "ui/widgets/section_heading.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

namespace ombrix {

namespace {

constexpr int kBarWidth = 64;
constexpr int kBarHeight = 4;

// Plain text format keeps Qt from reading markup into whatever the label is given.
QLabel *textLabel(QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    AppTheme::setTextColour(label, AppTheme::colours().rowText);
    return label;
}

} // namespace

// Keeps references to the activity and the language, so both must outlive this widget. The child
// widgets belong to their Qt parents, which delete them.
ActivitySection::ActivitySection(const BackupActivity &activity, const LanguageUtils &language, QWidget *parent)
    : QWidget(parent)
    , activity_(activity)
    , language_(language)
{
    // Drawn like the side bar's other section headings.
    heading_ = new SectionHeading(QString(), this);

    progressRow_ = new QWidget(this);
    fileName_ = new ElidedLabel(progressRow_);
    AppTheme::setTextColour(fileName_, AppTheme::colours().rowText);
    bar_ = new QProgressBar(progressRow_);
    bar_->setTextVisible(false);
    bar_->setFixedSize(kBarWidth, kBarHeight);
    percent_ = textLabel(progressRow_);
    more_ = textLabel(progressRow_);
    auto *row = new QHBoxLayout(progressRow_);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    // The stretch of 1 gives the file name all the spare width; the bar and the numbers keep their
    // own size.
    row->addWidget(fileName_, 1);
    row->addWidget(bar_);
    row->addWidget(percent_);
    row->addWidget(more_);

    idle_ = textLabel(this);
    idle_->setWordWrap(true);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);
    column->addWidget(heading_);
    column->addWidget(progressRow_);
    column->addWidget(idle_);

    connect(&activity_, &BackupActivity::changed, this, &ActivitySection::refresh);
    connect(&language_, &LanguageUtils::rebuildRequested, this, &ActivitySection::refresh);
    refresh();
}

QString ActivitySection::headingText() const
{
    return heading_->text();
}

bool ActivitySection::showsProgress() const
{
    // isHidden() reflects the widget's own flag, so the answer is right even before the window is
    // on screen, when isVisible() would be false.
    return !progressRow_->isHidden();
}

QString ActivitySection::idleText() const
{
    return idle_->isHidden() ? QString() : idle_->text();
}

QString ActivitySection::fileNameText() const
{
    return showsProgress() ? fileName_->fullText() : QString();
}

QString ActivitySection::percentText() const
{
    return showsProgress() && !percent_->isHidden() ? percent_->text() : QString();
}

QString ActivitySection::moreText() const
{
    return showsProgress() && !more_->isHidden() ? more_->text() : QString();
}

void ActivitySection::refresh()
{
    heading_->setText(language_.text(QStringLiteral("activity_title")));
    bar_->setAccessibleName(language_.text(QStringLiteral("activity_progress")));

    const QList<BackupActivity::Upload> &uploads = activity_.uploads();
    // Set from the same test with opposite signs, so exactly one of the row and the idle text
    // shows.
    progressRow_->setHidden(uploads.isEmpty());
    idle_->setHidden(!uploads.isEmpty());
    if (uploads.isEmpty()) {
        const auto last = activity_.lastCommitTime();
        // The order decides which message wins: a missing folder comes before a full one, and both
        // come before the count of what was backed up.
        if (activity_.backupFolderMissing()) {
            idle_->setText(language_.text(QStringLiteral("activity_folder_missing")));
        } else if (activity_.backupFolderFull()) {
            idle_->setText(language_.text(QStringLiteral("activity_folder_full")));
        } else if (activity_.committedCount() == 0 || !last) {
            idle_->setText(language_.text(QStringLiteral("activity_nothing_yet")));
        } else {
            idle_->setText(language_.plural(QStringLiteral("activity_backed_up"), activity_.committedCount(),
                                            {{QStringLiteral("time"), last->toString(QStringLiteral("HH:mm"))}}));
        }
        return;
    }

    // The one that started first stands for all of them.
    const BackupActivity::Upload &first = uploads.first();
    fileName_->setFullText(first.fileName);
    // A percent of 0 still enters this branch, as the test asks whether there is a value, not
    // whether it is above zero.
    if (const auto percent = first.percent()) {
        bar_->setRange(0, 100);
        bar_->setValue(*percent);
        percent_->setText(QString::number(*percent) + QLatin1Char('%'));
        percent_->show();
    } else {
        // A chunked body has no known length: the bar only shows that bytes move.
        bar_->setRange(0, 0);
        percent_->hide();
    }
    // With three uploads the label counts 2, those besides the named one; with a single upload the
    // count would be 0 and the label is hidden.
    more_->setVisible(uploads.size() > 1);
    more_->setText(language_.text(QStringLiteral("activity_more"),
                                  {{QStringLiteral("count"), QString::number(uploads.size() - 1)}}));
}

} // namespace ombrix
