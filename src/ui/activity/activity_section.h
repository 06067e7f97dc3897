#pragma once

#include <QWidget>

class QLabel;
class QProgressBar;

namespace ombrix {

class BackupActivity;
class ElidedLabel;
class LanguageUtils;

// The side bar's "Activity" section: a heading and one line. While uploads
// arrive the line shows the earliest one's file name, a thin progress bar and
// its percentage, and how many more are arriving; otherwise how many were
// backed up in this run and when the last one was. It only shows the record.
class ActivitySection : public QWidget {
    Q_OBJECT
public:
    ActivitySection(const BackupActivity &activity, const LanguageUtils &language, QWidget *parent = nullptr);

    // What the line shows, for tests and accessibility: the idle text, or the
    // file name, the percentage and the "+k more" text while uploads arrive.
    QString headingText() const;
    bool showsProgress() const;
    QString idleText() const;
    QString fileNameText() const;
    QString percentText() const;
    QString moreText() const;
    const QProgressBar &progressBar() const { return *bar_; }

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
};

} // namespace ombrix
