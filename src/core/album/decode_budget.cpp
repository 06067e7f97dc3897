#include "core/album/decode_budget.h"

#include "core/album/image_limits.h"

#include <utility>

namespace ombrix {

DecodeBudget::Reservation::Reservation(DecodeBudget *budget, qint64 bytes)
    : budget_(budget)
    , bytes_(bytes)
{
}

// The source is left without a budget, so its destructor releases nothing and the bytes are given
// back once.
DecodeBudget::Reservation::Reservation(Reservation &&other) noexcept
    : budget_(std::exchange(other.budget_, nullptr))
    , bytes_(std::exchange(other.bytes_, 0))
{
}

DecodeBudget::Reservation &DecodeBudget::Reservation::operator=(Reservation &&other) noexcept
{
    if (this != &other) {
        if (budget_)
            budget_->release(bytes_);
        budget_ = std::exchange(other.budget_, nullptr);
        bytes_ = std::exchange(other.bytes_, 0);
    }
    return *this;
}

DecodeBudget::Reservation::~Reservation()
{
    if (budget_)
        budget_->release(bytes_);
}

DecodeBudget::DecodeBudget(qint64 capacity)
    : capacity_(qMax<qint64>(capacity, 0))
    , available_(capacity_)
{
}

DecodeBudget::Reservation DecodeBudget::acquire(qint64 bytes)
{
    bytes = qBound<qint64>(0, bytes, capacity_);
    std::unique_lock lock(mutex_);
    const quint64 ticket = nextTicket_++;
    changed_.wait(lock, [&] { return serving_ == ticket && available_ >= bytes; });
    available_ -= bytes;
    mostHeld_ = qMax(mostHeld_, capacity_ - available_);
    ++serving_;
    // The next in line may fit in what is left.
    changed_.notify_all();
    return Reservation(this, bytes);
}

qint64 DecodeBudget::available() const
{
    std::lock_guard lock(mutex_);
    return available_;
}

qint64 DecodeBudget::mostHeld() const
{
    std::lock_guard lock(mutex_);
    return mostHeld_;
}

int DecodeBudget::waiting() const
{
    std::lock_guard lock(mutex_);
    return int(nextTicket_ - serving_);
}

void DecodeBudget::release(qint64 bytes)
{
    {
        std::lock_guard lock(mutex_);
        available_ += bytes;
    }
    changed_.notify_all();
}

DecodeBudget &DecodeBudget::images()
{
    static DecodeBudget budget(image_limits::kDecodeBudgetBytes);
    return budget;
}

} // namespace ombrix
