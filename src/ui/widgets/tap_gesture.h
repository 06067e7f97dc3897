#pragma once

#include <QMouseEvent>

#include <functional>
#include <utility>

namespace ombrix {

// A tap: a left-button press and its release, both on the part of a widget
// that takes taps. A press dragged away is taken back by releasing elsewhere.
class TapGesture {
public:
    explicit TapGesture(std::function<void()> action)
        : action_(std::move(action))
    {
    }

    void press(const QMouseEvent &event, bool onTarget) { pressed_ = event.button() == Qt::LeftButton && onTarget; }

    // Runs the action when this release completes a tap.
    void release(const QMouseEvent &event, bool onTarget)
    {
        const bool tapped = pressed_ && event.button() == Qt::LeftButton && onTarget;
        pressed_ = false;
        if (!tapped || !action_)
            return;
        // A copy: the action may destroy the widget this gesture belongs to
        // (a language entry rebuilt, a page closed).
        const auto action = action_;
        action();
    }

private:
    std::function<void()> action_;
    bool pressed_ = false;
};

} // namespace ombrix
