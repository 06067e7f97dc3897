#include "ui/activity/activity_section.h"

#include "ui/activity/elided_label.h"
#include "ui/activity/folder_notice.h"
#include "ui/widgets/normal_button.h"
#include "ui/widgets/progress_track.h"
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

ActivitySection::ActivitySection(const BackupActivity &activity, const LanguageUtils &language, FolderActions actions,
                                 QWidget *parent)
    : QWidget(parent)
    , activity_(activity)
    , language_(language)
    , actions_(std::move(actions))
{
    // Drawn like the side bar's other section headings.
    heading_ = new SectionHeading(QString(), this);

    progressRow_ = new QWidget(this);
    fileName_ = new ElidedLabel(progressRow_);
    AppTheme::setTextColour(fileName_, AppTheme::colours().rowText);
    bar_ = new ProgressTrack(progressRow_);
    bar_->setFixedSize(kBarWidth, kBarHeight);
    percent_ = textLabel(progressRow_);
    more_ = textLabel(progressRow_);
    auto *row = new QHBoxLayout(progressRow_);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    row->addWidget(fileName_, 1);
    row->addWidget(bar_);
    row->addWidget(percent_);
    row->addWidget(more_);

    idle_ = textLabel(this);
    idle_->setWordWrap(true);

    problem_ = new QWidget(this);
    problemFolder_ = new ElidedLabel(problem_);
    problemFolder_->setObjectName(QStringLiteral("problemFolder"));
    AppTheme::setTextColour(problemFolder_, AppTheme::colours().text);
    problemReason_ = textLabel(problem_);
    problemReason_->setObjectName(QStringLiteral("problemReason"));
    problemReason_->setWordWrap(true);
    auto *steps = new QVBoxLayout(problem_);
    steps->setContentsMargins(0, 0, 0, 0);
    steps->setSpacing(8);
    steps->addWidget(problemFolder_);
    steps->addWidget(problemReason_);
    // The buttons stay while the notice does, so a rebuild of the line keeps
    // the keyboard's place.
    const auto step = [this, steps](const QString &name, const std::function<void()> &action) -> NormalButton * {
        if (!action)
            return nullptr;
        auto *button = new NormalButton(QString(), false, std::nullopt, action, problem_);
        button->setObjectName(name);
        steps->addWidget(button);
        return button;
    };
    useThis_ = step(QStringLiteral("useThisFolder"), actions_.useThisFolder);
    chooseAnother_ = step(QStringLiteral("chooseAnotherFolder"), actions_.chooseAnother);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);
    column->addWidget(heading_);
    column->addWidget(progressRow_);
    column->addWidget(idle_);
    column->addWidget(problem_);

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

QString ActivitySection::problemFolderText() const
{
    return problem_->isHidden() ? QString() : problemFolder_->fullText();
}

QString ActivitySection::problemReasonText() const
{
    return problem_->isHidden() ? QString() : problemReason_->text();
}

QStringList ActivitySection::problemActions() const
{
    QStringList shown;
    if (problem_->isHidden())
        return shown;
    for (const NormalButton *button : {useThis_, chooseAnother_})
        if (button && !button->isHidden())
            shown << button->title();
    return shown;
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
    progressRow_->setHidden(uploads.isEmpty());
    idle_->setHidden(!uploads.isEmpty());
    const std::optional<FolderNotice> notice = FolderNotice::of(activity_, language_);
    // Uploads still arriving finish first; the notice waits for them.
    problem_->setHidden(!notice || !uploads.isEmpty());
    if (uploads.isEmpty()) {
        const auto last = activity_.lastCommitTime();
        if (notice) {
            idle_->setText(notice->title);
            // The folder is shown only where its path says something.
            problemFolder_->setFullText(notice->folder);
            problemFolder_->setHidden(notice->folder.isEmpty());
            problemReason_->setText(notice->reason);
            const auto offer = [&](NormalButton *button, FolderNotice::Action action) {
                if (!button)
                    return;
                button->setText(FolderNotice::actionText(action, language_));
                button->setDescription(notice->reason);
                button->setHidden(!notice->actions.contains(action));
            };
            offer(useThis_, FolderNotice::Action::UseThisFolder);
            offer(chooseAnother_, FolderNotice::Action::ChooseAnother);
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
    more_->setVisible(uploads.size() > 1);
    more_->setText(language_.text(QStringLiteral("activity_more"),
                                  {{QStringLiteral("count"), QString::number(uploads.size() - 1)}}));
}

} // namespace ombrix
