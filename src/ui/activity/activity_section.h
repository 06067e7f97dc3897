#pragma once

#include <QWidget>

#include <functional>

class QLabel;
class QProgressBar;

namespace ombrix {

class BackupActivity;
class ElidedLabel;
class LanguageUtils;
class NormalButton;

// What the section's folder notice offers; a step left empty is not offered.
struct FolderActions {
    std::function<void()> useThisFolder;
    std::function<void()> chooseAnother;
};

// The side bar's "Activity" section: a heading and one line. While uploads
// arrive the line shows the earliest one's file name, a thin progress bar and
// its percentage, and how many more are arriving; otherwise how many were
// backed up in this run and when the last one was. While the backup folder
// takes no uploads it says which folder, why, and offers the steps that fit.
// It only shows the record.
class ActivitySection : public QWidget {
    Q_OBJECT
public:
    ActivitySection(const BackupActivity &activity, const LanguageUtils &language, FolderActions actions = {},
                    QWidget *parent = nullptr);

    // What the line shows, for tests and accessibility: the idle text, or the
    // file name, the percentage and the "+k more" text while uploads arrive.
    QString headingText() const;
    bool showsProgress() const;
    QString idleText() const;
    QString fileNameText() const;
    QString percentText() const;
    QString moreText() const;
    const QProgressBar &progressBar() const { return *bar_; }
    // The folder notice as shown: its folder, its reason, and its steps' texts.
    QString problemFolderText() const;
    QString problemReasonText() const;
    QStringList problemActions() const;
    NormalButton *useThisFolderButton() const { return useThis_; }
    NormalButton *chooseAnotherButton() const { return chooseAnother_; }

private:
    void refresh();

    const BackupActivity &activity_;
    const LanguageUtils &language_;
    QLabel *heading_ = nullptr;
    QWidget *progressRow_ = nullptr;
    ElidedLabel *fileName_ = nullptr;
    QProgressBar *bar_ = nullptr;
    QLabel *percent_ = nullptr;
    QLabel *more_ = nullptr;
    QLabel *idle_ = nullptr;
    QWidget *problem_ = nullptr;
    ElidedLabel *problemFolder_ = nullptr;
    QLabel *problemReason_ = nullptr;
    NormalButton *useThis_ = nullptr;
    NormalButton *chooseAnother_ = nullptr;
    FolderActions actions_;
};

} // namespace ombrix
