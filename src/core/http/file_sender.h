#pragma once

// Internal to the transport: bytes of an open file sent over a connection.

#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/tcp_stream.hpp>

#include <QByteArray>

#include <chrono>
#include <cstdint>
#include <functional>

namespace ombrix::http {

// Sends a range of an open file straight from disk (`sendfile`, or reads of
// 1 MiB where the file system cannot do that), waiting whenever the socket is
// full; a client that takes nothing for the stall time-out ends it. One range
// at a time, on the stream's executor.
class FileSender {
public:
    // False: the range could not be sent whole (the client went away or
    // stalled, the file shrank); the connection cannot go on.
    using Done = std::function<void(bool sent)>;

    FileSender(boost::beast::tcp_stream &stream, std::chrono::milliseconds stallTimeout);

    // `done` is called once, on the stream's executor; the caller keeps `fd`
    // open until then, and whatever `done` holds keeps this object.
    void send(int fd, std::uint64_t offset, std::uint64_t size, Done done);

private:
    void sendSome(Done done);
    void sendInSlices(Done done);

    boost::beast::tcp_stream &stream_;
    boost::asio::steady_timer stall_;
    const std::chrono::milliseconds stallTimeout_;
    int fd_ = -1;
    std::uint64_t offset_ = 0;
    std::uint64_t remaining_ = 0;
    QByteArray slice_; // where sendfile cannot read the file
};

} // namespace ombrix::http
