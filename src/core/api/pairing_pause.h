#pragma once

#include <QObject>
#include <QTimer>

#include <chrono>
#include <deque>
#include <functional>
#include <optional>

namespace ombrix {

// Pairing stops asking when strangers keep asking. A stranger on the network
// can ask to pair again within a second of each refusal, from address after
// address, so that the user clicks through question after question until one
// is allowed by mistake. After kRefusalsToPause refusals within
// kRefusalWindow, no new phone gets a question for kPauseLength: each is
// answered "fail" at once. Phones paired before are let in as ever. The window
// shows the pause, and the user may end it early.
class PairingPause : public QObject {
    Q_OBJECT
public:
    using TimePoint = std::chrono::steady_clock::time_point;
    using Clock = std::function<TimePoint()>;

    static constexpr int kRefusalsToPause = 3;
    static constexpr std::chrono::minutes kRefusalWindow{2};
    static constexpr std::chrono::minutes kPauseLength{2};

    explicit PairingPause(Clock clock = &std::chrono::steady_clock::now, QObject *parent = nullptr);

    // The user refused a phone's question (or it closed without an answer).
    void refused();
    // Whether new phones are refused without a question now.
    bool isPaused() const;
    // The user wants questions again: the pause ends, and the refusals that
    // led to it are forgotten.
    void resume();

    // Ends a pause whose time is over: runs when the timer fires, and by hand
    // in tests whose clock is their own.
    void endIfOver();

signals:
    // The pause began or ended (by time or by the user).
    void changed();

private:
    void _show(bool paused);

    Clock clock_;
    std::deque<TimePoint> refusals_; // within the last kRefusalWindow
    std::optional<TimePoint> pausedUntil_;
    bool shownPaused_ = false; // what listeners were last told
    QTimer timer_;
};

} // namespace ombrix
