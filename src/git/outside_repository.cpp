#include "git/outside_repository.hpp"

#include <algorithm>
#include <atomic>

#include <fmt/format.h>

#include "platform/entry_removal.hpp"
#include "platform/fs.hpp"

namespace tovik {

namespace {

std::atomic<uint64_t> folder_counter{0};

EnvPairs outside_repository_env(const std::string& folder) {
    // An empty folder named as the repository is no repository: git then
    // finds none, whatever this process's environment says and whatever the
    // temporary folder is called. The search's stop is for git's children
    // that drop GIT_DIR before they start (local transports do).
    EnvPairs env = {{"GIT_DIR", folder}};
    EnvPairs stop = repository_search_stops_at(folder);
    env.insert(env.end(), stop.begin(), stop.end());
    return env;
}

}  // namespace

EnvPairs repository_search_stops_at(std::string_view folder) {
    std::optional<std::string> parent = platform::parent_path(folder);
    if (!parent || parent->empty()) return {};
#ifdef _WIN32
    // git for Windows compares the entry with its own working folder, which
    // it spells with forward slashes.
    std::replace(parent->begin(), parent->end(), '\\', '/');
    constexpr char list_separator = ';';
#else
    constexpr char list_separator = ':';
#endif
    // git splits the variable there, and no quoting keeps a path whole.
    if (parent->find(list_separator) != std::string::npos) return {};
    return {{"GIT_CEILING_DIRECTORIES", std::move(*parent)}};
}

Result<OutsideRepository> OutsideRepository::make() {
    Result<std::string> base = platform::temp_folder();
    if (!base) return Failure{fmt::format("无法创建临时目录：{}", base.error())};
    for (int attempt = 0; attempt < 16; ++attempt) {
        std::string dir = platform::join_path(
            base.value(), fmt::format("{}{}-{}-{}", kOutsideFolderPrefix, platform::current_process_id(),
                                      platform::nanoseconds_since_epoch(), folder_counter.fetch_add(1)));
        bool name_taken = false;
        Status made = platform::create_private_directory(dir, &name_taken);
        if (made) {
            EnvPairs env = outside_repository_env(dir);
            return OutsideRepository(std::move(dir), std::move(env));
        }
        if (!name_taken) return Failure{fmt::format("无法创建临时目录：{}", made.error())};
    }
    return Failure{"无法创建唯一的临时目录。"};
}

OutsideRepository::OutsideRepository(OutsideRepository&& other) noexcept
    : folder_(std::move(other.folder_)), env_(std::move(other.env_)) {
    other.folder_.clear();
}

OutsideRepository::~OutsideRepository() {
    if (!folder_.empty()) (void)platform::remove_entry(folder_);
}

}  // namespace tovik
