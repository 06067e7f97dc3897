#pragma once

#include "core/check/backup_checker.h"

#include <QDateTime>
#include <QWidget>

class QLabel;
class QPushButton;

namespace ombrix {

class LanguageUtils;

// One line under the activity: what the last check of the backup found ("All
// 12,345 photos checked 3 days ago"), how far the one running is, or how many
// photos are missing or damaged and waiting for the phone. A tap on it, or on
// "Details" beside it while some are, lists those files.
class BackupHealthLine : public QWidget {
    Q_OBJECT
public:
    BackupHealthLine(check::BackupChecker &checker, const LanguageUtils &language, QWidget *parent = nullptr);

    // The text for `health`, as of `now`.
    static QString textFor(const check::BackupChecker::Health &health, const LanguageUtils &language,
                           const QDateTime &now);

    QString text() const;
    QPushButton &detailsButton() const { return *details_; }

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void refresh();
    void showAffected();

    check::BackupChecker &checker_;
    const LanguageUtils &language_;
    QLabel *text_ = nullptr;
    QPushButton *details_ = nullptr;
};

} // namespace ombrix
