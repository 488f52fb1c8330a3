// The parts of the process layer that are the same on every platform.

#include "platform/process.hpp"

namespace tovik::platform {

PipeReader& PipeReader::operator=(PipeReader&& other) noexcept {
    if (this != &other) {
        close();
        handle_ = other.handle_;
        other.handle_ = -1;
    }
    return *this;
}

const Result<std::string>& git_program() {
    // Never destroyed: a worker may still start git while the program exits.
    static const Result<std::string>& resolved = *new Result<std::string>([] {
        const std::optional<std::string> path = get_env("PATH");
        return find_program_in_path("git", path.value_or(""));
    }());
    return resolved;
}

}  // namespace tovik::platform
