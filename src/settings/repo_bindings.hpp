#pragma once
// Repository-to-identity bindings: the records of repository-identities.json,
// the store and its error, the lookups and changes the app layer calls, and the
// re-verification of bound repositories.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "identity/identity_types.hpp"
#include "util/result.hpp"
#include "util/store_error.hpp"

namespace tovik {

struct Binding {
    std::string path;
    std::string identity_id;
    bool confirmed = false;
    bool is_public = false;
    std::vector<std::string> aliases;

    bool operator==(const Binding&) const = default;
    // Whether the binding counts for that identity: its own and confirmed.
    bool confirmed_for(std::string_view identity) const { return confirmed && identity_id == identity; }
};

struct BindingStore {
    std::string path;  // repository-identities.json
    std::vector<Binding> bindings;
    bool writable = true;
};

// The bindings store's errors name the bindings file.
inline constexpr StoreError::Store kBindingStore = StoreError::Store::Bindings;

// The loaded store and, after a failed load, the error's text (the store is
// then empty and not writable).
struct BindingStoreLoad {
    BindingStore store;
    std::optional<std::string> message;
};

// One answer of the batch re-verification: the repository and its public
// flag, or the failure text.
struct RecheckResult {
    std::string path;
    Result<bool> outcome = Failure{""};
};

// One recent repository as the last re-verification saw it.
struct ReverifyRepoRecord {
    std::string path;
    std::optional<std::string> identity_id;  // of its binding; none when unbound
    bool confirmed_to_active = false;

    bool operator==(const ReverifyRepoRecord&) const = default;
};

// What the cached check results were computed for: the active identity,
// its effective authentication entries and the recent repositories' bindings.
struct ReverifyContext {
    std::string identity_id;
    std::vector<AuthEntry> auth_entries;
    std::vector<ReverifyRepoRecord> repos;
};

// The whole bindings file as written: version and bindings in store order.
struct StoreFileBindings {
    uint32_t version = 2;
    std::vector<Binding> bindings;
};

// The path of repository-identities.json; none without a data folder.
std::optional<std::string> bindings_file_path();

// The exact bytes of the file (always version 2), and the strict reading of
// a file's text (the refusal is the JSON reader's text with its position).
Result<std::string> encode_bindings_file(const std::vector<Binding>& bindings);
Result<StoreFileBindings> decode_bindings_file(std::string_view text);

BindingStoreLoad load_binding_store();
// Writes the whole store over the file; a failure leaves the file as it was.
std::optional<StoreError> save_bindings(const BindingStore& store);

// Other instances of the program (a second window) write the same file. The
// changes below read it again under its lock and make their change on what
// it holds now, so the store also takes in what they saved meanwhile. A
// change to a binding that another instance changed or removed since this
// store read it is refused with Changed, and the store then shows the
// file's list.

// Removes every binding of the identity, also those another instance added
// meanwhile; writes nothing when the file has none.
std::optional<StoreError> unbind_identity(BindingStore& store, std::string_view identity_id);

// The path made absolute without touching the file system: "." dropped,
// ".." removing the last component built so far.
Result<std::string> normalize_repo_path(std::string_view path);
// The lexical text of a path into `out`, or the error.
std::optional<StoreError> lexical_path_text(std::string_view path, std::string& out);
// Whether two path texts name the same repository (the platform's case rule).
bool same_repo_path(std::string_view a, std::string_view b);

// The short label of a verification message.
std::string_view binding_status_label(std::string_view message);

std::optional<size_t> find_binding(const std::vector<Binding>& bindings, std::string_view folder);
bool is_bound_to_identity(const std::vector<Binding>& bindings, std::string_view folder, std::string_view identity_id);

// What the file system says about a listed folder: all a binding look-up
// and the recent list's labels read from it. Read once, it serves many
// look-ups.
struct FolderFacts {
    bool directory = false;
    bool repository = false;  // a directory with a .git entry
    Result<std::string> canonical = Failure{};
};
FolderFacts read_folder_facts(std::string_view folder);
std::optional<size_t> find_binding(const std::vector<Binding>& bindings, std::string_view folder,
                                   const FolderFacts& facts);
std::optional<StoreError> bind_repository(BindingStore& store, std::string_view folder, std::string_view identity_id,
                                          bool is_public);
std::optional<StoreError> unbind_repositories(BindingStore& store, std::string_view folder,
                                              const std::vector<std::string>& remaining_recent);

std::optional<std::string> reverify_lost_remote_message(std::string_view repo_path, std::string_view remote_url,
                                                        const std::vector<AuthEntry>& entries_at_start,
                                                        const IdentityProfile& current);
}  // namespace tovik
