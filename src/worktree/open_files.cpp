/*
 * Carries out the panel's desktop actions: opening a working-tree file, opening its HEAD version
 * and showing it in the file manager. Paths from git pass check_exact_path, plus
 * check_safe_relative_path for the HEAD copy, are joined to the root with join_repo_path, and
 * reach the desktop through the platform launch helpers. The HEAD version is read with a
 * size-capped `git show`, written into a new temporary folder named by process id, time and a
 * process-wide counter, and opened from there. Revealing a vanished file falls back to its nearest
 * existing parent folder.
 */
#include "worktree/open_files.hpp"

#include <atomic>

#include <fmt/format.h>

#include "git/git_runner.hpp"
#include "git/repo_open.hpp"
#include "platform/fs.hpp"
#include "platform/temp_copy.hpp"
#include "util/text.hpp"
#include "worktree/safe_path.hpp"

namespace tovik {

namespace {

// Numbers the HEAD-version folders of this process.
std::atomic<uint64_t> head_copy_counter{0};

// The parents of a path, nearest first, up to and including the root.
std::vector<std::string> parents_of(const std::string& path) {
    std::vector<std::string> parents;
    // The walk ends when parent_path yields nothing or an empty text, so the list holds every
    // non-empty parent that parent_path reports.
    for (std::optional<std::string> parent = platform::parent_path(path); parent && !parent->empty();
         parent = platform::parent_path(*parent)) {
        parents.push_back(*parent);
    }
    return parents;
}

}  // namespace

platform::LaunchCommand default_app_command(const std::string& path, const platform::DesktopLaunchers& launchers) {
    return platform::default_open_command(path, launchers);
}

Status spawn_program(const std::string& program, const std::vector<std::string>& args) {
    Status started = platform::spawn_detached(program, args);
    // Only a failure is rewrapped, naming the program through launch_failure_text; success passes
    // through unchanged.
    if (!started) return Failure{platform::launch_failure_text(program, started.error())};
    return started;
}

Status open_with_default_app(const std::string& path, const platform::DesktopLaunchers& launchers) {
    return platform::run_launch_command(default_app_command(path, launchers));
}

Status open_worktree_file(const std::string& root, const std::string& relative,
                          const platform::DesktopLaunchers& launchers) {
    if (Status exact = check_exact_path(relative); !exact) return exact;
    const std::string full = join_repo_path(root, relative);
    // Checking existence first gives a missing file its own message instead of a failed launch of
    // the default program.
    if (!platform::path_exists(full)) {
        return Failure{fmt::format("文件已不在工作区中：{}", decode_utf8_lossy(relative))};
    }
    return open_with_default_app(full, launchers);
}

Result<std::string> open_head_version(const std::string& root, const std::string& relative,
                                      const platform::DesktopLaunchers& launchers) {
    // The path is spliced into the revision text "HEAD:path", so it must first be a plain relative
    // path with no "..", empty piece or line break.
    Result<std::string> safe = check_safe_relative_path(relative);
    if (!safe) return safe.take_failure();
    const std::string& path = safe.value();
    if (Status exact = check_exact_path(path); !exact) return exact.take_failure();

    // Reading stops one byte past the limit, so a huge blob is never held
    // in memory just to be refused.
    StreamCaps caps;
    caps.stdout_max = kHeadVersionMaxBytes;
    Result<CappedGitOutput> run = run_git_process_capped(root, {"show", "HEAD:" + path}, {}, kGitShowTimeoutSecs, caps);
    if (!run) return run.take_failure();
    if (run->stdout_over_cap) return Failure{"该文件在 HEAD 中超过 64 MiB，暂不支持用临时文件打开。"};
    // A non-zero exit without overflow usually means HEAD has no blob at this path.
    if (run->output.exit_code != 0) {
        return Failure{"无法读取该文件的 HEAD 版本：它可能是在最新提交之后新增或改名的。"};
    }
    const std::string& bytes = run->output.stdout_bytes;
    // This second size test checks the bytes actually kept, independent of the runner's overflow
    // flag.
    if (bytes.size() > kHeadVersionMaxBytes) return Failure{"该文件在 HEAD 中超过 64 MiB，暂不支持用临时文件打开。"};

    const uint64_t ns = platform::nanoseconds_since_epoch();
    // The pid separates processes, the nanosecond time separates runs, and the counter separates
    // two calls in the same nanosecond of one process. Together they give each copy a folder of
    // its own.
    const uint64_t counter = head_copy_counter.fetch_add(1);
    Result<std::string> temp = platform::temp_folder();
    if (!temp) return Failure{fmt::format("无法创建临时目录：{}", temp.error())};
    const std::string folder =
        join_repo_path(temp.value(), fmt::format("tovik-head-{}-{}-{}", platform::current_process_id(), ns, counter));
    Status created = platform::create_private_folder(folder);
    if (!created) return Failure{fmt::format("无法创建临时目录：{}", created.error())};

    const size_t slash = path.rfind('/');
    // The copy keeps the last path piece, for example "src/app/main.cpp" gives "main.cpp", so the
    // default program is chosen by the same extension and two copies never clash.
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (name.empty()) name = "HEAD";
    const std::string file = join_repo_path(folder, name);
    Status written = platform::write_new_file(file, bytes);
    if (!written) return Failure{fmt::format("无法写入临时文件：{}", written.error())};

    Status opened = open_with_default_app(file, launchers);
    if (!opened) return opened.take_failure();
    // The folder and the copy stay in place after the launch, so the program opening it can still
    // read it.
    return file;
}

Status reveal_in_explorer(const std::string& root, const std::string& relative,
                          const platform::DesktopLaunchers& launchers) {
    if (Status exact = check_exact_path(relative); !exact) return exact;
    const std::string full = join_repo_path(root, relative);
    // A file still present is selected in the file manager; otherwise the nearest existing parent,
    // nearest first, is opened with the default program.
    if (platform::path_exists(full)) return platform::show_in_file_manager(full, launchers);
    for (const std::string& parent : parents_of(full)) {
        if (platform::path_exists(parent)) return open_with_default_app(parent, launchers);
    }
    return Failure{"无法定位该文件所在的目录。"};
}

}  // namespace tovik
