#include "core/http/file_sender.h"

#include <boost/asio/write.hpp>

#include <algorithm>

#ifdef __linux__
#include <cerrno>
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

FileSender::FileSender(beast::tcp_stream &stream, std::chrono::milliseconds stallTimeout)
    : stream_(stream)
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
    sendSome(std::move(done));
#else
    sendInSlices(std::move(done));
#endif
}

void FileSender::sendSome(Done done)
{
#ifdef __linux__
    auto &socket = stream_.socket();
    beast::error_code ignored;
    socket.native_non_blocking(true, ignored);
    while (remaining_ > 0) {
        off_t offset = off_t(offset_);
        const std::size_t count = std::size_t(std::min<std::uint64_t>(remaining_, 1u << 30));
        const ssize_t sent = ::sendfile(socket.native_handle(), fd_, &offset, count);
        if (sent > 0) {
            offset_ += std::uint64_t(sent);
            remaining_ -= std::uint64_t(sent);
            continue;
        }
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // The socket buffer is full: wait until the client has taken some.
            stall_.expires_after(stallTimeout_);
            // Holds what `done` holds too, since it may run after the wait below.
            stall_.async_wait([this, keep = done](beast::error_code ec) {
                (void)keep;
                if (!ec)
                    stream_.socket().cancel();
            });
            socket.async_wait(net::ip::tcp::socket::wait_write, [this, done = std::move(done)](beast::error_code ec) {
                stall_.cancel();
                if (ec)
                    return done(false);
                sendSome(std::move(done));
            });
            return;
        }
        if (sent < 0 && (errno == EINVAL || errno == ENOSYS))
            return sendInSlices(std::move(done)); // a file system sendfile cannot read from
        // The file shrank under us or the client went away: the answer cannot
        // be completed, so the connection ends rather than lie about the length.
        return done(false);
    }
    done(true);
#else
    sendInSlices(std::move(done));
#endif
}

void FileSender::sendInSlices(Done done)
{
    if (remaining_ == 0)
        return done(true);
    const std::size_t want = std::size_t(std::min<std::uint64_t>(remaining_, kSliceBytes));
    slice_.resize(qsizetype(want));
    ssize_t read;
    do
        read = ::pread(fd_, slice_.data(), want, off_t(offset_));
    while (read < 0 && errno == EINTR);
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
