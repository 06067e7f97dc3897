#pragma once

#include <QtGlobal>

#include <condition_variable>
#include <mutex>

namespace ombrix {

// A counting semaphore over estimated bytes, shared by every image decode:
// however many phones ask at once, the decodes in flight together stay within
// its capacity. Waiters are served in the order they came, so a large decode
// is not starved by a stream of small ones.
//
// acquire() blocks: call it on a worker thread, never on the main thread.
class DecodeBudget {
public:
    // Bytes held from the budget, given back when it goes out of scope.
    class Reservation {
    public:
        Reservation() = default;
        Reservation(Reservation &&other) noexcept;
        Reservation &operator=(Reservation &&other) noexcept;
        Reservation(const Reservation &) = delete;
        Reservation &operator=(const Reservation &) = delete;
        ~Reservation();

        qint64 bytes() const { return bytes_; }

    private:
        friend class DecodeBudget;
        Reservation(DecodeBudget *budget, qint64 bytes);
        DecodeBudget *budget_ = nullptr;
        qint64 bytes_ = 0;
    };

    explicit DecodeBudget(qint64 capacity);
    DecodeBudget(const DecodeBudget &) = delete;
    DecodeBudget &operator=(const DecodeBudget &) = delete;

    // Waits until `bytes` are free (a request above the capacity waits for the
    // whole budget) and holds them.
    Reservation acquire(qint64 bytes);

    qint64 capacity() const { return capacity_; }
    qint64 available() const;
    // Threads waiting in acquire() now.
    int waiting() const;
    // The most that was held at once so far: what a decode's memory is
    // measured against.
    qint64 mostHeld() const;

    // The budget every thumbnail decode of the process draws from.
    static DecodeBudget &images();

private:
    void release(qint64 bytes);

    const qint64 capacity_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    qint64 available_;
    qint64 mostHeld_ = 0;
    quint64 nextTicket_ = 0;
    quint64 serving_ = 0;
};

} // namespace ombrix
