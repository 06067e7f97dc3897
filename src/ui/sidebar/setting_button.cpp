/*
 * Sets up a RowButton with the settings image, the translated title and description, and the
 * caller's tap handler; the texts are read once, at construction.
 */
#include "ui/sidebar/setting_button.h"

#include "core/i18n/language_utils.h"

#include <utility>

namespace ombrix {

SettingButton::SettingButton(const LanguageUtils &language, std::function<void()> onTap, QWidget *parent)
    : RowButton(QStringLiteral("assets/images/ic_setting.png"), QSize(16, 16),
                language.text(QStringLiteral("settings_title")), 42, std::move(onTap), parent)
{
    setObjectName(QStringLiteral("settings"));
    setDescription(language.text(QStringLiteral("settings_description")));
}

} // namespace ombrix
