#include "ui/sidebar/setting_button.h"

#include "core/i18n/language_utils.h"
#include "ui/widgets/asset_image.h"

#include <QLabel>
#include <QMouseEvent>

#include <utility>

namespace ombrix {

SettingButton::SettingButton(const LanguageUtils &language, std::function<void()> onTap, QWidget *parent)
    : IconTextRow(QStringLiteral("assets/images/ic_setting.png"), QSize(16, 16),
                  language.text(QStringLiteral("settings_title")), 42, TextFit::Natural, parent)
    , tap_(std::move(onTap))
{
}

bool SettingButton::onImageOrText(QPoint position) const
{
    return image()->geometry().contains(position) || label()->geometry().contains(position);
}

// The image and the label do not take mouse events themselves, so presses on
// them arrive here as well as presses on the empty parts of the row.
void SettingButton::mousePressEvent(QMouseEvent *event)
{
    tap_.press(*event, onImageOrText(event->position().toPoint()));
}

void SettingButton::mouseReleaseEvent(QMouseEvent *event)
{
    tap_.release(*event, onImageOrText(event->position().toPoint()));
}

} // namespace ombrix
