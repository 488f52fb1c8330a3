#pragma once
// The identity files: decoding identities-v3.json / identities-v2.json and
// the older identities.json, the exact bytes of identities-v3.json, the
// conversions of the migration, and the store's load and write at a given
// path. The store functions the rest of the program calls are declared in
// identity_types.hpp.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "identity/identity_types.hpp"
#include "util/json.hpp"

namespace tovik {

// The root of identities-v3.json and identities-v2.json.
struct StoreFile {
    uint32_t version = 0;
    std::optional<std::string> active_id;
    std::vector<IdentityProfile> profiles;

    bool operator==(const StoreFile&) const = default;
};

// One record of identities.json.
struct LegacyProfile {
    std::string label;
    std::string name;
    std::string email;

    bool operator==(const LegacyProfile&) const = default;
};

inline constexpr uint32_t kIdentityStoreVersion = 3;
inline constexpr std::string_view kIdentityStoreFileName = "identities-v3.json";
inline constexpr std::string_view kIdentityStoreV2FileName = "identities-v2.json";
inline constexpr std::string_view kLegacyIdentityFileName = "identities.json";

inline constexpr std::string_view kIdentityStoreReadOnlyText =
    "身份配置处于只读保护状态，请先修复或备份损坏的身份文件后重启；原文件未覆盖";

// The reader's refusal is one message ending in " at line {} column {}".
Result<StoreFile> decode_store_file(std::string_view text);
Result<std::vector<LegacyProfile>> decode_legacy_profiles(std::string_view text);

// The "version" member, shared with the bindings file's writer.
void write_version_member(json::OrderedJson& writer, uint32_t version);
// One list of auth entries under `key`.
void write_auth_entry_list(json::OrderedJson& writer, std::string_view key, const std::vector<AuthEntry>& entries);
// The pretty-printed bytes of a store file (no final line feed).
Result<std::string> encode_store_file(const StoreFile& file);

// "legacy-" and the FNV-1a hash of "{label}\n{name}\n{email}\n{index}".
std::string legacy_profile_id(const LegacyProfile& record, size_t index);
// The profile that a record of identities.json at `index` becomes.
IdentityProfile convert_legacy_profile(const LegacyProfile& record, size_t index);
// Moves a version-2 profile's complete older pair into its entries.
void migrate_v2_profile(IdentityProfile& profile);

// Where a write of the store at `store_path` puts its bytes first:
// "json" replaced by "json.tmp.{process id}".
std::string identity_store_temp_path(std::string_view store_path);

// parse_store_file for the text already read from `path`.
IdentityResult<IdentityStore> parse_store_text(const std::string& path, std::string_view text,
                                               uint32_t expected_version);

// load_identity_store for the file at `path` (older files looked for beside it).
IdentityResult<IdentityStore> load_identity_store_at(const std::string& path);

// The file beside a store file (the identities' or the bindings') whose
// lock the edits of every instance take.
std::string store_lock_path(std::string_view store_path);

// Takes that lock, the folder made first, waiting a short while for
// another instance's edit to end: Io "另一个窗口正在保存此文件，请稍后重试"
// naming the store file when it does not.
Result<platform::FileLock, StoreError> lock_store_file(StoreError::Store store, const std::string& path);

}  // namespace tovik
