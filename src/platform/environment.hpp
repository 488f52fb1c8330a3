#pragma once
// Environment blocks for child processes. The program is multi-threaded, so
// it never changes its own environment: each child gets a block built for it.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovik::platform {

struct EnvVar {
    std::string name;
    std::string value;
};
using Environment = std::vector<EnvVar>;

// A copy of this process's environment (UTF-8).
Environment current_environment();

// One variable of this process's environment; none when unset.
std::optional<std::string> get_env(std::string_view name);

// Names compare as the platform compares them: ignoring case on Windows,
// byte for byte elsewhere.
bool env_name_equal(std::string_view a, std::string_view b);

// Sets (replacing every entry of the same name) or removes a variable.
void env_set(Environment& env, std::string_view name, std::string_view value);
void env_remove(Environment& env, std::string_view name);
std::optional<std::string> env_lookup(const Environment& env, std::string_view name);

}  // namespace tovik::platform
