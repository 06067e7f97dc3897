#pragma once

#include "core/api/streamed_asset_id_list.h"

#include <QFuture>
#include <QObject>
#include <QPromise>
#include <QTimer>

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace ombrix {

// Bounds the disk that the id lists being sent hold in the cache folder.
// Each distinct request gets a list file of its own (only identical ones
// waiting for the same scan share one), so readers that take their answers
// slowly could otherwise fill the disk: 60 of them on a library of 100,000
// photos held 737 MiB.
//
// - The lists alive hold at most `cap()`: two lists of the whole library (as
//   large as the last one that completed), or `floorBytes` when that is
//   more. A list that has not completed counts as large as the whole
//   library's last list, or as the whole cap while that is not known. One
//   list always gets in, however large.
// - A list beyond it waits, in the order asked, for one to end (requests
//   identical to it share it meanwhile), and for at most `wait`: then it is
//   refused, and its requests get the error answer.
// - A complete list is held for at most what its readers need at the
//   slowest pace a request body may keep (`minBytesPerSecond`), plus `grace`;
//   then its files are emptied and a reader still on it is cut off, so a
//   reader that trickles cannot hold them for ever.
//
// Lives on the main thread; lists tell it of their changes from any thread.
class ListFileBudget : public QObject {
    Q_OBJECT

public:
    using Clock = std::chrono::steady_clock;

    struct Limits {
        std::uint64_t floorBytes = 64ull * 1024 * 1024;
        int wholeLists = 2;
        // Under the read time-out common client stacks keep (10 s), so that a
        // phone hears why rather than giving up first.
        std::chrono::milliseconds wait = std::chrono::seconds(8);
        std::uint64_t minBytesPerSecond = 16 * 1024; // as a request body must keep
        std::chrono::milliseconds grace = std::chrono::seconds(60);
        std::function<Clock::time_point()> now = Clock::now; // tests turn it
    };

    explicit ListFileBudget(Limits limits, QObject *parent = nullptr);
    explicit ListFileBudget(QObject *parent = nullptr)
        : ListFileBudget(Limits(), parent)
    {
    }
    ~ListFileBudget() override;

    // True once `list` may be written, false when it was refused. `whole`:
    // it lists every album. The list tells the budget of its changes from
    // now on.
    QFuture<bool> admit(const std::shared_ptr<StreamedAssetIdList> &list, bool whole);

    // What the lists alive hold on disk now.
    std::uint64_t heldBytes() const;
    // What they may hold together.
    std::uint64_t cap() const;
    int waiting() const { return int(waiting_.size()); }

    // Sees what changed: ends lists held past their time, lets waiting ones
    // in or refuses them, and arms the timer for the next of these. Called
    // on every change; public for a test that turns the clock.
    void reconsider();

private:
    struct Alive {
        std::weak_ptr<StreamedAssetIdList> list;
        bool whole = false;
        std::optional<Clock::time_point> until; // once complete: when its files go
    };
    struct Waiting {
        std::weak_ptr<StreamedAssetIdList> list;
        bool whole = false;
        Clock::time_point until;
        std::shared_ptr<QPromise<bool>> admitted;
    };

    // What one list counts for.
    std::uint64_t charge(const StreamedAssetIdList &list) const;
    std::uint64_t charged() const;
    void watch(const std::shared_ptr<StreamedAssetIdList> &list);

    const Limits limits_;
    std::vector<Alive> alive_;
    std::deque<Waiting> waiting_;
    std::optional<std::uint64_t> wholeListBytes_; // of the last whole list that completed
    QTimer timer_;
};

} // namespace ombrix
