#include "git/commit_identity.hpp"

#include <string>
#include <utility>

namespace tovik {

EnvPairs new_commit_identity_env(std::string_view name, std::string_view email) {
    EnvPairs env = {{"GIT_AUTHOR_NAME", std::string(name)}, {"GIT_AUTHOR_EMAIL", std::string(email)}};
    for (platform::EnvVar& pair : replay_identity_env(name, email)) env.push_back(std::move(pair));
    return env;
}

EnvPairs replay_identity_env(std::string_view name, std::string_view email) {
    return {{"GIT_COMMITTER_NAME", std::string(name)}, {"GIT_COMMITTER_EMAIL", std::string(email)}};
}

}  // namespace tovik
