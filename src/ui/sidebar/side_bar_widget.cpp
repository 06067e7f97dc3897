#include "ui/sidebar/side_bar_widget.h"

#include "ui/app/app_theme.h"
#include "ui/navigation/page.h"
#include "ui/navigation/page_stack.h"
#include "ui/settings/settings_page.h"
#include "ui/sidebar/address_line.h"
#include "ui/sidebar/logo_area.h"
#include "ui/sidebar/side_content_area.h"

#include <QVBoxLayout>

namespace ombrix {

SideBarWidget::SideBarWidget(LanguageUtils &language, ProgramState &state, AppServices services, QWidget *parent)
    : QWidget(parent)
{
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, AppTheme::colours().surface);
    setPalette(palette);

    std::vector<Route> routes;
    routes.push_back({contentRoute, [this, &language, &state, services] {
                          return new SideContentArea(language, state, services,
                                                     [this] { pages_->push(settingsRoute); });
                      }});
    routes.push_back({settingsRoute, [this, &language, services] {
                          return new SettingsPage(
                              language, [this] { pages_->pop(); }, services);
                      }});
    // Any other name shows the side content, like "/".
    pages_ = new PageStack(std::move(routes), contentRoute, this, contentRoute);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(new LogoArea(this, services.network ? new AddressLine(language, *services.network) : nullptr));
    layout->addWidget(pages_, 1);
}

// Goes through the page stack only; the logo row is not rebuilt here.
void SideBarWidget::rebuild()
{
    for (Page *page : pages_->pages())
        page->build();
}

} // namespace ombrix
