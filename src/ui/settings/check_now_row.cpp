#include "ui/settings/check_now_row.h"

#include "core/check/backup_checker.h"
#include "core/i18n/language_utils.h"
#include "ui/widgets/normal_button.h"

#include <QVBoxLayout>

namespace ombrix {

CheckNowRow::CheckNowRow(const LanguageUtils &language, check::BackupChecker &checker, QWidget *parent)
    : QWidget(parent)
{
    button_ = new NormalButton(
        language.text(QStringLiteral("settings_check_now")), false, std::nullopt,
        [&checker] { checker.checkNow(check::PassKind::Full); }, this);
    button_->setObjectName(QStringLiteral("checkBackupsNow"));
    button_->setDescription(language.text(QStringLiteral("settings_check_now_description")));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(button_);
}

} // namespace ombrix
