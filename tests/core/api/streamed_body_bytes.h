#pragma once

#include "core/http/streamed_body.h"

#include <QByteArray>

#include <future>

#include <unistd.h>

namespace ombrix::test {

// Every byte of a streamed body, taken as the transport takes them, waiting
// for the writer where it must; "failed" when the writer gave up.
inline QByteArray readWhole(http::StreamedBody &body)
{
    using Kind = http::StreamedBody::Next::Kind;
    QByteArray bytes;
    for (;;) {
        std::promise<void> woken;
        const auto next = body.next([&woken] { woken.set_value(); });
        if (next.kind == Kind::Wait) {
            woken.get_future().wait();
            continue;
        }
        if (next.kind == Kind::End)
            return bytes;
        if (next.kind == Kind::Failed)
            return "failed";
        if (next.bytes) {
            bytes.append(next.bytes.get(), qsizetype(next.size));
            continue;
        }
        const qsizetype at = bytes.size();
        bytes.resize(at + qsizetype(next.size));
        if (::pread(next.fd, bytes.data() + at, next.size, off_t(next.offset)) != ssize_t(next.size))
            return "short read";
    }
}

} // namespace ombrix::test
