#pragma once

#include <QStackedWidget>
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

namespace ombrix {

class Page;

struct Route {
    QString name;
    std::function<Page *()> makePage;
};

// A stack of pages opened by route name; the top one is shown.
class PageStack : public QStackedWidget {
    Q_OBJECT
public:
    PageStack(std::vector<Route> routes, const QString &initialRoute, QWidget *parent = nullptr);

    // False, with a log line, for a name that is not in the route table.
    bool push(const QString &route);
    // The initial page is never popped.
    bool pop();

    QString currentRoute() const;
    Page *currentPage() const;
    // Bottom first.
    QList<Page *> pages() const;

private:
    std::vector<Route> routes_;
    QStringList openRoutes_;
};

} // namespace ombrix
