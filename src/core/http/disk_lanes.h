#pragma once

// Internal to the transport: where its file-system calls run.

#include <QThreadPool>

#include <atomic>
#include <cstddef>
#include <functional>

namespace ombrix::http {

// Threads for every file-system call the transport makes: what an upload's
// body does on its way to disk (the folder check, the free-space question,
// creating, writing, closing and removing its file) and what a file answer
// does (opening the file, sendfile). The I/O thread never waits on a disk: a
// hung network share or a drive spinning up holds only the threads whose
// calls went to it, and the connections waiting for them.
//
// A job takes an idle thread, or a new one up to `maxThreads` (idle ones end
// after 30 s). A connection has at most one job here at a time, so with the
// cap at the connection limit no job queues behind a stalled one.
class DiskLanes {
public:
    explicit DiskLanes(std::size_t maxThreads);
    ~DiskLanes();
    DiskLanes(const DiskLanes &) = delete;
    DiskLanes &operator=(const DiskLanes &) = delete;

    // Runs `job` on a lane; once stopped, here and now.
    void run(std::function<void()> job);
    // Waits until no job runs, which lasts as long as a stalled disk call.
    void waitUntilIdle();
    // Whether a job is queued or running; never waits.
    bool busy() const { return pending_.load() > 0; }
    // Waits until no job runs; later jobs run on their caller.
    void stop();

private:
    QThreadPool pool_;
    std::atomic<bool> stopped_{false};
    std::atomic<int> pending_{0};
};

} // namespace ombrix::http
