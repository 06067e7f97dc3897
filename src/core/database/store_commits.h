#pragma once

#include <cstdint>

namespace ombrix::database {

// Counts the store's write commits, so that a reader holding an older
// snapshot can tell whether it still shows everything committed: the count
// is odd while a commit is under way and moves on once it has landed (or
// failed). Any store of the process counts; a spurious change only costs a
// fresh read.
class StoreCommits {
public:
    // The count now. An odd stamp means a commit may land at any moment.
    static std::uint64_t stamp();
    // Whether a snapshot taken after `before` was read still holds every
    // commit that has landed until now.
    static bool unchangedSince(std::uint64_t before) { return before % 2 == 0 && stamp() == before; }

    // Around a write job's commit, on the store thread.
    static void starting();
    static void ended();

    // Counts the commit made in its scope, landed or failed.
    struct Committing {
        Committing() { starting(); }
        ~Committing() { ended(); }
        Committing(const Committing &) = delete;
        Committing &operator=(const Committing &) = delete;
    };
};

} // namespace ombrix::database
