#pragma once

#include <cstdint>
#include <functional>
#include <memory>

namespace ombrix::http {

// An answer's body that is still being written while it is sent. The
// transport sends it with chunked transfer as its bytes become ready, so the
// first byte does not wait for the last one to be written. A reader keeping
// up is handed the writer's own buffers; one that falls behind reads from
// files, so it costs disk, never memory, and never holds up the writer.
//
// Written on any thread; read by one session, on the I/O thread.
class StreamedBody {
public:
    // What the session does next.
    struct Next {
        enum class Kind {
            Send,   // `size` bytes at `bytes`, or else of the file `fd` from `offset`
            Wait,   // nothing yet: `wake` will be called
            End,    // every byte has been handed out
            Failed, // the writer gave up: the answer cannot be completed
        };
        Kind kind = Kind::Wait;
        int fd = -1; // owned by the body, open as long as it lives
        std::uint64_t offset = 0;
        std::uint64_t size = 0;
        // Kept alive by the pointer for as long as the send holds it.
        std::shared_ptr<const char> bytes = nullptr;
    };

    virtual ~StreamedBody() = default;

    // The next bytes to send; they count as handed out once returned. On
    // Wait, `wake` is called once, on any thread, when there is something
    // else to do; it must not call back into the body.
    virtual Next next(std::function<void()> wake) = 0;
    // The reader went away before the end: the writer may stop.
    virtual void abandon() = 0;
};

} // namespace ombrix::http
