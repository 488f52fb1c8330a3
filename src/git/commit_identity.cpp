#include "git/commit_identity.hpp"

#include <fmt/format.h>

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
constexpr std::string_view kChangedTemplate = "{0}“{1}”会被 Git 记录为“{2}”（{3}）。请改用 Git 能原样记录的{0}。";
constexpr std::string_view kEmptyNameTemplate =
    "{0}“{1}”只含 Git 会删去的字符，Git 将拒绝以此提交（{2}）。请改用 Git 能原样记录的{0}。";
constexpr std::string_view kEmptyEmailTemplate = "{0}“{1}”会被 Git 记录为空（{2}）。请改用 Git 能原样记录的{0}。";

std::optional<std::string> changed_text(std::string_view label, std::string_view value, bool is_name) {
    const std::string recorded = ident_as_git_records(value);
    if (recorded == value) return std::nullopt;
    if (recorded.empty()) {
        return fmt::format(fmt::runtime(is_name ? kEmptyNameTemplate : kEmptyEmailTemplate), label, value, kWhyText);
    }
    return fmt::format(fmt::runtime(kChangedTemplate), label, value, recorded, kWhyText);
}

}  // namespace

std::string ident_as_git_records(std::string_view text) {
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
