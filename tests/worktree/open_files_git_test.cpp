// Opening files against real repositories, with a stand-in launcher that
// records the argument vector it receives (NUL-separated).
#include "worktree/open_files.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <thread>

#include "app/app.hpp"
#include "support/test_support.hpp"
#include "util/text.hpp"
#include "app/worktree_actions.hpp"

namespace tovik {
namespace {

using test::TempDir;
namespace fs = test::fs;

std::vector<std::string> recorder(const fs::path& record) {
    // The shell gets the record path as $0 and the launched arguments as $@. printf reuses its
    // format for each argument and ends each one with a NUL. It writes to a temporary file and
    // renames it, so a reader never sees a partial record.
    return {"/bin/sh", "-c", "printf '%s\\0' \"$@\" > \"$0.tmp\" && mv \"$0.tmp\" \"$0\"", record.string()};
}

std::vector<std::string> recorded_args(const fs::path& record) {
    // The launcher runs as its own process, so this polls for up to 20 seconds. The error_code
    // overloads keep exists from throwing.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    std::error_code ec;
    while (!fs::exists(record, ec) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // A single placeholder string makes the comparison fail with a readable value when nothing
    // arrived.
    if (!fs::exists(record, ec)) return {"(nothing recorded)"};
    const std::string bytes = test::read_file(record);
    std::vector<std::string> args;
    for (std::string_view piece : split(bytes, '\0')) args.emplace_back(piece);
    // The NUL after the last argument leaves an empty final piece, which is dropped, so "a\0b\0"
    // becomes {"a", "b"}.
    if (!args.empty() && args.back().empty()) args.pop_back();
    return args;
}

// Removes this process's HEAD-version copies (nothing else does), also those
// of opens that failed after the copy was written.
struct CopyCleanup {
    ~CopyCleanup() {
        // Folders are matched by this process id, so copies made by other processes are left
        // alone.
        const std::string prefix = "tovik-head-" + std::to_string(::getpid()) + "-";
        std::error_code ec;
        // The error_code overloads let a missing or unreadable folder be skipped without throwing
        // from a destructor.
        for (const auto& entry : fs::directory_iterator(fs::temp_directory_path(), ec)) {
            if (starts_with(entry.path().filename().string(), prefix)) fs::remove_all(entry.path(), ec);
        }
    }
};

class OpenFiles : public ::testing::Test {
protected:
    TempDir repo{"tovik-open"};
    TempDir work{"tovik-open-launch"};
    platform::DesktopLaunchers launchers;
    // Declared after the TempDirs, so it is destroyed before them.
    CopyCleanup cleanup;
    // Gives each launch its own record file, so output from an earlier launch cannot be taken for
    // the current one.
    int records = 0;

    void SetUp() override { test::init_repo(repo.path()); }

    fs::path next_record() {
        const fs::path record = work / ("record-" + std::to_string(records++));
        // Also points the opener at the new record, so it must be called before the open it is
        // meant to observe.
        launchers.opener = recorder(record);
        return record;
    }

    Result<std::string> open_head(const std::string& relative) {
        return open_head_version(repo.str(), relative, launchers);
    }
};

TEST_F(OpenFiles, HeadVersionIsCopiedByteForByteIntoAFolderOfItsOwn) {
    // Every byte of the literal but its terminating zero.
    const char raw[] = "line 1\r\nbinary \0\xff\xfe end";
    // The literal contains a NUL, so the string is built from its array size to keep the bytes
    // after that NUL. The CR and the high bytes check that nothing is translated on the way.
    const std::string committed(raw, sizeof raw - 1);
    test::write_file(repo / "docs" / "readme.md", committed);
    test::commit_all(repo.path(), "first");
    // The worktree differs from HEAD, so a copy that matches the committed text proves HEAD was
    // read, not the file on disk.
    test::write_file(repo / "docs" / "readme.md", "changed since");

    const fs::path record = next_record();
    Result<std::string> copy = open_head("docs/readme.md");
    ASSERT_TRUE(copy) << copy.error();
    EXPECT_EQ(recorded_args(record), std::vector<std::string>{copy.value()});

    const fs::path file = copy.value();
    EXPECT_EQ(file.filename(), "readme.md");
    EXPECT_EQ(test::read_file(file), committed);
    // The copy sits in its own folder directly under the system temp directory. The folder's name
    // splits on dashes into five parts and begins with tovik, head and the process id.
    EXPECT_EQ(file.parent_path().parent_path(), fs::temp_directory_path());
    const std::string folder = file.parent_path().filename().string();
    const std::vector<std::string_view> parts = split(folder, '-');
    ASSERT_EQ(parts.size(), 5u) << folder;
    EXPECT_EQ(parts[0], "tovik");
    EXPECT_EQ(parts[1], "head");
    EXPECT_EQ(parts[2], std::to_string(::getpid()));
    struct stat st {};
    ASSERT_EQ(::stat(file.parent_path().c_str(), &st), 0);
    // The permission bits are masked before comparing, so only the owner can enter the folder.
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    // A second open makes a second folder; the counter tells them apart.
    next_record();
    Result<std::string> again = open_head("docs/readme.md");
    ASSERT_TRUE(again) << again.error();
    EXPECT_NE(fs::path(again.value()).parent_path(), file.parent_path());
    const std::string folder2 = fs::path(again.value()).parent_path().filename().string();
    const std::vector<std::string_view> parts2 = split(folder2, '-');
    ASSERT_EQ(parts2.size(), 5u);
    unsigned long long first_counter = 0, second_counter = 0;
    // The last part of each folder name parses as a number, and that number grows from the first
    // open to the second.
    ASSERT_TRUE(parse_u64(parts[4], first_counter));
    ASSERT_TRUE(parse_u64(parts2[4], second_counter));
    EXPECT_GT(second_counter, first_counter);
    EXPECT_EQ(test::read_file(again.value()), committed);
}

TEST_F(OpenFiles, HeadVersionSizeLimitIs64MiB) {
    // One file at exactly the limit and one a single byte over it: the first is opened, the second
    // refused.
    test::write_file(repo / "exact.bin", std::string(kHeadVersionMaxBytes, 'x'));
    test::write_file(repo / "over.bin", std::string(kHeadVersionMaxBytes + 1, 'x'));
    test::commit_all(repo.path(), "big");

    const fs::path record = next_record();
    Result<std::string> exact = open_head("exact.bin");
    ASSERT_TRUE(exact) << exact.error();
    EXPECT_EQ(fs::file_size(exact.value()), kHeadVersionMaxBytes);
    EXPECT_EQ(recorded_args(record), std::vector<std::string>{exact.value()});

    const fs::path refused_record = next_record();
    Result<std::string> over = open_head("over.bin");
    ASSERT_FALSE(over);
    EXPECT_EQ(over.error(), "该文件在 HEAD 中超过 64 MiB，暂不支持用临时文件打开。");
    // The short wait gives a wrongly started launcher time to write its record.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(fs::exists(refused_record)) << "a refused version was opened";
}

TEST_F(OpenFiles, HeadVersionOfANewerFileIsRefused) {
    test::write_file(repo / "old.txt", "old");
    test::commit_all(repo.path(), "first");
    test::write_file(repo / "new.txt", "new");
    // new.txt is staged but not in HEAD, so there is no HEAD version to copy.
    test::git(repo.path(), {"add", "new.txt"});

    Result<std::string> copy = open_head("new.txt");
    ASSERT_FALSE(copy);
    EXPECT_EQ(copy.error(), "无法读取该文件的 HEAD 版本：它可能是在最新提交之后新增或改名的。");

    // A path with a .. part is refused by name, even though it would lead to a tracked file.
    Result<std::string> unsafe = open_head("a/../old.txt");
    ASSERT_FALSE(unsafe);
    EXPECT_EQ(unsafe.error(), "拒绝操作不安全的路径：a/../old.txt");
}

TEST_F(OpenFiles, ALauncherThatCannotStartIsReported) {
    test::write_file(repo / "f.txt", "f");
    test::commit_all(repo.path(), "first");

    launchers.opener = {work.str() + "/no-such-launcher"};
    Status opened = open_worktree_file(repo.str(), "f.txt", launchers);
    ASSERT_FALSE(opened);
    // The message carries the launcher exactly as given together with the OS error text. Below, a
    // bare program name and spawn_program report in the same form.
    EXPECT_EQ(opened.error(), "无法调用 " + work.str() + "/no-such-launcher：No such file or directory (os error 2)");

    launchers.opener = {"tovik-no-such-launcher"};
    Result<std::string> copy = open_head("f.txt");
    ASSERT_FALSE(copy);
    EXPECT_EQ(copy.error(), "无法调用 tovik-no-such-launcher：No such file or directory (os error 2)");

    Status spawned = spawn_program("tovik-no-such-program", {"x"});
    ASSERT_FALSE(spawned);
    EXPECT_EQ(spawned.error(), "无法调用 tovik-no-such-program：No such file or directory (os error 2)");
}

TEST_F(OpenFiles, WorktreeFileArrivesAsOneArgument) {
    // The name holds shell metacharacters, and it must reach the launcher unchanged as one
    // argument. The absence of a pwned file in either folder shows that no shell expanded it.
    const std::string name = "dir/a & b %PATH% $(touch pwned); `id` 'q' \"r\" 中文.txt";
    test::write_file(repo / "dir" / "a & b %PATH% $(touch pwned); `id` 'q' \"r\" 中文.txt", "x");

    const fs::path record = next_record();
    ASSERT_TRUE(open_worktree_file(repo.str(), name, launchers));
    EXPECT_EQ(recorded_args(record), std::vector<std::string>{repo.str() + "/" + name});
    EXPECT_FALSE(fs::exists(repo / "pwned"));
    EXPECT_FALSE(fs::exists(work / "pwned"));

    EXPECT_EQ(default_app_command("/r/x y.txt"), (platform::LaunchCommand{"xdg-open", {"/r/x y.txt"}, false}));
}

TEST_F(OpenFiles, AGoneFileIsReportedAndRevealOpensItsNearestFolder) {
    fs::create_directories(repo / "kept");
    // Nothing exists below kept, so the open fails, while reveal walks up to kept, the nearest
    // folder that exists, and opens that.
    Status opened = open_worktree_file(repo.str(), "kept/gone/deeper/f.txt", launchers);
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error(), "文件已不在工作区中：kept/gone/deeper/f.txt");

    const fs::path record = next_record();
    ASSERT_TRUE(reveal_in_explorer(repo.str(), "kept/gone/deeper/f.txt", launchers));
    EXPECT_EQ(recorded_args(record), std::vector<std::string>{repo.str() + "/kept"});
}

TEST_F(OpenFiles, RevealShowsAnExistingFileInTheFileManager) {
    test::write_file(repo / "a b" / "c.txt", "c");
    const fs::path bus = work / "bus";
    // For a file that exists, reveal goes through the bus sender, and the file's URI must appear
    // among the sent arguments as an array:string value.
    launchers.bus_sender = recorder(bus);
    ASSERT_TRUE(reveal_in_explorer(repo.str(), "a b/c.txt", launchers));
    const std::vector<std::string> args = recorded_args(bus);
    ASSERT_FALSE(args.empty());
    EXPECT_NE(std::find(args.begin(), args.end(), "array:string:" + platform::file_uri(repo.str() + "/a b/c.txt")),
              args.end());
}

TEST_F(OpenFiles, TheAppFormsOpenInTheRootAndShowFailuresInTheResultDialog) {
    test::write_file(repo / "sub" / "f.txt", "f");
    test::commit_all(repo.path(), "first");
    App app;
    // The app's path points at a subfolder, yet the recorded argument is repo/sub/f.txt, so
    // relative paths are resolved against the repository root.
    app.repo.repo_path = (repo / "sub").string();
    const std::string status_before = app.status.status_text;

    const fs::path record = next_record();
    open_worktree_file(app, "sub/f.txt", launchers);
    EXPECT_EQ(recorded_args(record), std::vector<std::string>{repo.str() + "/sub/f.txt"});
    // A successful open leaves both the result message and the status text as they were.
    EXPECT_FALSE(app.status.result_message.has_value());
    EXPECT_EQ(app.status.status_text, status_before);

    open_head_version(app, "sub/missing.txt", launchers);
    // A failure puts the error into the result message, and the status text is set to a fixed
    // string.
    EXPECT_EQ(app.status.result_message, "无法读取该文件的 HEAD 版本：它可能是在最新提交之后新增或改名的。");
    EXPECT_EQ(app.status.status_text, "就绪");

    open_worktree_file(app, "gone.txt", launchers);
    EXPECT_EQ(app.status.result_message, "文件已不在工作区中：gone.txt");

    TempDir plain("tovik-open-plain");
    app.repo.repo_path = plain.str();
    app.status.result_message.reset();
    open_head_version(app, "f.txt", launchers);
    ASSERT_TRUE(app.status.result_message.has_value());
    // A folder that is not a repository yields a message beginning with a fixed prefix, followed
    // by text not checked here.
    EXPECT_TRUE(starts_with(*app.status.result_message, "所选文件夹不是 Git 仓库：")) << *app.status.result_message;
}

}  // namespace
}  // namespace tovik
