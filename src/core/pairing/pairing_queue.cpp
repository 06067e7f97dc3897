#include "core/pairing/pairing_queue.h"

#include "core/api/handler_attempt.h"
#include "core/pairing/pairing_pause.h"
#include "core/http/client_watch.h"
#include "core/log/xlog.h"
#include "core/platform/confirmation_prompt.h"

#include <QPointer>

#include <algorithm>
#include <tuple>

namespace ombrix {

namespace {
const QString kTag = QStringLiteral("ConnectApi");

} // namespace

QFuture<bool> PairingQueue::_refused(const QString &why, TimePoint now)
{
    // A flood is refused hundreds of times a second: one line a second,
    // counting the refusals it stands for, keeps the log readable.
    if (lastRefusalLine_ && now - *lastRefusalLine_ < kRefusalLogEvery) {
        ++unloggedRefusals_;
    } else {
        QString line = QStringLiteral("refused without asking: ") + why;
        if (unloggedRefusals_ > 0)
            line += QStringLiteral(" (and %1 more since the last such line)").arg(unloggedRefusals_);
        XLog::d(line, kTag);
        lastRefusalLine_ = now;
        unloggedRefusals_ = 0;
    }
    return QtFuture::makeReadyFuture(false);
}

PairingQueue::PairingQueue(ConfirmationPrompt &prompt, PairingPause &pause, Clock clock, QObject *parent)
    : QObject(parent)
    , prompt_(prompt)
    , pause_(pause)
    , clock_(std::move(clock))
{
    timer_.setSingleShot(true);
    connect(&timer_, &QTimer::timeout, this, &PairingQueue::tick);
}

PairingQueue::~PairingQueue()
{
    // Nobody is left to act on an answer: close what is open, answer what waits.
    while (!phones_.empty()) {
        Address &address = *phones_.begin()->second;
        const auto withdrawal = address.phone->withdrawal;
        _end(address, false);
        if (withdrawal)
            withdrawal->withdraw();
    }
}

QFuture<bool> PairingQueue::ask(Asker asker, WhenAllowed whenAllowed)
{
    const TimePoint now = clock_();
    _forgetSilent(now);
    const QString key = asker.address.toString();
    auto it = addresses_.find(key);
    if (it == addresses_.end()) {
        if (int(addresses_.size()) >= kMaxAddresses)
            return _refused(QStringLiteral("%1 addresses ask to pair already").arg(kMaxAddresses), now);
        it = addresses_.emplace(key, Address{asker.address, now, now, {}, {}, {}}).first;
    }
    Address &address = it->second;
    address.lastHeard = now;
    address.recent.push_back(now);
    while (int(address.recent.size()) > kFloodRequests + 1 || now - address.recent.front() >= kFloodWindow)
        address.recent.pop_front();

    // The same phone asking again waits for the same answer.
    if (address.phone && address.phone->uuid == asker.uuid) {
        if (int(address.phone->waiters.size()) >= kMaxWaitingPerPhone)
            return _refused(QStringLiteral("%1 requests wait for this phone already").arg(kMaxWaitingPerPhone), now);
        return _wait(address, asker);
    }
    if (const QString why = _refusal(asker); !why.isEmpty())
        return _refused(why, now);
    // Gone while the store was asked: nobody would wait on a turn made for
    // it, and nothing would ever end that turn, so its address (and its
    // UUID, wherever else it asks from) would stay held for good.
    if (asker.client && asker.client->isGone())
        return QtFuture::makeReadyFuture(false);

    Phone phone;
    phone.id = nextId_++;
    phone.uuid = asker.uuid;
    phone.shownName = asker.shownName;
    phone.whenAllowed = std::move(whenAllowed);
    address.phone = std::move(phone);
    phones_.emplace(key, &address);
    QFuture<bool> answer = _wait(address, asker);
    _serve();
    _schedule();
    return answer;
}

int PairingQueue::openQuestions() const
{
    int open = 0;
    for (const auto &[key, address] : phones_)
        open += address->phone->stage == Stage::Asking ? 1 : 0;
    return open;
}

void PairingQueue::tick()
{
    const TimePoint now = clock_();
    std::vector<Address *> expired;
    for (const auto &[key, address] : phones_)
        if (address->phone->stage == Stage::Asking && now >= address->phone->askedAt + kDialogLifetime)
            expired.push_back(address);
    for (Address *address : expired)
        _withdraw(*address, QStringLiteral("unanswered for %1 s").arg(kDialogLifetime.count()));
    _forgetSilent(now);
    _serve();
    _schedule();
}

QString PairingQueue::_refusal(const Asker &asker) const
{
    if (const QString why = pause_.reasonNotToAsk(asker.uuid, asker.address); !why.isEmpty())
        return why;
    const QString shown = asker.address.toString();
    const Address &address = addresses_.at(shown);
    if (address.phone)
        return address.phone->stage == Stage::Waiting
                   ? QStringLiteral("another phone at %1 waits for its turn already").arg(shown)
                   : QStringLiteral("a pairing dialog for %1 is open already").arg(shown);
    // The user sees one address in the question; allowing it must not let
    // in another one that claims the same UUID.
    for (const auto &[key, other] : phones_)
        if (other->phone->uuid == asker.uuid)
            return QStringLiteral("the dialog for this phone shows another address");
    return {};
}

QFuture<bool> PairingQueue::_wait(Address &address, const Asker &asker)
{
    auto answer = std::make_shared<QPromise<bool>>();
    answer->start();
    QFuture<bool> future = answer->future();
    if (asker.client && asker.client->isGone()) {
        answer->addResult(false);
        answer->finish();
        return future;
    }
    address.phone->waiters.push_back({asker.client, answer});
    if (asker.client)
        connect(asker.client.get(), &http::ClientWatch::gone, this,
                [this, key = address.address.toString(), id = address.phone->id] { _clientGone(key, id); });
    return future;
}

bool PairingQueue::_floods(const Address &address, TimePoint now) const
{
    int within = 0;
    for (const TimePoint heard : address.recent)
        within += now - heard < kFloodWindow ? 1 : 0;
    return within > kFloodRequests;
}

PairingQueue::Address *PairingQueue::_next(TimePoint now)
{
    int floodingOpen = 0;
    for (const auto &[key, address] : phones_)
        if (address->phone->stage == Stage::Asking && _floods(*address, now))
            ++floodingOpen;
    Address *best = nullptr;
    const auto order = [this, now](const Address &address) {
        return std::make_tuple(_floods(address, now), address.lastServed.value_or(TimePoint::min()),
                               address.firstHeard);
    };
    for (const auto &[key, address] : phones_) {
        if (address->phone->stage != Stage::Waiting || address->phone->waiters.empty())
            continue;
        if (floodingOpen >= kMaxFloodingDialogs && _floods(*address, now))
            continue;
        if (!best || order(*address) < order(*best))
            best = address;
    }
    return best;
}

bool PairingQueue::_makeRoom(TimePoint now)
{
    // Addresses that did not flood when they were asked about may flood now.
    Address *newestFlood = nullptr;
    int floodingOpen = 0;
    bool calmWaits = false;
    for (const auto &[key, address] : phones_) {
        const Phone &phone = *address->phone;
        if (phone.stage == Stage::Waiting && !phone.waiters.empty() && !_floods(*address, now))
            calmWaits = true;
        if (phone.stage == Stage::Asking && _floods(*address, now)) {
            ++floodingOpen;
            if (!newestFlood || phone.askedAt > newestFlood->phone->askedAt)
                newestFlood = address;
        }
    }
    if (!calmWaits || floodingOpen <= kMaxFloodingDialogs)
        return false;
    _withdraw(*newestFlood, QStringLiteral("its address floods, and one that does not waits"));
    return true;
}

void PairingQueue::_serve()
{
    const TimePoint now = clock_();
    while (openQuestions() < kMaxOpenDialogs || _makeRoom(now)) {
        Address *next = _next(now);
        if (!next)
            return;
        next->lastServed = now;
        next->phone->stage = Stage::Asking;
        next->phone->askedAt = now;
        next->phone->withdrawal = std::make_shared<PromptWithdrawal>();
        _askUser(next->address.toString(), next->phone->id);
    }
}

QCoro::Task<> PairingQueue::_askUser(QString key, quint64 id)
{
    const QPointer<PairingQueue> alive(this);
    const Address &asking = addresses_.at(key);
    const QString uuid = asking.phone->uuid;
    const QHostAddress peer = asking.address;
    // Kept here too: the question may end (and its entry go) before the prompt returns.
    const std::shared_ptr<PromptWithdrawal> withdrawal = asking.phone->withdrawal;
    withdrawal->setFromFloodingAddress(_floods(asking, clock_()));
    // A dialog that fails to show allowed nothing.
    const auto asked = co_await attempt(prompt_.showConnectConfirmDialog(asking.phone->shownName, key, *withdrawal));
    if (!alive || withdrawal->isWithdrawn())
        co_return; // answered "fail" when it was withdrawn
    const auto it = addresses_.find(key);
    if (it == addresses_.end() || !it->second.phone || it->second.phone->id != id)
        co_return;
    Address &address = it->second;
    Phone &phone = *address.phone;

    if (!asked.value.value_or(false)) {
        pause_.refused(uuid, peer);
        _end(address, false);
    } else {
        // The phone may have left a moment ago, its news still on the way.
        std::erase_if(phone.waiters, [](const Waiter &waiter) { return waiter.client && waiter.client->isGone(); });
        if (phone.waiters.empty()) {
            XLog::d(QStringLiteral("allowed, but %1 no longer asks: nothing paired").arg(key), kTag);
            _end(address, false);
        } else {
            phone.stage = Stage::Storing;
            phone.withdrawal.reset();
            const WhenAllowed whenAllowed = phone.whenAllowed;
            _serve(); // its dialog is closed: the slot is free
            co_await whenAllowed();
            if (!alive)
                co_return;
            const auto stored = addresses_.find(key);
            if (stored != addresses_.end() && stored->second.phone && stored->second.phone->id == id)
                _end(stored->second, true);
        }
    }
    _serve();
    _schedule();
}

void PairingQueue::_clientGone(const QString &key, quint64 id)
{
    const auto it = addresses_.find(key);
    if (it == addresses_.end() || !it->second.phone || it->second.phone->id != id)
        return;
    Address &address = it->second;
    Phone &phone = *address.phone;
    std::erase_if(phone.waiters, [](const Waiter &waiter) {
        if (!waiter.client || !waiter.client->isGone())
            return false;
        waiter.answer->addResult(false);
        waiter.answer->finish();
        return true;
    });
    if (!phone.waiters.empty())
        return;
    if (phone.stage == Stage::Waiting)
        _end(address, false);
    else if (phone.stage == Stage::Asking)
        _withdraw(address, QStringLiteral("the phone stopped asking"));
    // Storing: the answer comes once the record is written, to nobody.
    _serve();
    _schedule();
}

void PairingQueue::_end(Address &address, bool allowed)
{
    for (const Waiter &waiter : address.phone->waiters) {
        waiter.answer->addResult(allowed);
        waiter.answer->finish();
    }
    address.phone.reset();
    phones_.erase(address.address.toString());
}

void PairingQueue::_withdraw(Address &address, const QString &why)
{
    XLog::d(QStringLiteral("pairing question for %1 closed: %2").arg(address.address.toString(), why), kTag);
    const auto withdrawal = address.phone->withdrawal;
    _end(address, false);
    withdrawal->withdraw();
}

void PairingQueue::_forgetSilent(TimePoint now)
{
    // A sweep now and then, not one per request: a flood from many
    // addresses must not cost a walk over all of them each time (once a
    // second while they fill the table).
    const bool full = int(addresses_.size()) >= kMaxAddresses;
    if (now - lastSweep_ < (full ? std::chrono::seconds(1) : kFloodWindow))
        return;
    lastSweep_ = now;
    std::erase_if(addresses_, [now](const auto &entry) {
        return !entry.second.phone && now - entry.second.lastHeard >= kForgetAfter;
    });
}

void PairingQueue::_schedule()
{
    std::optional<TimePoint> next;
    bool waiting = false;
    for (const auto &[key, address] : phones_) {
        if (address->phone->stage == Stage::Waiting)
            waiting = true;
        if (address->phone->stage == Stage::Asking) {
            const TimePoint due = address->phone->askedAt + kDialogLifetime;
            next = next ? std::min(*next, due) : due;
        }
    }
    const TimePoint now = clock_();
    // A phone held back only because its address floods may be served
    // once it slows down: look again now and then.
    if (waiting && openQuestions() < kMaxOpenDialogs)
        next = next ? std::min(*next, now + std::chrono::seconds(1)) : now + std::chrono::seconds(1);
    if (!next) {
        timer_.stop();
        return;
    }
    timer_.start(std::max(std::chrono::ceil<std::chrono::milliseconds>(*next - now), std::chrono::milliseconds(1)));
}

} // namespace ombrix
