#pragma once

// Internal to the transport: the writing half of a connection.

#include "core/http/chunked_stream_writer.h"
#include "core/http/file_sender.h"
#include "core/http/http_response.h"
#include "core/http/session_link.h"

#include <boost/asio/buffer.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>

#include <QByteArray>
#include <QHostAddress>

#include <cstdint>
#include <memory>
#include <string>

namespace ombrix::http {

class RequestReader;

// Writes one answer at a time: its head (`answerHeadText`), then its body
// from memory in slices, from a file on disk (`FileSender`) or as a streamed
// body is written (`ChunkedStreamWriter`). Decides whether the connection
// carries another request, and otherwise ends it: at once, or after a
// lingering close when the request's body was not read. On the strand only.
class AnswerWriter {
public:
    // `request` is read for the answer's framing when its head is written.
    AnswerWriter(boost::beast::tcp_stream &stream, boost::beast::flat_buffer &buffer, TransportShared &shared,
                 const QHostAddress &peer, const RequestReader &request, SessionLink &session);

    void answer(HttpResponse response);
    // The connection ends: the body being sent is let go, the socket shut.
    void close();
    // The session goes: a streamed body's writer may stop.
    void abandon();

private:
    struct OpenedAnswer {
        HttpResponse response;
        std::shared_ptr<OpenFile> file;
    };
    void onFileOpened(OpenedAnswer opened);
    void respond(HttpResponse response);
    void writeHeadThen(void (AnswerWriter::*next)());
    void writeBytes(std::size_t offset);
    void sendFile();
    void sendStream();
    void onAnswerWritten();
    void linger();
    void drain();

    boost::beast::tcp_stream &stream_;
    boost::beast::flat_buffer &buffer_;
    TransportShared &shared_;
    const QHostAddress &peer_;
    const RequestReader &request_;
    SessionLink &session_;
    FileSender fileSender_;

    bool keepAlive_ = false;                            // the connection carries another request after it
    std::string answerHead_;                            // the status line and headers
    QByteArray bytes_;                                  // the body, when in memory
    std::shared_ptr<OpenFile> file_;                    // the body, when from disk
    std::shared_ptr<ChunkedStreamWriter> streamWriter_; // the body, when streamed
    std::uint64_t lingerLeft_ = 0;                      // bytes still dropped before the connection closes
};

} // namespace ombrix::http
