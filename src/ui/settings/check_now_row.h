#pragma once

#include <QWidget>

namespace ombrix {

class LanguageUtils;
class NormalButton;
namespace check {
class BackupChecker;
}

// "Check backups now": a full check of every stored photo, at once, at idle
// priority like the scheduled one. Its progress shows on the home page.
class CheckNowRow : public QWidget {
    Q_OBJECT
public:
    CheckNowRow(const LanguageUtils &language, check::BackupChecker &checker, QWidget *parent = nullptr);

    NormalButton *button() const { return button_; }

private:
    NormalButton *button_ = nullptr;
};

} // namespace ombrix
