#include "worktree/safe_path.hpp"

#include <fmt/format.h>

#include "platform/fs.hpp"
#include "util/text.hpp"

namespace tovik {

Result<std::string> check_safe_relative_path(std::string_view path) {
    const auto refuse = [&] { return Failure{fmt::format("拒绝操作不安全的路径：{}", decode_utf8_lossy(path))}; };
    if (path.empty()) return refuse();
    if (path.front() == '/') return refuse();
    if (path.find_first_of(std::string_view("\0\n\r", 3)) != std::string_view::npos) return refuse();
    // Where "\\" separates folders it could climb out of the root or name a
    // drive; elsewhere it is a plain character that git prints as it is.
    if (platform::preferred_separator() == '\\' && path.find('\\') != std::string_view::npos) return refuse();
    size_t start = 0;
    while (true) {
        const size_t slash = path.find('/', start);
        const std::string_view piece = path.substr(start, slash == std::string_view::npos ? slash : slash - start);
        if (piece.empty() || piece == "." || piece == "..") return refuse();
        if (slash == std::string_view::npos) break;
        start = slash + 1;
    }
    return std::string(path);
}

Status check_exact_path(std::string_view path) {
#ifdef _WIN32
    if (!is_valid_utf8(path)) return Failure{fmt::format(fmt::runtime(kInexactPathText), decode_utf8_lossy(path))};
#else
    (void)path;
#endif
    return ok_status();
}

Status check_exact_paths(const std::vector<std::string>& paths) {
    for (const std::string& path : paths) {
        if (Status exact = check_exact_path(path); !exact) return exact;
    }
    return ok_status();
}

std::string join_repo_path(const std::string& root, const std::string& relative) {
    // A canonical Win32 root is in the extended-length form, where "/" is
    // not a separator: git's slashes become the platform's own.
    std::string rel = relative;
    for (char& c : rel) {
        if (c == '/') c = platform::preferred_separator();
    }
    return platform::join_path(root, rel);
}

std::string named_paths_text(const std::vector<std::string>& paths) {
    constexpr size_t kNamed = 10;
    std::vector<std::string> shown;
    for (size_t i = 0; i < paths.size() && i < kNamed; ++i) shown.push_back(decode_utf8_lossy(paths[i]));
    std::string text = join(shown, "、");
    if (paths.size() > kNamed) text += fmt::format(" 等 {} 项", paths.size());
    return text;
}

}  // namespace tovik
