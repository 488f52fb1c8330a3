// git's progress lines turned into the clone's messages, and the reader that
// cuts the error stream into lines.
#include "clone/clone_progress.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "git/git_runner.hpp"
#include "platform/process.hpp"
#include "support/test_support.hpp"

namespace tovik {
namespace {

struct ProgressCase {
    const char* line;
    std::optional<std::string> text;  // none: nothing is sent
    std::optional<float> fraction;
};

TEST(CloneProgress, LinesBecomeLabelsWithTheirPercentage) {
    const std::vector<ProgressCase> cases = {
        {"Receiving objects:  45% (450/1000), 1.20 MiB, 600.00 KiB/s", "接收对象 45%", 0.45f},
        {"remote: Counting objects: 100% (5/5), done.", "统计对象 100%", 1.0f},
        {"remote: Compressing objects:  50% (1/2)", "压缩对象 50%", 0.5f},
        {"Cloning into 'repo'...", "连接远程", std::nullopt},
        {"remote: Total 10 (delta 2), reused 0 (delta 0)", std::nullopt, std::nullopt},
        {"remote: Enumerating objects: 5, done.", "枚举对象", std::nullopt},
        {"Resolving deltas: 250% (5/2)", "解析增量 100%", 1.0f},
        // Only the digits right before the first "%" count.
        {"Resolving deltas: 12.5% (1/8)", "解析增量 5%", 0.05f},
        {"Receiving objects: % (1/2)", "接收对象", std::nullopt},
        {"Receiving objects: 99999999999% (1/2)", "接收对象", std::nullopt},
        {"Updating files: 100% (3/3), done.", "检出文件 100%", 1.0f},
        {"Checking out files: 100% (3/3), done.", "检出文件 100%", 1.0f},
        // The first row wins, and it must begin the line.
        {"Cloning into 'Receiving objects'...", "连接远程", std::nullopt},
        {"warning: Cloning into nothing", std::nullopt, std::nullopt},
        {"receiving objects: 10%", std::nullopt, std::nullopt},
        {"fatal: early EOF", std::nullopt, std::nullopt},
    };
    for (const ProgressCase& c : cases) {
        SCOPED_TRACE(c.line);
        const std::optional<CloneProgress> got = clone_progress_of_line(c.line);
        ASSERT_EQ(got.has_value(), c.text.has_value());
        if (!got) continue;
        EXPECT_EQ(got->text, *c.text);
        ASSERT_EQ(got->fraction.has_value(), c.fraction.has_value());
        if (c.fraction) {
            EXPECT_FLOAT_EQ(*got->fraction, *c.fraction);
        }
    }
}

TEST(CloneProgress, OneLineSendsAtMostOneMessageAndAGoneReceiverIsFine) {
    auto [tx, rx] = make_channel<CloneProgress>();
    parse_clone_progress(tx, "Receiving objects:  10% (1/10)");
    parse_clone_progress(tx, "remote: Total 3 (delta 0)");
    Received<CloneProgress> first = rx.try_recv();
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(first.value->text, "接收对象 10%");
    EXPECT_TRUE(rx.try_recv().empty());
    rx.close();
    parse_clone_progress(tx, "Receiving objects:  20% (2/10)");
}

struct SplitCase {
    const char* name;
    std::vector<std::string> chunks;
    std::vector<std::string> lines;
};

TEST(CloneLineSplitter, CutsAtEveryTerminatorAndKeepsCharactersWhole) {
    const std::vector<SplitCase> cases = {
        {"CR, LF, CRLF and an unterminated end", {"a\rb\nc\r\nd"}, {"a", "b", "c", "d"}},
        {"a line over several reads", {"Recei", "ving objects: ", "1%\r"}, {"Receiving objects: 1%"}},
        // "克" is E5 85 8B: its bytes arrive in two reads.
        {"a character split between reads", {"\xE5\x85", "\x8B隆\n"}, {"克隆"}},
        {"blank lines are dropped, lines are trimmed", {"  \n\r\n  x  \r"}, {"x"}},
        {"a terminator alone at the end", {"a\r", "\n"}, {"a"}},
        {"invalid bytes are replaced", {"a\xFF\n"}, {"a\xEF\xBF\xBD"}},
    };
    for (const SplitCase& c : cases) {
        SCOPED_TRACE(c.name);
        CloneLineSplitter splitter;
        std::vector<std::string> got;
        const auto keep = [&got](std::string line) {
            got.push_back(std::move(line));
            return true;
        };
        for (const std::string& chunk : c.chunks) EXPECT_TRUE(splitter.feed(chunk, keep));
        splitter.finish(keep);
        EXPECT_EQ(got, c.lines);
    }
}

TEST(CloneLineSplitter, ARefusedLineStopsTheCutting) {
    CloneLineSplitter splitter;
    std::vector<std::string> got;
    const bool wanted = splitter.feed("one\ntwo\nthree\n", [&got](std::string line) {
        got.push_back(std::move(line));
        return false;
    });
    EXPECT_FALSE(wanted);
    EXPECT_EQ(got, std::vector<std::string>{"one"});
}

// The stand-in child writes its text to standard error in one go.
platform::ChildProcess start_child(const std::vector<std::string>& args) {
    platform::SpawnRequest request;
    request.program = test::test_child_program();
    request.args = args;
    request.working_dir = test::utf8_text(test::test_home());
    request.environment = platform::current_environment();
    Result<platform::ChildProcess> child = platform::ChildProcess::spawn(request);
    if (!child) throw std::runtime_error(child.error());
    return std::move(child).value();
}

TEST(ReadCloneProgressJob, SendsEveryLineAndReturnsEveryByte) {
    const std::string text =
        "Cloning into 'x'...\nReceiving objects:  10% (1/10)\rReceiving objects: 100% (10/10), done.\r\nno end";
    platform::ChildProcess child = start_child({"stderr", text, "0"});
    auto [tx, rx] = make_channel<std::string>();
    const std::string all = read_clone_progress_job(child.take_stderr(), std::move(tx));
    (void)child.wait();
    EXPECT_EQ(all, text);
    std::vector<std::string> lines;
    for (Received<std::string> got = rx.try_recv(); got.has_value(); got = rx.try_recv()) lines.push_back(*got.value);
    EXPECT_EQ(lines, (std::vector<std::string>{"Cloning into 'x'...", "Receiving objects:  10% (1/10)",
                                               "Receiving objects: 100% (10/10), done.", "no end"}));
    EXPECT_TRUE(rx.try_recv().disconnected());
}

TEST(ReadCloneProgressJob, StopsReadingWhenTheReceiverIsGone) {
    // About 3 MB of lines: far more than one read and the pipe's buffer.
    platform::ChildProcess child = start_child({"flood", "0", "100000"});
    auto [tx, rx] = make_channel<std::string>();
    rx.close();
    const std::string all = read_clone_progress_job(child.take_stderr(), std::move(tx));
    child.terminate_tree();
    (void)child.wait();
    EXPECT_FALSE(all.empty());
    EXPECT_LE(all.size(), 4096u);
}

}  // namespace
}  // namespace tovik
