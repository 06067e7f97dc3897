#pragma once

#include <QCoro/QCoroTask>
#include <QFuture>
#include <QHostAddress>
#include <QObject>
#include <QPromise>
#include <QString>
#include <QTimer>

#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace ombrix {

namespace http {
class ClientWatch;
}
class ConfirmationPrompt;
class PairingPause;
class PromptWithdrawal;

// Who is asked about, and when. Anyone on the network may ask to pair, as
// often and from as many addresses as they like, so questions are rationed
// without ever keeping the owner's new phone out:
// - at most kMaxOpenDialogs questions are open at once, at most one per
//   address, and at most kMaxFloodingDialogs of them for addresses that ask
//   faster than a phone retries (more than kFloodRequests within
//   kFloodWindow): however many such addresses ask, a slot stays free for
//   one that does not, and when an address starts to flood while its
//   question is open and another that does not waits, the newer flooding
//   question closes to make room;
// - each address has at most one phone waiting for its turn (the same phone
//   asking again waits with it), and turns go round the addresses: one that
//   does not flood first, then the one served longest ago (never served
//   first), then the one that began asking first. Asking more often earns no
//   turn;
// - a question closes by itself after kDialogLifetime, or as soon as none of
//   its phone's requests waits any more, and the answer is then "fail". An
//   "Allow" for a phone that no longer asks pairs nothing;
// - the user's refusals hold back that phone and that address only
//   (PairingPause).
// While strangers flood, a new phone that asks is therefore shown within
// about kFloodWindow, however the user answers the strangers. Strangers that
// ask as slowly as a phone are served in turn with it: it waits one round of
// questions at most, each ended by the user or after kDialogLifetime.
class PairingQueue : public QObject {
    Q_OBJECT
public:
    using TimePoint = std::chrono::steady_clock::time_point;
    using Clock = std::function<TimePoint()>;

    // Enough for the owner's phone beside a stranger's; few enough that a
    // user is never buried in questions.
    static constexpr int kMaxOpenDialogs = 2;
    static constexpr int kMaxFloodingDialogs = 1;
    // A phone's app asks again every few seconds while it waits; a stranger
    // that asks more than once a second is flooding.
    static constexpr int kFloodRequests = 10;
    static constexpr std::chrono::seconds kFloodWindow{10};
    // A phone retries while the user makes up their mind; beyond this many
    // requests waiting on one phone's turn, the rest are refused at once.
    static constexpr int kMaxWaitingPerPhone = 4;
    // Long enough to find the phone and read it, short enough that nobody
    // holds a slot for long.
    static constexpr std::chrono::seconds kDialogLifetime{60};
    // An address silent this long has its turns forgotten.
    static constexpr std::chrono::minutes kForgetAfter{2};
    // Addresses remembered at once; beyond, new ones are refused until the
    // silent ones are forgotten.
    static constexpr int kMaxAddresses = 4096;

    struct Asker {
        QString uuid;
        QString shownName; // as the question shows it
        QHostAddress address;
        std::shared_ptr<http::ClientWatch> client; // null: never leaves
    };
    // Runs, and is waited for, when the user allowed a phone that still asks,
    // before any of its requests is answered.
    using WhenAllowed = std::function<QCoro::Task<>()>;

    PairingQueue(ConfirmationPrompt &prompt, PairingPause &pause, Clock clock = &std::chrono::steady_clock::now,
                 QObject *parent = nullptr);
    ~PairingQueue() override;

    // Waits for the user's answer about a phone the store does not know:
    // true only when it was allowed (and `whenAllowed` done). A request that
    // may not wait is answered false at once, with a log line saying why.
    QFuture<bool> ask(Asker asker, WhenAllowed whenAllowed);

    int openQuestions() const;

    // Closes the questions whose time is over and gives the free slots out:
    // runs when the timer fires, and by hand in tests whose clock is their own.
    void tick();

private:
    static constexpr std::chrono::seconds kRefusalLogEvery{1};
    QFuture<bool> _refused(const QString &why, TimePoint now);
    struct Waiter {
        std::shared_ptr<http::ClientWatch> client;
        std::shared_ptr<QPromise<bool>> answer;
    };
    enum class Stage { Waiting, Asking, Storing };
    struct Phone {
        quint64 id = 0;
        QString uuid;
        QString shownName;
        Stage stage = Stage::Waiting;
        TimePoint askedAt{};
        std::vector<Waiter> waiters;
        WhenAllowed whenAllowed;
        std::shared_ptr<PromptWithdrawal> withdrawal; // while asking
    };
    struct Address {
        QHostAddress address;
        TimePoint firstHeard{};
        TimePoint lastHeard{};
        std::optional<TimePoint> lastServed;
        std::deque<TimePoint> recent; // requests within kFloodWindow, at most kFloodRequests + 1
        std::optional<Phone> phone;
    };

    QString _refusal(const Asker &asker) const;
    QFuture<bool> _wait(Address &address, const Asker &asker);
    bool _floods(const Address &address, TimePoint now) const;
    Address *_next(TimePoint now);
    // Closes a flooding address's question when floods hold more slots than
    // theirs and an address that does not flood waits; false when none is.
    bool _makeRoom(TimePoint now);
    void _serve();
    QCoro::Task<> _askUser(QString key, quint64 id);
    void _clientGone(const QString &key, quint64 id);
    void _end(Address &address, bool allowed);
    void _withdraw(Address &address, const QString &why);
    void _forgetSilent(TimePoint now);
    void _schedule();

    ConfirmationPrompt &prompt_;
    PairingPause &pause_;
    Clock clock_;
    std::optional<TimePoint> lastRefusalLine_;
    qint64 unloggedRefusals_ = 0;
    std::map<QString, Address> addresses_; // by address text
    // The addresses that have a phone waiting or asked about: few (each
    // holds a request open), so the rounds walk these, not every address
    // heard from.
    std::map<QString, Address *> phones_;
    quint64 nextId_ = 1;
    TimePoint lastSweep_{};
    QTimer timer_;
};

} // namespace ombrix
