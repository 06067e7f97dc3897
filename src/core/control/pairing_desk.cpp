#include "core/control/pairing_desk.h"

#include "core/log/xlog.h"

#include <QFuture>
#include <QPointer>
#include <QPromise>

#include <QCoro/QCoroFuture>

namespace ombrix {

namespace {
const QString kTag = QStringLiteral("Pairing");
// Bounded: anyone may ask, from as many addresses as they like.
constexpr qsizetype kMaxRefusedRemembered = 1024;
} // namespace

struct PairingDesk::Open {
    Question question;
    QPromise<bool> answer;
};

PairingDesk::PairingDesk(Clock clock, QObject *parent)
    : QObject(parent)
    , clock_(std::move(clock))
{
}

PairingDesk::~PairingDesk()
{
    for (auto &[id, open] : open_) {
        open->answer.addResult(false);
        open->answer.finish();
    }
}

QCoro::Task<bool> PairingDesk::showConnectConfirmDialog(QString deviceName, QString address,
                                                        const PromptWithdrawal &withdrawal)
{
    if (withdrawal.isWithdrawn())
        co_return false;
    if (allowing() && !withdrawal.fromFloodingAddress() && !refused_.contains(address)) {
        allowUntil_.reset();
        XLog::d(QStringLiteral("allowed without a question, as asked: %1 at %2").arg(deviceName, address), kTag);
        emit allowedWithoutQuestion(allowance_, deviceName, address);
        co_return true;
    }
    auto open = std::make_shared<Open>();
    open->question = {nextId_++, deviceName, address, clock_()};
    open->answer.start();
    QFuture<bool> answered = open->answer.future();
    const quint64 id = open->question.id;
    open_.emplace(id, open);
    const QMetaObject::Connection withdrawn =
        connect(&withdrawal, &PromptWithdrawal::withdrawn, this, [this, id] { _end(id, false); });
    XLog::d(QStringLiteral("%1 at %2 asks to pair: answer with ombrix-desktop --pairing").arg(deviceName, address),
            kTag);
    emit asked(open->question);
    const QPointer<PairingDesk> self(this);
    const bool allowed = co_await answered;
    if (self)
        disconnect(withdrawn);
    co_return allowed;
}

QList<PairingDesk::Question> PairingDesk::waiting() const
{
    QList<Question> questions;
    for (const auto &[id, open] : open_)
        questions << open->question;
    return questions;
}

bool PairingDesk::answer(quint64 id, bool allow)
{
    const auto it = open_.find(id);
    if (it == open_.end())
        return false;
    if (!allow && refused_.size() < kMaxRefusedRemembered)
        refused_.insert(it->second->question.address);
    XLog::d(QStringLiteral("%1 at %2: %3")
                .arg(it->second->question.name, it->second->question.address,
                     allow ? QStringLiteral("allowed") : QStringLiteral("refused")),
            kTag);
    _end(id, allow);
    return true;
}

void PairingDesk::_end(quint64 id, bool allowed)
{
    const auto it = open_.find(id);
    if (it == open_.end())
        return;
    const std::shared_ptr<Open> open = it->second;
    open_.erase(it);
    open->answer.addResult(allowed);
    open->answer.finish();
}

quint64 PairingDesk::allowNext(std::chrono::seconds lasting)
{
    allowUntil_ = clock_() + lasting;
    XLog::d(QStringLiteral("the next new phone within %1 s pairs without a question").arg(lasting.count()), kTag);
    return ++allowance_;
}

bool PairingDesk::allowing() const
{
    return allowUntil_ && clock_() < *allowUntil_;
}

void PairingDesk::stopAllowing(quint64 allowance)
{
    if (allowance == allowance_)
        allowUntil_.reset();
}

} // namespace ombrix
