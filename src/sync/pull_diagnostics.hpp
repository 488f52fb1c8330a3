#pragma once
// A failed or refused pull is explained instead of shown raw: git's text is
// matched against an ordered table of causes, each with a title, the likely
// cause and what to do, and the text itself is shown below with every remote
// address and every credential-looking part taken out.

#include <string>
#include <string_view>
#include <vector>

namespace tovik {

// One row of the table: it applies when the ASCII-lower-cased input holds
// any of its markers.
struct PullFailureCategory {
    std::vector<std::string_view> markers;
    std::string_view title;
    std::string_view cause;
    std::string_view advice;
};

// Every diagnosis begins with it; the app layer recognises a pull diagnosis by it.
inline constexpr std::string_view kPullDiagnosisPrefix = "拉取失败：";
inline constexpr std::string_view kRemoteAddressHidden = "[远程地址已隐藏]";
inline constexpr std::string_view kNoGitDetail = "（Git 未返回错误详情）";

// The table in its order of trial; the last row is the fallback and has no
// markers.
const std::vector<PullFailureCategory>& pull_failure_categories();

// The row that explains `failure_text`. With `rebase_in_progress` set only
// the autostash, signing, conflict and rebase rows can answer: a pull
// mid-rebase is never about anything else.
const PullFailureCategory& pull_failure_category(std::string_view failure_text, bool rebase_in_progress);

// "拉取失败：" + title, the cause, the advice and git's redacted text.
std::string classify_pull_failure(std::string_view failure_text, bool rebase_in_progress);

// The line up to its earliest credential marker (any ASCII case), followed
// by "[凭据已隐藏]"; a line without any is returned unchanged.
std::string redact_diagnostic_lines(std::string_view line);

// Every "scheme://…" address replaced by "[远程地址已隐藏]".
std::string hide_remote_addresses(std::string_view text);

// The part shown under the diagnosis: addresses hidden, each line redacted,
// trimmed; "（Git 未返回错误详情）" when nothing is left.
std::string pull_failure_detail(std::string_view failure_text);

}  // namespace tovik
