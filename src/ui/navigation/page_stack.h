#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

#include <chrono>
#include <functional>
#include <optional>
#include <vector>

class QVariantAnimation;

namespace ombrix {

class Page;

struct Route {
    QString name;
    std::function<Page *()> makePage;
};

// A stack of pages opened by route name; the top one is shown. A pushed page
// slides in from the right and a popped one slides out; the pages below stay
// alive (hidden), so they keep following whatever they show.
class PageStack : public QWidget {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds transition{300};

    // `unknownRoute`: the route whose page a name outside the table opens;
    // without it such a name opens nothing.
    PageStack(std::vector<Route> routes, const QString &initialRoute, QWidget *parent = nullptr,
              std::optional<QString> unknownRoute = std::nullopt);

    // False, with a log line, for a name that opens nothing.
    bool push(const QString &route);
    // The initial page is never popped. The popped page is discarded once it
    // has slid out.
    bool pop();

    QString currentRoute() const;
    Page *currentPage() const;
    int count() const { return static_cast<int>(entries_.size()); }
    // Bottom first.
    QList<Page *> pages() const;
    bool isSliding() const;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    struct Entry {
        QString route;
        Page *page;
        // The control that had the keyboard's focus when a page was opened over this one.
        QPointer<QWidget> focused = {};
        QString focusedName = {};
    };

    const Route *find(const QString &name) const;
    void slide(QWidget *page, int from, int to, std::function<void()> done);
    void finishSlide();

    std::vector<Route> routes_;
    std::optional<QString> unknownRoute_;
    std::vector<Entry> entries_;
    QVariantAnimation *animation_;
    QWidget *sliding_ = nullptr;
    std::function<void()> slideDone_;
};

} // namespace ombrix
