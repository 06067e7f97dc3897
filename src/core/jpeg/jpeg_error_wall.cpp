#include "core/jpeg/jpeg_error_wall.h"

#include <type_traits>

namespace ombrix::jpeg {
namespace {

void quiet(j_common_ptr) {}

} // namespace

static_assert(std::is_standard_layout_v<ErrorWall>, "libjpeg's error manager is the wall's first member");

void ErrorWall::leave(j_common_ptr info)
{
    std::longjmp(reinterpret_cast<ErrorWall *>(info->err)->jump_, 1);
}

ErrorWall::ErrorWall()
    : manager_{}
    , jump_{}
{
    jpeg_std_error(&manager_);
    manager_.error_exit = leave;
    manager_.output_message = quiet;
}

// Keeps no local across the jump (GCC's -Wclobbered otherwise): `steps` is
// the caller's.
bool ErrorWall::run(const std::function<bool()> &steps)
{
    if (setjmp(jump_))
        return false;
    return steps();
}

} // namespace ombrix::jpeg
