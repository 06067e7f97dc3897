#pragma once

#include "ui/window/window_controller.h"

#include <QStringList>

namespace ombrix::test {

using namespace Qt::StringLiterals;

// Records every call; the ready action runs only when the test says so.
class FakeWindowController : public WindowController {
public:
    void whenReady(std::function<void()> action) override
    {
        calls << QStringLiteral("whenReady");
        readyAction = std::move(action);
    }
    void setMinimumSize(QSize size) override { calls << u"minimum %1x%2"_s.arg(size.width()).arg(size.height()); }
    void setMaximumSize(QSize size) override { calls << u"maximum %1x%2"_s.arg(size.width()).arg(size.height()); }
    void setSize(QSize size) override { calls << u"size %1x%2"_s.arg(size.width()).arg(size.height()); }
    void setTitle(const QString &title) override { calls << u"title "_s + title; }
    void show() override { calls << QStringLiteral("show"); }
    int titleBarHeight() const override { return 32; }
    bool startSystemMove() override
    {
        calls << QStringLiteral("startSystemMove");
        // The attempt is recorded even when the answer, set by the test, is false.
        return systemMoves;
    }
    bool isMaximized() const override { return maximized; }
    void maximize() override
    {
        calls << QStringLiteral("maximize");
        // Kept up to date so that isMaximized() answers as a real window would after maximize()
        // and restore().
        maximized = true;
    }
    void restore() override
    {
        calls << QStringLiteral("restore");
        maximized = false;
    }

    void minimize() override { calls << QStringLiteral("minimize"); }
    bool hasNativeWindowButtons() const override { return nativeButtons; }
    std::optional<int> availableHeight() const override { return screenHeight; }

    bool nativeButtons = false;
    std::optional<int> screenHeight;
    bool systemMoves = true;
    bool maximized = false;

    QStringList calls;
    // Empty until whenReady() is called; a later call replaces the action.
    std::function<void()> readyAction;
};

} // namespace ombrix::test
