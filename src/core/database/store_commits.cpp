#include "core/database/store_commits.h"

#include <atomic>

namespace ombrix::database {
namespace {

std::atomic<std::uint64_t> commits{0};

} // namespace

std::uint64_t StoreCommits::stamp()
{
    return commits.load();
}

void StoreCommits::starting()
{
    commits.fetch_add(1);
}

void StoreCommits::ended()
{
    commits.fetch_add(1);
}

} // namespace ombrix::database
