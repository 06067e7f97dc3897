#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace ombrix {

// A device-information call that the operating system refused, with the
// system's own error code (GetLastError on Windows) so it can be looked up.
class SystemQueryError : public std::runtime_error {
public:
    SystemQueryError(const std::string &call, std::uint32_t code)
        : std::runtime_error(call + " failed with system error " + std::to_string(code))
        , code_(code)
    {
    }

    std::uint32_t code() const noexcept { return code_; }

private:
    std::uint32_t code_;
};

} // namespace ombrix
