// git's progress lines turned into the clone's messages, and the relay that
// follows the error stream of a run and cuts it into lines.
#include "clone/clone_progress.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "git/git_runner.hpp"
#include "support/test_support.hpp"
#include "util/text.hpp"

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

// The stand-in child's error output through the runner, shown to a relay
// as it arrives; the relay is finished once the run has returned.
Result<CappedGitOutput> run_relayed(const std::vector<std::string>& args, CloneProgressRelay& relay) {
    StreamCaps caps;
    caps.stderr_watch = [&relay](std::string_view bytes) { relay.feed(bytes); };
    Result<CappedGitOutput> run =
        run_program_process_capped(test::test_child_program(), test::utf8_text(test::test_home()), args, {}, 60, caps);
    relay.finish();
    return run;
}

std::vector<std::string> texts_of(Receiver<CloneProgress>& rx) {
    std::vector<std::string> texts;
    for (Received<CloneProgress> got = rx.try_recv(); got.has_value(); got = rx.try_recv())
        texts.push_back(got.value->text);
    return texts;
}

TEST(CloneProgressRelay, SendsTheMessageOfEveryLineAndTheRunKeepsEveryByte) {
    const std::string text =
        "Cloning into 'x'...\nReceiving objects:  10% (1/10)\rReceiving objects: 100% (10/10), done.\r\n"
        "remote: Total 10\nResolving deltas: 100% (2/2)";
    auto [tx, rx] = make_channel<CloneProgress>();
    CloneProgressRelay relay(std::move(tx));
    Result<CappedGitOutput> run = run_relayed({"stderr", text, "0"}, relay);
    ASSERT_TRUE(run.ok()) << run.error();
    EXPECT_EQ(run->output.stderr_bytes, text);
    // The last line has no terminator: finishing the relay sends it.
    EXPECT_EQ(texts_of(rx), (std::vector<std::string>{"连接远程", "接收对象 10%", "接收对象 100%", "解析增量 100%"}));
    // Finished, it holds the channel no more.
    EXPECT_TRUE(rx.try_recv().disconnected());
}

TEST(CloneProgressRelay, AGoneReceiverEndsTheMessagesButNotTheCapture) {
    // About 600 KB of lines: far more than one read and the pipe's buffer
    // (under wine every line written costs a call to its server).
    auto [tx, rx] = make_channel<CloneProgress>();
    rx.close();
    CloneProgressRelay relay(std::move(tx));
    Result<CappedGitOutput> run = run_relayed({"flood", "0", "20000"}, relay);
    ASSERT_TRUE(run.ok()) << run.error();
    EXPECT_EQ(run->output.exit_code, 0u);
    const std::string& err = run->output.stderr_bytes;
    EXPECT_EQ(err.rfind("line 0 of the error output\n", 0), 0u);
    EXPECT_TRUE(ends_with(err, "\nline 19999 of the error output\n"));
}

}  // namespace
}  // namespace tovik
