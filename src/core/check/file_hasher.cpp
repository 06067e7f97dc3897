#include "core/check/file_hasher.h"

#include <QFile>

#include <xxhash.h>

#include <cerrno>
#include <memory>
#include <vector>

#include <fcntl.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/syscall.h>
#endif

namespace ombrix::check {
namespace {

// Large enough that XXH3 runs at memory speed and the read calls cost
// nothing beside it; small enough to stay in the second-level cache.
constexpr std::size_t kPiece = 1024 * 1024;

struct Fd {
    int fd = -1;
    ~Fd()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

int openForReading(const QByteArray &path)
{
#ifdef O_NOATIME
    // A check never writes into a backup folder, not even an access time.
    // O_NOATIME is refused for a file of another user: then without it.
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NOATIME);
    if (fd >= 0 || errno != EPERM)
        return fd;
#endif
    return ::open(path.constData(), O_RDONLY | O_CLOEXEC);
}

#ifdef __linux__
// From linux/ioprio.h, which not every distribution's headers carry.
constexpr int kIoprioWhoProcess = 1;
constexpr int kIoprioClassShift = 13;
constexpr int kIoprioClassIdle = 3;
#endif

} // namespace

std::optional<ContentHash> FileHasher::hash(const QString &path, const Interrupt &interrupt, qint64 *read)
{
    Fd file{openForReading(QFile::encodeName(path))};
    if (file.fd < 0)
        return std::nullopt;
#ifdef POSIX_FADV_SEQUENTIAL
    ::posix_fadvise(file.fd, 0, 0, POSIX_FADV_SEQUENTIAL);
#endif
    thread_local std::vector<char> buffer(kPiece);
    const std::unique_ptr<XXH3_state_t, XXH_errorcode (*)(XXH3_state_t *)> state(XXH3_createState(), &XXH3_freeState);
    XXH3_128bits_reset(state.get());
    qint64 total = 0;
    bool failed = false;
    for (;;) {
        if (interrupt && interrupt()) {
            failed = true;
            break;
        }
        const ssize_t got = ::read(file.fd, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            failed = true;
            break;
        }
        if (got == 0)
            break;
        XXH3_128bits_update(state.get(), buffer.data(), std::size_t(got));
        total += got;
    }
#ifdef POSIX_FADV_DONTNEED
    ::posix_fadvise(file.fd, 0, 0, POSIX_FADV_DONTNEED);
#endif
    if (read)
        *read = total;
    if (failed)
        return std::nullopt;
    const XXH128_hash_t digest = XXH3_128bits_digest(state.get());
    return ContentHash{digest.high64, digest.low64};
}

IdleIoPriority::IdleIoPriority()
{
#ifdef __linux__
    // Who 0 is the calling thread: I/O priority belongs to each thread.
    const long previous = ::syscall(SYS_ioprio_get, kIoprioWhoProcess, 0);
    if (previous < 0)
        return;
    if (::syscall(SYS_ioprio_set, kIoprioWhoProcess, 0, kIoprioClassIdle << kIoprioClassShift) == 0)
        previous_ = int(previous);
#endif
}

IdleIoPriority::~IdleIoPriority()
{
#ifdef __linux__
    if (previous_ >= 0)
        ::syscall(SYS_ioprio_set, kIoprioWhoProcess, 0, previous_);
#endif
}

} // namespace ombrix::check
