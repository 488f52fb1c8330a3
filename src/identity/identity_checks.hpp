#pragma once
// The checks of single identity values and of whole profiles. Every check
// is pure: it reads its arguments and gives the first failure it finds as an
// `Invalid` identity error, so a caller can check a candidate before it
// replaces anything.

#include <cstddef>
#include <optional>
#include <string_view>

#include "identity/identity_types.hpp"

namespace tovik {

inline constexpr size_t kIdentityIdMaxBytes = 128;
inline constexpr size_t kIdentityFieldMaxBytes = 512;
inline constexpr size_t kTokenMaxBytes = 2560;

inline constexpr std::string_view kBadIdentityIdText = "身份 ID 格式无效";
inline constexpr std::string_view kBadTokenText = "令牌不能为空、不能包含控制字符且不能超过 2560 字节";

// U+0000 to U+001F and U+007F to U+009F.
bool is_identity_control_character(char32_t cp);

// Whether any character of the text is a control character.
bool contains_control_character(std::string_view text);

// 1 to 128 bytes, each an ASCII letter, a digit, "_" or "-".
bool is_valid_identity_id(std::string_view id);

// At most 512 bytes (before trimming), not empty after trimming, no control
// character anywhere. Fails with "{label}不能为空且不能包含控制字符". The value
// is not changed: surrounding spaces pass and stay.
std::optional<StoreError> validate_identity_field(std::string_view label, std::string_view value);

// 1 to 2560 bytes and no control character; spaces count and are kept.
std::optional<StoreError> check_token_text(std::string_view token);

// The id, the three texts, the older single address pair, the effective
// entries (no two for the same normalised host and path) and the pending
// deletions (no two for the same host, path and trimmed login name).
std::optional<StoreError> validate_identity_profile(const IdentityProfile& profile);

}  // namespace tovik
