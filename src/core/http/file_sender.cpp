#include "core/http/file_sender.h"

#include "core/http/disk_lanes.h"

#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>

#include <QFile>

#include <algorithm>
#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>

#ifdef __linux__
#include <sys/sendfile.h>
#endif
#include <unistd.h>

namespace ombrix::http {

namespace net = boost::asio;
namespace beast = boost::beast;

namespace {

// Where the file is read into memory, it goes out in slices of this size,
// each with its own stall time-out.
constexpr std::size_t kSliceBytes = 1024 * 1024;

} // namespace

OpenFile::~OpenFile()
{
    if (fd >= 0)
        ::close(fd);
}

std::shared_ptr<OpenFile> OpenFile::open(const QString &path)
{
    const QByteArray name = QFile::encodeName(path);
    struct stat status {};
    // Only a regular file: opening a FIFO or a device could wait, or do something.
    if (name.isEmpty() || ::stat(name.constData(), &status) != 0 || !S_ISREG(status.st_mode))
        return nullptr;
    auto file = std::make_shared<OpenFile>();
    file->fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    // It may have been replaced in between.
    if (file->fd < 0 || ::fstat(file->fd, &status) != 0 || !S_ISREG(status.st_mode))
        return nullptr;
    file->size = std::uint64_t(status.st_size);
    return file;
}

FileSender::FileSender(beast::tcp_stream &stream, DiskLanes &lanes, std::chrono::milliseconds stallTimeout)
    : stream_(stream)
    , lanes_(lanes)
    , stall_(stream.get_executor())
    , stallTimeout_(stallTimeout)
{
}

void FileSender::send(int fd, std::uint64_t offset, std::uint64_t size, Done done)
{
    fd_ = fd;
    offset_ = offset;
    remaining_ = size;
#ifdef __linux__
    beast::error_code ignored;
    stream_.socket().native_non_blocking(true, ignored);
    pump(std::move(done));
#else
    sendInSlices(std::move(done));
#endif
}

void FileSender::pump(Done done)
{
#ifdef __linux__
    if (remaining_ == 0)
        return done(true);
    // The lane touches only these numbers and the two descriptors; the
    // session does nothing with its socket until the result is back.
    lanes_.run([this, socket = stream_.socket().native_handle(), executor = stream_.get_executor(),
                done = std::move(done)]() mutable {
        Pumped pumped = Pumped::Sent;
        while (remaining_ > 0) {
            off_t offset = off_t(offset_);
            const std::size_t count = std::size_t(std::min<std::uint64_t>(remaining_, 1u << 30));
            const ssize_t sent = ::sendfile(socket, fd_, &offset, count);
            if (sent > 0) {
                offset_ += std::uint64_t(sent);
                remaining_ -= std::uint64_t(sent);
                continue;
            }
            if (sent < 0 && errno == EINTR)
                continue;
            if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                pumped = Pumped::SocketFull;
            else if (sent < 0 && (errno == EINVAL || errno == ENOSYS))
                pumped = Pumped::Unsupported; // a file system sendfile cannot read from
            else
                pumped = Pumped::Broken;
            break;
        }
        net::post(executor, [this, pumped, done = std::move(done)]() mutable { onPumped(pumped, std::move(done)); });
    });
#else
    sendInSlices(std::move(done));
#endif
}

void FileSender::onPumped(Pumped pumped, Done done)
{
    switch (pumped) {
    case Pumped::Sent:
        return done(true);
    case Pumped::SocketFull:
        // Wait until the client has taken some. The stall timer holds what
        // `done` holds too, since it may run after the wait below.
        stall_.expires_after(stallTimeout_);
        stall_.async_wait([this, keep = done](beast::error_code ec) {
            (void)keep;
            if (!ec)
                stream_.socket().cancel();
        });
        stream_.socket().async_wait(net::ip::tcp::socket::wait_write,
                                    [this, done = std::move(done)](beast::error_code ec) {
                                        stall_.cancel();
                                        if (ec)
                                            return done(false);
                                        pump(std::move(done));
                                    });
        return;
    case Pumped::Unsupported:
        return sendInSlices(std::move(done));
    case Pumped::Broken:
        // The file shrank under us or the client went away: the answer cannot
        // be completed, so the connection ends rather than lie about the length.
        return done(false);
    }
}

void FileSender::sendInSlices(Done done)
{
    if (remaining_ == 0)
        return done(true);
    const std::size_t want = std::size_t(std::min<std::uint64_t>(remaining_, kSliceBytes));
    slice_.resize(qsizetype(want));
    lanes_.run([this, want, executor = stream_.get_executor(), done = std::move(done)]() mutable {
        ssize_t read;
        do
            read = ::pread(fd_, slice_.data(), want, off_t(offset_));
        while (read < 0 && errno == EINTR);
        net::post(executor, [this, read, done = std::move(done)]() mutable { writeSlice(read, std::move(done)); });
    });
}

void FileSender::writeSlice(ssize_t read, Done done)
{
    if (read <= 0)
        return done(false);
    stream_.expires_after(stallTimeout_);
    net::async_write(stream_, net::buffer(slice_.constData(), std::size_t(read)),
                     [this, done = std::move(done)](beast::error_code ec, std::size_t written) {
                         if (ec)
                             return done(false);
                         offset_ += written;
                         remaining_ -= written;
                         sendInSlices(std::move(done));
                     });
}

} // namespace ombrix::http
