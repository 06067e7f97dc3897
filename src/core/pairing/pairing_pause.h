#pragma once

#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <optional>

namespace ombrix {

// What the user's refusals hold back, each for its own phone and address,
// never for everyone. A stranger may ask to pair again right after each
// refusal, so that the user clicks through question after question until one
// is allowed by mistake:
// - a refused UUID, and the address it asked from, get no question for
//   kRefusalCoolDown;
// - an address refused kRefusalsToPause times within kRefusalWindow is paused
//   for kPauseLength: its new phones are answered "fail" at once. The window
//   names the paused addresses, and the user may end the pauses early.
// Every other address is asked about as ever, and phones paired before are
// let in from anywhere.
class PairingPause : public QObject {
    Q_OBJECT
public:
    using TimePoint = std::chrono::steady_clock::time_point;
    using Clock = std::function<TimePoint()>;

    // Long enough that a refused stranger cannot pop the question up again
    // right away, short enough that a user who refused by mistake can retry.
    static constexpr std::chrono::seconds kRefusalCoolDown{30};
    static constexpr int kRefusalsToPause = 3;
    static constexpr std::chrono::minutes kRefusalWindow{2};
    static constexpr std::chrono::minutes kPauseLength{2};

    explicit PairingPause(Clock clock = &std::chrono::steady_clock::now, QObject *parent = nullptr);

    // The user refused this phone's question.
    void refused(const QString &uuid, const QHostAddress &address);
    // Why this phone may not be asked about now; empty when it may.
    QString reasonNotToAsk(const QString &uuid, const QHostAddress &address) const;
    // The addresses paused now, in the order their pauses began.
    QList<QHostAddress> pausedAddresses() const;
    bool isPaused() const { return !pausedAddresses().isEmpty(); }
    // The user wants questions again: every pause ends, and the refusals
    // that led to them are forgotten (cool-downs included).
    void resume();

    // Ends pauses whose time is over: runs when the timer fires, and by hand
    // in tests whose clock is their own.
    void endIfOver();

signals:
    // The paused addresses changed (a pause began, or ended by time or by
    // the user).
    void changed();

private:
    struct Address {
        QHostAddress address;
        std::deque<TimePoint> refusals; // within the last kRefusalWindow
        std::optional<TimePoint> pausedUntil;
        TimePoint pausedSince{};
    };
    void _forgetOld(TimePoint now);
    void _schedule();
    void _show();

    Clock clock_;
    QHash<QString, TimePoint> refusedUuids_; // the last refusal of each
    std::map<QString, Address> addresses_;   // by address text
    QList<QHostAddress> shown_;              // what listeners were last told
    QTimer timer_;
};

} // namespace ombrix
