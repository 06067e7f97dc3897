#pragma once

#include <QObject>
#include <QTimer>

#include <chrono>
#include <functional>
#include <vector>

class QWidget;

namespace ombrix {

// Runs actions right after a window's next frame has been painted, in the order
// they were scheduled. Start-up work goes through here so that it never delays
// the first frame the user sees.
class FrameScheduler : public QObject {
    Q_OBJECT
public:
    explicit FrameScheduler(QWidget &window, QObject *parent = nullptr);
    ~FrameScheduler() override;

    // Each action runs once. One that throws is logged and does not keep the
    // others from running.
    void scheduleAfterNextFrame(std::function<void()> action);

    // A shown window that the system never exposes (another workspace, a locked
    // screen) gets no paint; after this long the actions run all the same, so
    // start-up work does not wait on where the window happens to be.
    static constexpr std::chrono::milliseconds unpaintedGrace{1000};

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void watch();
    void stopWatching();
    void frameDone();
    void runPending();

    QWidget &window_;
    std::vector<std::function<void()>> pending_;
    QTimer unpaintedTimer_;
    bool watching_ = false;
    bool runQueued_ = false;
};

} // namespace ombrix
