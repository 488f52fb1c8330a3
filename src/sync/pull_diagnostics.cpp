/*
 * Turns a failed pull's git text into a diagnosis. The text is ASCII-lower-cased and searched for
 * each row's marker substrings. pull_failure_category first tries the autostash row, then signing,
 * then conflicts, then an ongoing rebase, and after that the remaining rows in table order, with
 * the markerless last row as the fallback. The chosen row gives the title, cause and advice, and
 * the original text follows with remote addresses and credential-looking line tails removed. The
 * Row enum pins table positions that this order and row_applies rely on, so inserting or moving a
 * row shifts them.
 */
#include "sync/pull_diagnostics.hpp"

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "util/text.hpp"

namespace tovik {

namespace {

using Markers = std::vector<std::string_view>;

// Texts of git (or of our own refusals) that show a rebase stopped on a
// conflict, and ones that show a rebase already underway.
const Markers kConflictMarkers = {"conflict (",
                                  "merge conflict in",
                                  "could not apply",
                                  "resolve all conflicts manually",
                                  "fix conflicts and then run",
                                  "after resolving the conflicts"};
// Besides choosing the rebase row, any of these in the text counts as a rebase in progress even
// when the caller's flag is false. That also steers a signing failure to the rebase wording.
const Markers kRebaseMarkers = {"rebase in progress", "rebase-merge directory", "rebase-apply directory",
                                "currently rebasing", "middle of a rebase",     "a rebase is already in progress"};
// git could not write a commit it had to make because signing it failed:
// the gpg program is missing or fails, or no signing key is usable (ssh
// signing prints only ssh-keygen's own words before the last line).
const Markers kSigningMarkers = {"gpg failed to sign the data",
                                 "ssh-keygen -y sign is needed",
                                 "user.signingkey or gpg.ssh.defaultkeycommand",
                                 "gpg.ssh.defaultkeycommand failed",
                                 "failed to get the ssh fingerprint",
                                 "failed to write commit object"};
// Any of these says the server or the SSH key refused the credentials.
const Markers kAuthenticationMarkers = {"returned error: 403",     "http 403",
                                        "status code 403",         "the requested url returned error: 403",
                                        "access denied",           "permission denied (publickey)",
                                        "authentication failed",   "http 401",
                                        "returned error: 401",     "could not read username",
                                        "invalid credentials",     "authentication required",
                                        "repository access denied"};

// Cut points of a line that may carry a credential.
constexpr std::array<std::string_view, 16> kSecretMarkers = {
    "authorization:", "authorization=", "password:",    "password=", "access_token:", "access_token=",
    "private-token:", "private-token=", "token:",       "token=",    "secret:",       "secret=",
    "api_key:",       "api_key=",       "extraheader=", "bearer "};

// Positions in the table of the rows that are chosen by more than their own
// markers.
enum Row : size_t {
    // Row 0 is tried before everything else because an autostash that could not be reapplied
    // prints "could not apply autostash", which also holds the conflict marker "could not apply".
    kAutostashRow = 0,
    // Rows 1 and 2 share kSigningMarkers and are never reached through the loop;
    // pull_failure_category picks one of them by whether a rebase is underway.
    kRebaseSigningRow = 1,
    kMergeSigningRow = 2,
    // Row 3 is tested directly after the signing check, and row 4 answers whenever a rebase is
    // underway; the loop starts after kRebaseRow.
    kConflictRow = 3,
    kRebaseRow = 4,
    // Rows 15 to 17 get extra conditions in row_applies; these numbers must equal their places in
    // the table, counted from 0.
    kAccountRightsRow = 15,
    kAuthenticationRow = 16,
    kNotFoundRow = 17,
};

// Plain substring search, so a marker with ASCII capitals could never match the lower-cased input;
// the first hit ends the search.
bool holds_any(std::string_view lower, const Markers& markers) {
    return std::any_of(markers.begin(), markers.end(),
                       [&](std::string_view marker) { return lower.find(marker) != std::string_view::npos; });
}

// git's "repository '<url>' not found", whatever the address in between.
bool names_missing_repository(std::string_view lower) {
    return lower.find("repository '") != std::string_view::npos && lower.find("' not found") != std::string_view::npos;
}

bool row_applies(size_t row, const PullFailureCategory& category, std::string_view lower) {
    switch (row) {
        // "the requested url returned error: 403" holds the authentication marker "returned error:
        // 403" and this row's "403", so it lands here. A bare "403" with no authentication marker
        // passes over rows 15 and 16.
        case kAccountRightsRow:
            // One authentication category; these words choose the wording about
            // the account's rights on the repository.
            return holds_any(lower, kAuthenticationMarkers) && holds_any(lower, category.markers);
        // Also catches git's quoted-address form, whose wording holds none of this row's markers.
        case kNotFoundRow: return holds_any(lower, category.markers) || names_missing_repository(lower);
        default: return holds_any(lower, category.markers);
    }
}

// These are the characters a URL scheme may use, so the backward walk from "://" takes in "https"
// or "git+ssh" but stops at a quote or a space.
bool is_scheme_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' || c == '-' ||
           c == '.';
}

// Where an address that starts its host part at `from` ends.
size_t address_end(std::string_view text, size_t from) {
    // Steps one code point at a time so that multi-byte whitespace also ends the address; ASCII
    // quotes, angle brackets and the backtick are checked byte by byte first. Without any of
    // these, the address runs to the end of the text.
    size_t pos = from;
    while (pos < text.size()) {
        const char c = text[pos];
        if (c == '"' || c == '\'' || c == '<' || c == '>' || c == '`') return pos;
        size_t next = pos;
        const char32_t cp = next_code_point(text, next);
        if (is_unicode_whitespace(cp)) return pos;
        pos = next;
    }
    return pos;
}

}  // namespace

// Rows are tried top to bottom, so narrower wordings sit above broader ones. Row 8's marker
// "...would be overwritten by merge" must come before row 9, whose marker "your local changes to
// the following files would be overwritten" is a prefix of it.
const std::vector<PullFailureCategory>& pull_failure_categories() {
    // Never destroyed: a pull job still diagnosing while the program exits
    // reads it after the static destructors have run.
    // clang-format off
    static const std::vector<PullFailureCategory>& table = *new std::vector<PullFailureCategory>{
        {{"applying autostash resulted in conflicts", "applying autostash resulted in a conflict", "could not apply autostash"},
         "拉取暂停 · 自动暂存恢复冲突",
         "Git 在恢复拉取前自动暂存的本地修改时发生冲突；这些修改可能仍保存在 stash 中。",
         "在仓库目录打开终端，运行 git status 和 git stash list，按提示解决冲突并确认本地修改已经保留。确认状态前不要再次点“拉取”，也不要重复应用 stash。"},
        {kSigningMarkers,
         "拉取暂停 · 提交签名失败",
         "拉取已开始变基，但 Git 无法为重新生成的提交签名（已开启 commit.gpgSign，签名程序或签名密钥不可用），提交没有写入；变基已暂停，仍在进行中。",
         "先修复签名：确认 gpg（或 ssh-keygen）程序可以运行，并有可用的签名密钥（user.signingKey）。签名可用后，在仓库目录打开终端运行 git rebase --continue 完成变基；如果不想继续，运行 git rebase --abort 回到拉取前的状态。完成或取消前不要再次点“拉取”。"},
        {kSigningMarkers,
         "拉取暂停 · 合并提交签名失败",
         "拉取需要生成合并提交，但 Git 无法为它签名（已开启 commit.gpgSign，签名程序或签名密钥不可用），提交没有写入。",
         "先修复签名：确认 gpg（或 ssh-keygen）程序可以运行，并有可用的签名密钥（user.signingKey）。然后在仓库目录打开终端运行 git status：合并仍在进行时，签名可用后运行 git commit 完成合并，或运行 git merge --abort 取消。处理完之前不要再次点“拉取”。"},
        {kConflictMarkers,
         "拉取暂停 · 解决变基冲突",
         "拉取已开始变基，但提交之间发生冲突；Git 正等待你处理冲突。",
         "在仓库目录打开终端，先运行 git status 查看冲突文件；解决冲突后用 git add 暂存已解决的文件，再运行 git rebase --continue。如果不想继续，运行 git rebase --abort。完成或取消前不要再次点“拉取”。"},
        {kRebaseMarkers,
         "变基进行中 · 先完成或取消",
         "仓库中已有尚未结束的变基，Git 无法启动另一次拉取。",
         "在仓库目录打开终端，先运行 git status 检查当前状态；按提示处理并用 git add 暂存已解决的文件，再运行 git rebase --continue，或运行 git rebase --abort 取消。结束变基前不要再次点“拉取”。"},
        {{"merge_head exists", "you have not concluded your merge", "merge in progress", "middle of a merge"},
         "合并尚未完成 · 先处理当前操作",
         "仓库中已有未完成的合并，Git 无法开始拉取。",
         "先运行 git status 查看冲突，完成合并或运行 git merge --abort 取消；当前操作结束前不要再次拉取。"},
        {{"pulling is not possible because you have unmerged files", "you have unmerged paths", "unmerged files"},
         "拉取受阻 · 先解决已有冲突",
         "仓库中已有未合并的文件，Git 无法开始新一次拉取。",
         "在仓库目录打开终端运行 git status，按当前合并或变基状态解决冲突并暂存，或取消当前操作；处理完之前不要再次点“拉取”。"},
        {{"untracked working tree files would be overwritten", "untracked files would be overwritten", "untracked working tree file would be overwritten", "untracked files in the way"},
         "拉取受阻 · 未跟踪文件会被覆盖",
         "远程提交中的文件与本地未跟踪文件同名，Git 为保护本地文件而中止。",
         "运行 git status 查看文件；先备份、移动或提交这些文件，再拉取。不要直接删除不确定用途的文件。"},
        {{"your local changes to the following files would be overwritten by merge", "local changes would be overwritten by merge"},
         "拉取受阻 · 远程更新与本地修改重叠",
         "远程更新需要改动本地也已修改的文件；Git 为保护本地内容而中止快进。",
         "先检查提示中的文件，提交或安全暂存本地修改后再拉取；也可以先比较两边内容，决定如何合并。"},
        {{"cannot pull with rebase: you have unstaged changes", "cannot pull with rebase: your index contains uncommitted changes", "cannot pull with rebase: you have uncommitted changes", "please commit or stash them", "please commit your changes or stash them", "your local changes to the following files would be overwritten", "local changes would be overwritten by checkout", "working tree contains unstaged changes", "index contains uncommitted changes", "you have unstaged changes", "you have uncommitted changes"},
         "拉取受阻 · 先处理本地修改",
         "工作区或暂存区有未提交的修改，Git 尚未开始变基。",
         "先运行 git status 检查修改；提交、暂存到 stash，或确认后撤销这些修改，再重新拉取。"},
        {{"当前身份尚未保存访问令牌", "尚未保存令牌"},
         "拉取失败 · 当前身份缺少令牌",
         "当前身份配置了 HTTPS 认证，但没有保存访问令牌。",
         "在“配置 → 身份与认证”中填写有仓库读取权限的令牌，保存并启用身份后重试。"},
        {{"https 认证地址与仓库远程地址不匹配", "认证地址不匹配"},
         "拉取失败 · 认证地址不匹配",
         "当前身份的认证地址与仓库实际远程地址不一致。",
         "在“配置 → 身份与认证”中核对 HTTPS 地址与当前仓库远程地址，保存并启用后重试。"},
        {{"git 操作超过 120 秒", "git operation timed out", "git operation exceeded 120 seconds"},
         "拉取超时 · 先检查仓库状态",
         "操作超过等待时间并被停止；获取远程提交或本地变基可能已经部分完成。",
         "先在仓库目录运行 git status，确认是否有未完成的变基或合并；处理当前状态后检查网络与远程响应，再决定是否重试。"},
        {{"ssl certificate problem", "certificate verify failed", "self-signed certificate", "unable to get local issuer certificate", "tls handshake", "schannel: next initialize", "server certificate verification failed"},
         "拉取失败 · TLS 证书验证异常",
         "Git 无法验证远程服务器或代理提供的证书。",
         "检查系统时间、受信任证书和代理配置；如果在公司网络中，联系管理员确认代理证书。修复证书后重试。"},
        {{"the token username invalid"},
         "拉取失败 · 令牌账号不匹配",
         "Gitee 拒绝了令牌与认证用户名的配对。",
         "将认证用户名填写为令牌所属 Gitee 账号的 login（个人空间地址），核对令牌，保存并启用身份后重试。"},
        {{"403", "access denied", "repository access denied"},
         "拉取失败 · 检查账号与仓库权限",
         "远程服务器拒绝读取仓库。私有仓库常见原因是认证账号不对、令牌失效，或该账号没有读取权限。",
         "核对当前仓库的远程地址、已启用身份的认证用户名与令牌权限范围，并确认此账号有仓库读取权限。提交姓名和邮箱不决定远程登录账号。"},
        {kAuthenticationMarkers,
         "拉取失败 · 远程认证未通过",
         "Git 无法用当前 HTTPS 凭据或 SSH 密钥完成远程认证。",
         "检查令牌是否有效、认证用户名和仓库权限；若远程使用 SSH，请检查 SSH 密钥及其账号权限。提交姓名和邮箱不用于远程登录。"},
        {{"repository not found", "project not found", "returned error: 404", "http 404", "does not appear to be a git repository"},
         "拉取失败 · 找不到远程仓库",
         "远程地址可能已更改、仓库已删除，或服务器对无权限的私有仓库返回 404。",
         "检查仓库远程地址和当前账号的读取权限；确认仓库存在后重试。"},
        {{"当前没有可同步的本地分支", "detached head", "you are not currently on a branch", "not on any branch"},
         "拉取失败 · 当前未在本地分支",
         "当前处于分离 HEAD 状态，或没有可同步的本地分支。",
         "先切换到需要同步的本地分支，并确认它跟踪正确的远程分支，然后再拉取。"},
        {{"couldn't find remote ref", "could not find remote ref", "no such ref was fetched", "no tracking information for the current branch", "there is no tracking information", "upstream branch does not exist", "has no upstream branch", "no such branch", "上游分支不存在", "没有有效的上游分支"},
         "拉取失败 · 上游分支不存在",
         "本地分支跟踪的远程分支可能已删除或改名，也可能尚未设置上游；这与网络连接失败不同。",
         "先点击“获取变更”查看现存远程分支；然后在左侧右击需要同步的本地分支 →“跟踪远程分支”，选择正确的远程分支，再重新拉取。"},
        {{"refusing to merge unrelated histories", "unrelated histories"},
         "拉取失败 · 本地与远程历史无关联",
         "本地分支与目标远程分支没有共同祖先，可能选错了仓库或分支。",
         "先核对远程地址、当前分支和上游分支；如果确实要合并两条独立历史，请先与团队确认处理方式。"},
        {{"not possible to fast-forward", "non-fast-forward", "need to specify how to reconcile divergent branches", "divergent branches", "cannot rebase onto multiple branches"},
         "拉取失败 · 分支历史发生分歧",
         "本地与远程分支的历史不一致，当前拉取策略无法自动完成。",
         "先查看 git status 与本地、远程提交历史，确认正在拉取的分支；根据团队约定决定如何合并或变基，不要强制推送来消除错误。"},
        {{"could not resolve host", "couldn't resolve host", "could not resolve proxy", "failed to connect", "connection timed out", "operation timed out", "network is unreachable", "connection refused", "no route to host", "could not connect to server", "name or service not known"},
         "拉取失败 · 无法连接远程服务器",
         "Git 无法解析服务器地址或建立网络连接。",
         "检查网络、VPN、代理和仓库远程地址；恢复连接后重试。"},
        {{"returned error: 429", "http 429", "rate limit exceeded", "too many requests"},
         "拉取失败 · 远程请求受限",
         "远程服务器暂时限制了请求次数。",
         "稍后重试；如果持续出现，请查看服务端的限流说明或联系仓库管理员。"},
        {{"returned error: 500", "returned error: 502", "returned error: 503", "returned error: 504", "http 500", "http 502", "http 503", "http 504", "service unavailable", "remote end hung up unexpectedly", "unexpected disconnect while reading sideband packet", "rpc failed", "remote rejected", "server rejected", "remote: error:"},
         "拉取失败 · 远程服务异常",
         "服务器拒绝了请求或传输在远程端中断。",
         "查看下方 Git 错误；确认服务端状态与仓库权限，待服务恢复后重试，持续失败时联系仓库管理员。"},
        {{},
         "拉取失败 · 查看 Git 错误",
         "Git 未提供可明确归类的失败原因。",
         "先运行 git status 检查仓库状态，再依据下方 Git 错误排查；如涉及团队仓库，请与仓库管理员确认远程设置。"},
    };
    // clang-format on
    return table;
}

const PullFailureCategory& pull_failure_category(std::string_view failure_text, bool rebase_in_progress) {
    const std::vector<PullFailureCategory>& table = pull_failure_categories();
    const std::string lower = ascii_lower(failure_text);
    // A rebase counts as underway when the caller says so or when the text uses rebase wording;
    // with either, the function returns by row 4 and the loop is never reached.
    const bool rebasing = rebase_in_progress || holds_any(lower, kRebaseMarkers);
    if (holds_any(lower, table[kAutostashRow].markers)) return table[kAutostashRow];
    // Before the conflicts: a rebase that could not sign a commit also says it
    // "could not apply" it, though nothing conflicts.
    if (holds_any(lower, kSigningMarkers)) return table[rebasing ? kRebaseSigningRow : kMergeSigningRow];
    if (holds_any(lower, kConflictMarkers)) return table[kConflictRow];
    if (rebasing) return table[kRebaseRow];
    // Covers rows 5 up to the second-to-last. The markerless last row is left to the return below,
    // and holds_any over an empty list is false anyway.
    for (size_t row = kRebaseRow + 1; row + 1 < table.size(); ++row) {
        if (row_applies(row, table[row], lower)) return table[row];
    }
    return table.back();
}

std::string redact_diagnostic_lines(std::string_view line) {
    const std::string lower = ascii_lower(line);
    size_t cut = std::string::npos;
    // npos is the largest size_t, so the min keeps the earliest position of any marker;
    // overlapping markers such as "token=" inside "access_token=" still cut at the earlier one.
    // The cut found in the lower-cased copy is applied to the original line, which relies on
    // lower-casing keeping the length. For "remote: Authorization: Basic x" the cut is 8, keeping
    // "remote: ".
    for (std::string_view marker : kSecretMarkers) cut = std::min(cut, lower.find(marker));
    if (cut == std::string::npos) return std::string(line);
    return fmt::format("{}{}", line.substr(0, cut), "[凭据已隐藏]");
}

std::string hide_remote_addresses(std::string_view text) {
    std::string out;
    size_t copied = 0;  // text before this is in `out`
    size_t search = 0;
    while (true) {
        const size_t sep = text.find("://", search);
        if (sep == std::string_view::npos) break;
        size_t start = sep;
        while (start > copied && is_scheme_char(text[start - 1])) --start;
        if (start == sep) {
            search = sep + 3;
            continue;
        }
        const size_t end = address_end(text, sep + 3);
        out.append(text.substr(copied, start - copied));
        out.append(kRemoteAddressHidden);
        copied = end;
        search = end;
    }
    out.append(text.substr(copied));
    return out;
}

std::string pull_failure_detail(std::string_view failure_text) {
    const std::string hidden = hide_remote_addresses(failure_text);
    std::vector<std::string> lines;
    for (std::string_view line : split_lines(hidden)) lines.push_back(redact_diagnostic_lines(line));
    const std::string joined = join(lines, "\n");
    const std::string_view detail = trim(joined);
    // An input that is empty or only whitespace gives the fixed no-detail text.
    return detail.empty() ? std::string(kNoGitDetail) : std::string(detail);
}

std::string classify_pull_failure(std::string_view failure_text, bool rebase_in_progress) {
    const PullFailureCategory& category = pull_failure_category(failure_text, rebase_in_progress);
    // The category is chosen from the raw text, and only the detail shown under it is redacted.
    // The layout is the prefix and title, a blank line, the cause and advice lines, another blank
    // line, then the detail under its heading.
    return fmt::format("{}{}\n\n{}", kPullDiagnosisPrefix, category.title,
                       fmt::format("原因：{}\n建议：{}\n\nGit 错误（已隐藏凭据）：\n{}", category.cause,
                                   category.advice, pull_failure_detail(failure_text)));
}

}  // namespace tovik
