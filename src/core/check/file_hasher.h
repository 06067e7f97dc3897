#pragma once

#include "core/common/content_hash.h"

#include <QString>

#include <functional>
#include <optional>

namespace ombrix::check {

// Reads a stored file whole and gives its XXH3-128, the hash an upload keeps
// while its body streams in. Reads in large pieces (XXH3 then runs at memory
// speed), without touching the file's access time where the kernel allows,
// and tells the kernel afterwards that the pages may go, so a pass over the
// whole backup does not push out of the page cache what the phone is using.
class FileHasher {
public:
    // Between pieces: true stops the read (then the result is absent).
    using Interrupt = std::function<bool()>;

    // Absent when the file cannot be opened or read, or `interrupt` said so.
    // `read` (when given) gets the number of bytes read.
    static std::optional<ContentHash> hash(const QString &path, const Interrupt &interrupt = {},
                                           qint64 *read = nullptr);
};

// The calling thread's disk requests go at idle priority: served only when
// no other process wants the disk (Linux; elsewhere nothing changes). The
// previous priority is put back when this object goes.
class IdleIoPriority {
public:
    IdleIoPriority();
    ~IdleIoPriority();
    IdleIoPriority(const IdleIoPriority &) = delete;
    IdleIoPriority &operator=(const IdleIoPriority &) = delete;

    bool applied() const { return previous_ >= 0; }

private:
    int previous_ = -1;
};

} // namespace ombrix::check
