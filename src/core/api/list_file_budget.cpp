#include "core/api/list_file_budget.h"

#include "core/log/xlog.h"

#include <QMetaObject>
#include <QPointer>

#include <algorithm>

namespace ombrix {

namespace {

const QString kTag = QStringLiteral("AssetIdListApi");

} // namespace

ListFileBudget::ListFileBudget(Limits limits, QObject *parent)
    : QObject(parent)
    , limits_(limits)
{
    timer_.setSingleShot(true);
    connect(&timer_, &QTimer::timeout, this, &ListFileBudget::reconsider);
}

ListFileBudget::~ListFileBudget()
{
    // Whoever still waits hears of it, rather than never.
    for (Waiting &waiting : waiting_) {
        waiting.admitted->addResult(false);
        waiting.admitted->finish();
    }
}

QFuture<bool> ListFileBudget::admit(const std::shared_ptr<StreamedAssetIdList> &list, bool whole)
{
    watch(list);
    auto admitted = std::make_shared<QPromise<bool>>();
    admitted->start();
    waiting_.push_back({list, whole, limits_.now() + limits_.wait, admitted});
    reconsider();
    return admitted->future();
}

void ListFileBudget::watch(const std::shared_ptr<StreamedAssetIdList> &list)
{
    // Called on the list's threads: when it completes, fails, or goes.
    list->setChangeListener([budget = QPointer<ListFileBudget>(this)] {
        if (!budget)
            return;
        QMetaObject::invokeMethod(
            budget,
            [budget] {
                if (budget)
                    budget->reconsider();
            },
            Qt::QueuedConnection);
    });
}

std::uint64_t ListFileBudget::cap() const
{
    return std::max(limits_.floorBytes, std::uint64_t(limits_.wholeLists) * wholeListBytes_.value_or(0));
}

std::uint64_t ListFileBudget::charge(const StreamedAssetIdList &list) const
{
    if (list.released() || list.failed() || list.complete())
        return list.fileBytes();
    // Still growing: as large as the whole library's list, which no list exceeds.
    return std::max(list.fileBytes(), wholeListBytes_.value_or(cap()));
}

std::uint64_t ListFileBudget::charged() const
{
    std::uint64_t total = 0;
    for (const Alive &alive : alive_) {
        if (const auto list = alive.list.lock())
            total += charge(*list);
    }
    return total;
}

std::uint64_t ListFileBudget::heldBytes() const
{
    std::uint64_t total = 0;
    for (const Alive &alive : alive_) {
        if (const auto list = alive.list.lock())
            total += list->fileBytes();
    }
    return total;
}

void ListFileBudget::reconsider()
{
    const Clock::time_point now = limits_.now();
    std::erase_if(alive_, [](const Alive &alive) { return alive.list.expired(); });
    std::optional<Clock::time_point> next;
    const auto wakeAt = [&next](Clock::time_point at) { next = next ? std::min(*next, at) : at; };

    for (Alive &alive : alive_) {
        const auto list = alive.list.lock();
        if (!list || list->released())
            continue;
        if (!alive.until && list->complete()) {
            const std::uint64_t bytes = list->fileBytes();
            if (alive.whole)
                wholeListBytes_ = bytes;
            const auto sending =
                std::chrono::milliseconds(bytes * 1000 / std::max<std::uint64_t>(limits_.minBytesPerSecond, 1));
            alive.until = now + limits_.grace + sending;
        }
        if (!alive.until)
            continue;
        if (now >= *alive.until) {
            XLog::d(QStringLiteral("a list held past the time its size allows by a slow reader: its files are emptied"),
                    kTag);
            list->release();
            continue;
        }
        wakeAt(*alive.until);
    }

    while (!waiting_.empty()) {
        Waiting &waiting = waiting_.front();
        const auto list = waiting.list.lock();
        bool admitted = false;
        if (list && !list->abandoned()) {
            const std::uint64_t needs = wholeListBytes_.value_or(cap());
            const std::uint64_t held = charged();
            // One list always gets in, however large.
            const bool room = held == 0 || held + needs <= cap();
            if (!room && now < waiting.until) {
                wakeAt(waiting.until);
                break;
            }
            if (!room)
                XLog::d(QStringLiteral("list refused: the lists being sent hold %1 MiB of the %2 MiB they may")
                            .arg(held >> 20)
                            .arg(cap() >> 20),
                        kTag);
            admitted = room;
        }
        if (admitted)
            alive_.push_back({waiting.list, waiting.whole, std::nullopt});
        const auto promise = waiting.admitted;
        waiting_.pop_front();
        promise->addResult(admitted);
        promise->finish();
    }

    if (next) {
        const auto in = std::chrono::ceil<std::chrono::milliseconds>(*next - now);
        timer_.start(std::max(in, std::chrono::milliseconds(1)));
    } else {
        timer_.stop();
    }
}

} // namespace ombrix
