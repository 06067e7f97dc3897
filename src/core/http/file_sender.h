#pragma once

// Internal to the transport: bytes of an open file sent over a connection.

#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/tcp_stream.hpp>

#include <QByteArray>
#include <QString>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

#include <sys/types.h>

namespace ombrix::http {

class DiskLanes;

// A regular file open for reading; its descriptor closes with the last owner.
struct OpenFile {
    int fd = -1;
    std::uint64_t size = 0;

    OpenFile() = default;
    OpenFile(const OpenFile &) = delete;
    OpenFile &operator=(const OpenFile &) = delete;
    ~OpenFile();

    // Null when `path` names no regular file that can be read. Touches the
    // disk: a disk lane's call.
    static std::shared_ptr<OpenFile> open(const QString &path);
};

// Sends a range of an open file straight from disk (`sendfile`, or reads of
// 1 MiB where the file system cannot do that), waiting whenever the socket is
// full; a client that takes nothing for the stall time-out ends it. The calls
// that read the file run on a disk lane, so a file on a stalled disk holds
// only its own connection. One range at a time, on the stream's executor.
class FileSender {
public:
    // False: the range could not be sent whole (the client went away or
    // stalled, the file shrank or could not be read); the connection cannot go on.
    using Done = std::function<void(bool sent)>;

    FileSender(boost::beast::tcp_stream &stream, DiskLanes &lanes, std::chrono::milliseconds stallTimeout);

    // `done` is called once, on the stream's executor; the caller keeps `fd`
    // open until then, and whatever `done` holds keeps this object.
    void send(int fd, std::uint64_t offset, std::uint64_t size, Done done);

private:
    // What a run of sendfile calls on a lane came to.
    enum class Pumped { Sent, SocketFull, Unsupported, Broken };

    void pump(Done done);
    void onPumped(Pumped pumped, Done done);
    void sendInSlices(Done done);
    void writeSlice(ssize_t read, Done done);

    boost::beast::tcp_stream &stream_;
    DiskLanes &lanes_;
    boost::asio::steady_timer stall_;
    const std::chrono::milliseconds stallTimeout_;
    int fd_ = -1;
    std::uint64_t offset_ = 0;
    std::uint64_t remaining_ = 0;
    QByteArray slice_; // where sendfile cannot read the file
};

} // namespace ombrix::http
