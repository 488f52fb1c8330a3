/*
 * Edits and searches a child's environment block, a vector of name/value pairs, matching names
 * only through env_name_equal.
 */
#include "platform/environment.hpp"

#include <algorithm>

namespace tovik::platform {

void env_remove(Environment& env, std::string_view name) {
    env.erase(std::remove_if(env.begin(), env.end(), [&](const EnvVar& v) { return env_name_equal(v.name, name); }),
              env.end());
}

void env_set(Environment& env, std::string_view name, std::string_view value) {
    // Dropping every same-named entry first leaves exactly one entry for the name, now at the end.
    env_remove(env, name);
    env.push_back({std::string(name), std::string(value)});
}

std::optional<std::string> env_lookup(const Environment& env, std::string_view name) {
    for (const EnvVar& v : env)
        if (env_name_equal(v.name, name)) return v.value;
    return std::nullopt;
}

}  // namespace tovik::platform
