/*
 * Runs jobs on a thread pool and counts them in `pending_` from before they are queued until they
 * return, so busy() covers waiting jobs too.
 */
#include "core/http/disk_lanes.h"

#include <algorithm>

namespace ombrix::http {

DiskLanes::DiskLanes(std::size_t maxThreads)
{
    // A cap of 0 becomes 1, so a job can still get a thread.
    pool_.setMaxThreadCount(int(std::max<std::size_t>(1, maxThreads)));
    pool_.setExpiryTimeout(30'000);
}

DiskLanes::~DiskLanes()
{
    stop();
}

void DiskLanes::run(std::function<void()> job)
{
    if (stopped_)
        return job();
    ++pending_;
    pool_.start([this, job = std::move(job)] {
        job();
        --pending_;
    });
}

void DiskLanes::waitUntilIdle()
{
    pool_.waitForDone();
}

void DiskLanes::stop()
{
    stopped_ = true;
    pool_.waitForDone();
}

} // namespace ombrix::http
