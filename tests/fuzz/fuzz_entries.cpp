#include "fuzz/fuzz_entries.hpp"

#include <algorithm>
#include <cstdint>

#include "git/commit_list.hpp"
#include "git/parsers.hpp"
#include "identity/identity_store.hpp"
#include "settings/recent_repos.hpp"
#include "settings/repo_bindings.hpp"
#include "util/json.hpp"
#include "worktree/diff_parse.hpp"
#include "worktree/hunk_patch.hpp"

namespace tovik::fuzz {

namespace {

// `status --porcelain=2 -z --branch`.
void status(std::string_view input) {
    const PorcelainStatus parsed = parse_porcelain_v2_status(input);
    (void)parsed;
}

// The history log (five NUL-ended fields a commit) through the builder, fed in
// two pieces at a point the input chooses, as pipes hand it over; the log
// of the push plan and the id-tab-parents-tab-subject list.
void commit_list(std::string_view input) {
    const size_t cut = input.empty() ? 0 : static_cast<uint8_t>(input.front()) * input.size() / 256;
    CommitListBuilder builder;
    builder.feed(input.substr(0, cut));
    builder.feed(input.substr(cut));
    const CommitList list = builder.finish();
    for (const CommitRef commit : list) {
        (void)commit.hash();
        (void)commit.parents();
        for (size_t k = 0; k < commit.parent_count(); ++k) (void)commit.parent_row(k);
        (void)commit.subject();
        (void)commit.author();
        (void)commit.date();
    }
    SplitCursor fields(input, '\0');
    while (next_commit_entry(fields)) {}
    LineCursor lines(input);
    while (parse_commit_list_lines(lines)) {}
}

// A diff as the diff view, the hunk states and the hunk rollback read it.
void diff(std::string_view input) {
    const ParsedDiff parsed = parse_diff(input);
    for (size_t i = 0; i < parsed.lines().size(); ++i) (void)parsed.lines()[i];
    const std::vector<HunkHeader> headers = hunk_headers_of(input);
    (void)place_hunks(input, headers);
    (void)count_hunk_headers(input);
    for (size_t index : {size_t{0}, size_t{1}}) {
        if (Result<HunkPatch> cut = extract_hunk_patch(input, index)) (void)place_hunks(cut->patch, headers);
    }
}

void json_text(std::string_view input) {
    if (Result<json::Document> document = json::parse(input)) (void)json::describe_unexpected(document->root());
}

// identities-v3.json and the older identities.json.
void identity(std::string_view input) {
    (void)decode_store_file(input);
    (void)decode_legacy_profiles(input);
}

// repository-identities.json and the recent list.
void bindings(std::string_view input) {
    (void)decode_bindings_file(input);
    (void)parse_recent_repositories(input);
}

}  // namespace

const std::vector<Entry>& entries() {
    static const std::vector<Entry> all = {
        {"status", status},  {"commit_list", commit_list}, {"diff", diff},
        {"json", json_text}, {"identity", identity},       {"bindings", bindings},
    };
    return all;
}

const Entry* find_entry(std::string_view name) {
    const std::vector<Entry>& all = entries();
    const auto it = std::find_if(all.begin(), all.end(), [&](const Entry& e) { return e.name == name; });
    return it == all.end() ? nullptr : &*it;
}

}  // namespace tovik::fuzz
