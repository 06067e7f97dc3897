#pragma once

#include <csetjmp>
#include <cstdio> // jpeglib.h needs FILE and size_t first
#include <functional>

#include <jpeglib.h>

namespace ombrix::jpeg {

// libjpeg reports an error by calling error_exit, which must not return; the
// default one ends the process. The wall's error_exit longjmps back into
// run(), which then returns false; warnings (a truncated or slightly
// damaged scan, as good as it gets for a thumbnail) print nothing.
//
// What `steps` calls may be jumped over: those frames (libjpeg's, and ours)
// must hold nothing with a destructor. Whatever needs freeing lives outside,
// in an object whose destructor runs on every way out.
class ErrorWall {
public:
    ErrorWall();
    ErrorWall(const ErrorWall &) = delete;
    ErrorWall &operator=(const ErrorWall &) = delete;

    // For a decompress or compress struct's `err`, before it is created.
    jpeg_error_mgr *manager() { return &manager_; }

    // `steps`' answer, or false if libjpeg gave up on the way.
    bool run(const std::function<bool()> &steps);

private:
    [[noreturn]] static void leave(j_common_ptr info);

    jpeg_error_mgr manager_; // first: libjpeg sees only this part
    std::jmp_buf jump_;
};

} // namespace ombrix::jpeg
