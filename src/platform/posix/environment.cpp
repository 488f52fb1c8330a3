/*
 * Reads the POSIX process environment: a copy of every name=value pair, one variable's value, and
 * a comparison of names that is case-sensitive.
 */
#include "platform/environment.hpp"

#include <cstdlib>
#include <cstring>

extern char** environ;

namespace tovik::platform {

Environment current_environment() {
    Environment env;
    for (char** entry = environ; entry && *entry; ++entry) {
        const char* eq = std::strchr(*entry, '=');
        if (!eq) continue;
        // Split at the first '=', so a value may itself contain '='; entries without any '=' were
        // skipped.
        env.push_back({std::string(static_cast<const char*>(*entry), eq), std::string(eq + 1)});
    }
    return env;
}

std::optional<std::string> get_env(std::string_view name) {
    const char* value = std::getenv(std::string(name).c_str());
    if (!value) return std::nullopt;
    return std::string(value);
}

bool env_name_equal(std::string_view a, std::string_view b) { return a == b; }

}  // namespace tovik::platform
