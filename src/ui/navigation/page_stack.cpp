#include "navigation/page_stack.h"

#include "log/xlog.h"
#include "navigation/page.h"

#include <algorithm>

namespace ombrix {

PageStack::PageStack(std::vector<Route> routes, const QString &initialRoute, QWidget *parent)
    : QStackedWidget(parent)
    , routes_(std::move(routes))
{
    push(initialRoute);
}

bool PageStack::push(const QString &route)
{
    const auto it = std::find_if(routes_.begin(), routes_.end(),
                                 [&](const Route &entry) { return entry.name == route; });
    if (it == routes_.end()) {
        XLog::d(QStringLiteral("no page for route ") + route, QStringLiteral("PageStack"));
        return false;
    }
    Page *page = it->makePage();
    setCurrentIndex(addWidget(page));
    openRoutes_.append(route);
    return true;
}

bool PageStack::pop()
{
    if (count() <= 1)
        return false;
    QWidget *top = widget(count() - 1);
    removeWidget(top);
    top->deleteLater();
    openRoutes_.removeLast();
    setCurrentIndex(count() - 1);
    return true;
}

QString PageStack::currentRoute() const
{
    return openRoutes_.isEmpty() ? QString() : openRoutes_.last();
}

Page *PageStack::currentPage() const
{
    return static_cast<Page *>(currentWidget());
}

QList<Page *> PageStack::pages() const
{
    QList<Page *> result;
    for (int i = 0; i < count(); ++i)
        result.append(static_cast<Page *>(widget(i)));
    return result;
}

} // namespace ombrix
