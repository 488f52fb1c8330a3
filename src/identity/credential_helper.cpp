/*
 * Answers git's credential "get" request for one identity. run_credential_helper checks the
 * arguments, reads the request up to its byte limit, loads the identity store and passes the text
 * to answer_credential_request. That function parses the key=value lines, rebuilds an HTTPS
 * address from host and path, picks the identity's covering entry, reads its token from the vault
 * and formats the answer. The token and the answer text are wiped once they have been copied or
 * written.
 */
#include "identity/credential_helper.hpp"

#include <cstdio>
#include <map>

#include <fmt/format.h>

#include "identity/auth_urls.hpp"
#include "identity/identity_checks.hpp"
#include "platform/standard_streams.hpp"
#include "platform/vault.hpp"
#include "util/text.hpp"

namespace tovik {

namespace {

// The four keys the answer depends on; later lines replace earlier ones.
struct CredentialRequest {
    std::optional<std::string> protocol;
    std::optional<std::string> host;
    std::optional<std::string> path;
    std::optional<std::string> username;
};

// Splits at "\n" and drops a "\r" only when it stands before one. The first empty line ends the
// request. Lines without "=" are skipped, and a value keeps any later "=": "host=a=b" gives host
// "a=b". A repeated key keeps its last value.
CredentialRequest parse_request(std::string_view text) {
    std::map<std::string_view, std::string_view> fields;
    size_t pos = 0;
    while (pos < text.size()) {
        const size_t end = text.find('\n', pos);
        std::string_view line = text.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos);
        if (end != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.empty()) break;
        const size_t eq = line.find('=');
        if (eq != std::string_view::npos) fields[line.substr(0, eq)] = line.substr(eq + 1);
        if (end == std::string_view::npos) break;
        pos = end + 1;
    }

    CredentialRequest request;
    auto field = [&](std::string_view key) -> std::optional<std::string_view> {
        auto it = fields.find(key);
        if (it == fields.end()) return std::nullopt;
        return it->second;
    };
    // Only protocol is lower-cased. Protocol and host are trimmed; path and username are kept
    // exactly as sent.
    if (auto v = field("protocol")) request.protocol = ascii_lower(trim(*v));
    if (auto v = field("host")) request.host = std::string(trim(*v));
    if (auto v = field("path")) request.path = std::string(*v);
    if (auto v = field("username")) request.username = std::string(*v);
    return request;
}

// Reads 4096-byte chunks until `limit` bytes or a short read. A short read with an error gives
// none; end of input gives the bytes so far. Input beyond the limit is cut off, not refused.
std::optional<std::string> read_standard_input(size_t limit) {
    platform::set_binary_mode(stdin);
    std::string data;
    char buffer[4096];
    while (data.size() < limit) {
        const size_t want = std::min(sizeof buffer, limit - data.size());
        const size_t got = std::fread(buffer, 1, want, stdin);
        data.append(buffer, got);
        if (got < want) {
            if (std::ferror(stdin)) return std::nullopt;
            break;
        }
    }
    return data;
}

bool write_standard_output(std::string_view text) {
    platform::set_binary_mode(stdout);
    const bool written = std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
    // The flush runs even after a short write, and both must succeed.
    const bool flushed = std::fflush(stdout) == 0;
    return written && flushed;
}

}  // namespace

IdentityResult<std::optional<std::string>> answer_credential_request(const std::vector<IdentityProfile>& profiles,
                                                                     std::string_view identity_id,
                                                                     std::string_view request_text,
                                                                     TokenVault& vault) {
    using Answer = std::optional<std::string>;
    const IdentityProfile* profile = nullptr;
    for (const IdentityProfile& p : profiles) {
        if (p.id == identity_id) {
            profile = &p;
            break;
        }
    }
    if (!profile) return StoreError::invalid(kIdentityStore, "身份不存在");

    // A missing protocol or host is an error, not an empty answer.
    const CredentialRequest request = parse_request(request_text);
    if (!request.protocol) return StoreError::invalid(kIdentityStore, "Git 凭据请求缺少协议");
    if (!request.host) return StoreError::invalid(kIdentityStore, "Git 凭据请求缺少主机");
    // The token is only ever sent over HTTPS.
    if (*request.protocol != "https") return Answer();

    IdentityResult<std::string> host = normalize_auth_host(*request.host);
    if (!host) return host.take_failure();
    std::string url = "https://" + *host;
    if (request.path) {
        std::string_view path = *request.path;
        while (!path.empty() && path.front() == '/') path.remove_prefix(1);
        url += "/";
        url += path;
    }

    IdentityResult<std::optional<AuthEntry>> best = best_auth_entry(*profile, url);
    if (!best) return best.take_failure();
    const std::optional<AuthEntry>& entry = *best;
    if (!entry) return Answer();

    // Without a path git asks for the whole site; a token scoped to one
    // repository must not be handed out for it.
    if (!request.path) {
        IdentityResult<std::string> entry_path = auth_url_path(entry->url);
        if (!entry_path) return entry_path.take_failure();
        if (!entry_path->empty()) return Answer();
    }
    // The stored entry is checked again here; a failing entry makes the helper fail instead of
    // answering.
    IdentityResult<CredentialKey> key = validate_auth_entry(profile->id, entry->url, entry->username);
    if (!key) return key.take_failure();
    // The login name in use is the trimmed one, here as in the answer and
    // in the authenticated runs.
    if (request.username && *request.username != key->username) return Answer();
    IdentityResult<Answer> token = read_entry_token(*key, entry->legacy_vault_key, vault);
    if (!token) return token.take_failure();
    Answer& found = *token;
    // An entry without a saved token answers nothing.
    if (!found) return Answer();
    // Also keeps a line break in a stored token from adding lines to the answer.
    if (std::optional<StoreError> bad = check_token_text(*found)) {
        platform::wipe_secret(*found);
        return *bad;
    }
    // The copy in the answer is wiped by run_credential_helper after writing.
    Answer answer = fmt::format("username={}\npassword={}\n\n", key->username, *found);
    platform::wipe_secret(*found);
    return answer;
}

Status run_credential_helper(const std::vector<std::string>& args, const CredentialHelperIo& io, TokenVault& vault) {
    // Expects exactly five arguments, for example {program, "credential-helper", "--identity",
    // "work", "get"}. args[1] is not checked here.
    if (args.size() != 5 || args[2] != "--identity") return Failure{"无效凭据助手参数"};
    // Other operations (store, erase) are acknowledged without touching anything.
    if (args[4] != "get") return ok_status();

    std::optional<std::string> request = io.read_input(kCredentialRequestMaxBytes);
    // Input that is not valid UTF-8 is refused.
    if (!request || !is_valid_utf8(*request)) return Failure{"无法读取凭据请求"};

    IdentityResult<IdentityStore> store = load_identity_store();
    if (!store) return Failure{"无法读取身份配置"};

    IdentityResult<std::optional<std::string>> answer =
        answer_credential_request(store->profiles, args[3], *request, vault);
    // Every failure becomes one fixed text; its cause is not passed on.
    if (!answer) return Failure{"无法读取匹配凭据"};
    std::optional<std::string>& text = *answer;
    // Nothing to answer still counts as success, with nothing written.
    if (!text) return ok_status();
    const bool written = io.write_output(*text);
    platform::wipe_secret(*text);
    if (!written) return Failure{"无法提供凭据"};
    return ok_status();
}

Status credential_helper_main(const std::vector<std::string>& args) {
    const CredentialHelperIo io{read_standard_input, write_standard_output};
    return run_credential_helper(args, io, system_token_vault());
}

}  // namespace tovik
