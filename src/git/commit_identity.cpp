#include "git/commit_identity.hpp"

#include <fmt/format.h>

#include <cstdint>
#include <string>
#include <utility>

#include "util/store_error.hpp"

namespace tovik {

namespace {

// A byte git strips from both ends of a name or e-mail.
bool is_end_crud(unsigned char c) {
    return c <= ' ' || c == '.' || c == ',' || c == ':' || c == ';' || c == '<' || c == '>' || c == '"' || c == '\\' ||
           c == '\'';
}

constexpr std::string_view kWhyText =
    "Git 记录姓名和邮箱时会删去其中的 < 和 >，并去掉开头和结尾的空格以及 . , : ; \" ' \\ 字符";
constexpr std::string_view kReencodedWhyText =
    "Git 会把其中不是有效 UTF-8 的字节和 Unicode 非字符（U+FDD0 至 U+FDEF，以及 U+FFFE、U+FFFF 等）当作 Latin-1 "
    "重新编码";
constexpr std::string_view kChangedTemplate = "{0}“{1}”会被 Git 记录为“{2}”（{3}）。请改用 Git 能原样记录的{0}。";
constexpr std::string_view kEmptyNameTemplate =
    "{0}“{1}”只含 Git 会删去的字符，Git 将拒绝以此提交（{2}）。请改用 Git 能原样记录的{0}。";
constexpr std::string_view kEmptyEmailTemplate = "{0}“{1}”会被 Git 记录为空（{2}）。请改用 Git 能原样记录的{0}。";

// The bytes git keeps of `text` as a name or e-mail before it checks the
// commit's encoding.
std::string strip_as_git_does(std::string_view text) {
    size_t begin = 0;
    size_t end = text.size();
    while (begin < end && is_end_crud(static_cast<unsigned char>(text[begin]))) ++begin;
    while (end > begin && is_end_crud(static_cast<unsigned char>(text[end - 1]))) --end;
    std::string kept;
    kept.reserve(end - begin);
    for (const char c : text.substr(begin, end - begin)) {
        if (c != '<' && c != '>' && c != '\n') kept.push_back(c);
    }
    return kept;
}

// The length of the UTF-8 character git accepts at the start of `bytes`, or
// 0 when it takes the first byte for Latin-1: a malformed or overlong
// sequence, a surrogate, or a noncharacter (U+FDD0 to U+FDEF, and the last two
// code points of every plane).
size_t git_accepted_character(std::string_view bytes) {
    const auto lead = static_cast<unsigned char>(bytes[0]);
    if (lead < 0x80) return 1;
    size_t more = 0;
    if ((lead & 0xe0) == 0xc0) {
        more = 1;
    } else if ((lead & 0xf0) == 0xe0) {
        more = 2;
    } else if ((lead & 0xf8) == 0xf0) {
        more = 3;
    } else {
        return 0;  // a continuation byte, or a lead of five bytes or more
    }
    if (bytes.size() < more + 1) return 0;
    constexpr uint32_t kLeast[] = {0, 0x80, 0x800, 0x10000};
    constexpr uint32_t kMost[] = {0, 0x7ff, 0xffff, 0x10ffff};
    uint32_t code = lead & (0x3fU >> more);
    for (size_t i = 1; i <= more; ++i) {
        const auto next = static_cast<unsigned char>(bytes[i]);
        if ((next & 0xc0) != 0x80) return 0;
        code = (code << 6) | (next & 0x3fU);
    }
    if (code < kLeast[more] || code > kMost[more]) return 0;
    if ((code & 0x1ff800) == 0xd800) return 0;
    if ((code & 0xfffe) == 0xfffe) return 0;
    if (code >= 0xfdd0 && code <= 0xfdef) return 0;
    return more + 1;
}

// git writes a commit whose text it does not take for UTF-8 anyway, with
// every byte it rejects read as Latin-1 and written again as UTF-8; the
// bytes after a rejected one are looked at afresh.
std::string reencode_as_git_does(std::string_view text) {
    std::string written;
    written.reserve(text.size());
    size_t at = 0;
    while (at < text.size()) {
        const size_t length = git_accepted_character(text.substr(at));
        if (length > 0) {
            written.append(text.substr(at, length));
            at += length;
            continue;
        }
        const auto byte = static_cast<unsigned char>(text[at]);
        written.push_back(static_cast<char>(0xc0 | (byte >> 6)));
        written.push_back(static_cast<char>(0x80 | (byte & 0x3f)));
        ++at;
    }
    return written;
}

std::optional<std::string> changed_text(std::string_view label, std::string_view value, bool is_name) {
    const std::string kept = strip_as_git_does(value);
    const std::string recorded = reencode_as_git_does(kept);
    if (recorded == value) return std::nullopt;
    std::string why;
    if (kept != value) why = kWhyText;
    if (recorded != kept) why += fmt::format("{}{}", why.empty() ? "" : "；", kReencodedWhyText);
    if (recorded.empty()) {
        return fmt::format(fmt::runtime(is_name ? kEmptyNameTemplate : kEmptyEmailTemplate), label, value, why);
    }
    return fmt::format(fmt::runtime(kChangedTemplate), label, value, recorded, why);
}

}  // namespace

std::string ident_as_git_records(std::string_view text) { return reencode_as_git_does(strip_as_git_does(text)); }

std::optional<std::string> ident_recording_refusal(std::string_view name, std::string_view email) {
    std::optional<std::string> detail = changed_text("姓名", name, true);
    if (!detail) detail = changed_text("邮箱", email, false);
    if (!detail) return std::nullopt;
    return StoreError::invalid(StoreError::Store::Identities, std::move(*detail)).text();
}

Result<EnvPairs> new_commit_identity_env(std::string_view name, std::string_view email) {
    Result<EnvPairs> env = replay_identity_env(name, email);
    if (!env) return env;
    env->insert(env->begin(), {{"GIT_AUTHOR_NAME", std::string(name)}, {"GIT_AUTHOR_EMAIL", std::string(email)}});
    return env;
}

Result<EnvPairs> replay_identity_env(std::string_view name, std::string_view email) {
    if (std::optional<std::string> refused = ident_recording_refusal(name, email)) return Failure{std::move(*refused)};
    return EnvPairs{{"GIT_COMMITTER_NAME", std::string(name)}, {"GIT_COMMITTER_EMAIL", std::string(email)}};
}

}  // namespace tovik
