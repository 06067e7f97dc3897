/*
 * Keeps the open pages in a vector and changes between them by sliding one page sideways over
 * another. push() and pop() update the vector at once and leave hiding or deleting the page that
 * goes to a callback, which slide() stores and finishSlide() runs. There is one slide and one
 * callback at a time, so finishSlide() comes before each push, pop or resize takes effect, as well
 * as at the animation's end.
 */
#include "ui/navigation/page_stack.h"

#include "core/log/xlog.h"
#include "ui/navigation/page.h"

#include <QApplication>
#include <QEasingCurve>
#include <QVariantAnimation>

#include <algorithm>
#include <utility>

namespace ombrix {

PageStack::PageStack(std::vector<Route> routes, const QString &initialRoute, QWidget *parent,
                     std::optional<QString> unknownRoute)
    : QWidget(parent)
    , routes_(std::move(routes))
    , unknownRoute_(std::move(unknownRoute))
    , animation_(new QVariantAnimation(this))
{
    animation_->setDuration(static_cast<int>(transition.count()));
    animation_->setEasingCurve(QEasingCurve::OutCubic);
    connect(animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant &x) {
        if (sliding_)
            sliding_->move(x.toInt(), 0);
    });
    connect(animation_, &QVariantAnimation::finished, this, [this] { finishSlide(); });
    // With no page below it, the first page appears without a slide.
    push(initialRoute);
}

const Route *PageStack::find(const QString &name) const
{
    const auto it =
        std::find_if(routes_.begin(), routes_.end(), [&](const Route &entry) { return entry.name == name; });
    return it == routes_.end() ? nullptr : &*it;
}

bool PageStack::push(const QString &route)
{
    const Route *entry = find(route);
    if (!entry && unknownRoute_)
        entry = find(*unknownRoute_);
    if (!entry) {
        XLog::d(QStringLiteral("no page for route ") + route, QStringLiteral("PageStack"));
        return false;
    }
    // slideDone_ holds a single callback: without this, the earlier slide's page would never be
    // hidden or deleted.
    finishSlide();
    Page *below = currentPage();
    // A keyboard user who opened a page goes on in it, and comes back to the
    // control that opened it.
    QWidget *focused = QApplication::focusWidget();
    const bool keyboardHere = focused && below && below->isAncestorOf(focused);
    if (keyboardHere) {
        entries_.back().focused = focused;
        entries_.back().focusedName = focused->objectName();
    }
    Page *page = entry->makePage();
    page->setParent(this);
    page->setGeometry(rect());
    // The requested name is stored even when the fallback made the page, so currentRoute() returns
    // what was asked for.
    entries_.push_back({route, page});
    page->show();
    page->raise();
    if (keyboardHere) {
        if (QWidget *first = page->firstControl())
            first->setFocus(Qt::OtherFocusReason);
    }
    // The old page stays visible until the new one covers it: in a stack 800 wide, x runs from 800
    // to 0.
    if (below)
        slide(page, width(), 0, [below] { below->hide(); });
    return true;
}

bool PageStack::pop()
{
    if (entries_.size() <= 1)
        return false;
    finishSlide();
    Page *top = entries_.back().page;
    const QWidget *focused = QApplication::focusWidget();
    const bool keyboardHere = focused && top->isAncestorOf(focused);
    // From here currentRoute() and count() leave the page out, though it lives until its slide
    // ends.
    entries_.pop_back();
    currentPage()->show();
    top->raise();
    if (keyboardHere) {
        // The control that opened the page, or the one of its name that a
        // rebuild put in its place.
        const Entry &below = entries_.back();
        QWidget *back = below.focused;
        // A live pointer is not enough: a rebuild hides the old control first and deletes it
        // later.
        if (!back || !back->isVisibleTo(below.page)) {
            back = nullptr;
            for (QWidget *candidate : below.page->findChildren<QWidget *>(below.focusedName))
                if (!below.focusedName.isEmpty() && candidate->isVisibleTo(below.page))
                    back = candidate;
        }
        if (!back)
            back = below.page->firstControl();
        if (back)
            back->setFocus(Qt::OtherFocusReason);
    }
    slide(top, 0, width(), [top] {
        top->hide();
        top->deleteLater();
    });
    return true;
}

// A stack that is not on screen changes at once: nobody would see the slide.
void PageStack::slide(QWidget *page, int from, int to, std::function<void()> done)
{
    sliding_ = page;
    slideDone_ = std::move(done);
    if (!isVisible()) {
        finishSlide();
        return;
    }
    page->move(from, 0);
    animation_->setStartValue(from);
    animation_->setEndValue(to);
    animation_->start();
}

void PageStack::finishSlide()
{
    // Stopping early emits no finished signal, so this does not call itself.
    if (animation_->state() == QAbstractAnimation::Running)
        animation_->stop();
    if (sliding_)
        sliding_->move(0, 0);
    sliding_ = nullptr;
    // Emptied before the call, so a callback runs only once.
    if (auto done = std::exchange(slideDone_, nullptr))
        done();
}

bool PageStack::isSliding() const
{
    return sliding_ != nullptr;
}

void PageStack::resizeEvent(QResizeEvent *)
{
    // The slide's end points were taken from the old width. Hidden pages are resized too, ready
    // for a later pop.
    finishSlide();
    for (const Entry &entry : entries_)
        entry.page->setGeometry(rect());
}

QString PageStack::currentRoute() const
{
    return entries_.empty() ? QString() : entries_.back().route;
}

Page *PageStack::currentPage() const
{
    return entries_.empty() ? nullptr : entries_.back().page;
}

QList<Page *> PageStack::pages() const
{
    QList<Page *> result;
    for (const Entry &entry : entries_)
        result.append(entry.page);
    return result;
}

} // namespace ombrix
