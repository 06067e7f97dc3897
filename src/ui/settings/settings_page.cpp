#include "settings/settings_page.h"

namespace ombrix {

SettingsPage::SettingsPage(QWidget *parent)
    : Page(parent)
{
    build();
}

void SettingsPage::build()
{
}

} // namespace ombrix
