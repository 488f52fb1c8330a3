#pragma once
// Saving the identity form, step by step. Each step works on the identity
// store and the token vault alone, so a save can be followed through without
// the window; the editor runs them in the order the files rely on: identity
// file, token, activation, clean-up of old tokens. A failing step's text is
// what the user reads.

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "identity/identity_types.hpp"
#include "identity/token_vault.hpp"
#include "util/result.hpp"

namespace tovik {

// What the identity form holds when it is saved (its address inputs already
// committed into `entries`).
struct IdentityFormInputs {
    std::optional<std::string> editing_id;  // none for a new identity
    std::string label;
    std::string name;
    std::string email;
    std::vector<AuthEntry> entries;
    std::optional<size_t> selected_entry;
};

// Whether two copies of an identity differ in nothing the form shows: the
// label, the commit name and e-mail, and the authentication entries.
bool shows_same_identity(const IdentityProfile& a, const IdentityProfile& b);

// Before the save of an edited identity, under the file's lock: the store
// takes in what other instances saved, and the file's copy of the identity
// is what the save builds on. Changed when the file no longer lists it or its
// copy shows anything other than `loaded`, the identity as the form was
// filled from it: the form would undo what another window saved.
IdentityResult<IdentityProfile> stored_as_loaded(IdentityStore& store, const IdentityProfile& loaded);

// Whether the store's identity `id` lists `entry` (address and login name),
// that is, whether a token saved for it belongs to an entry of the file.
bool lists_auth_entry(const IdentityStore& store, std::string_view id, const AuthEntry& entry);

// The identity the form describes: the texts trimmed and checked (a name or
// e-mail that git would record otherwise is refused, showing what git would
// record), the edited identity's id (else a new one), the form's entries,
// and the tokens the save has to delete since `previous`, the edited
// identity as last saved.
Result<IdentityProfile> identity_from_form(const IdentityFormInputs& form, const IdentityProfile* previous,
                                           std::chrono::system_clock::time_point now);

// The token to write for `selected`: the typed one; else, while the entry
// has no token of its own, the previous token of the same address when only
// the login changed (same commit name and e-mail), or the one saved token
// that may serve (check_token_ambiguity). None: nothing to write.
Result<std::optional<std::string>> token_to_save(const std::vector<IdentityProfile>& profiles, TokenVault& vault,
                                                 const IdentityProfile& profile, const IdentityProfile* previous,
                                                 const std::optional<AuthEntry>& selected, const std::string& typed);

// Writes the token of `entry` for the saved `profile`. When the vault refuses
// it, the identity file goes back to how it was before the save (a new
// identity removed, an edited one written back as `previous`); the failure
// says whether that worked.
Status write_token_or_undo(IdentityStore& store, TokenVault& vault, const IdentityProfile& profile,
                           const IdentityProfile* previous, const AuthEntry& entry, const std::string& token);

// After a token saved for a site address: how many entries of single
// repositories on the site keep their own token ahead of it. None for a
// repository address, or when there are none.
std::optional<std::string> site_token_note(const std::vector<AuthEntry>& entries, std::string_view url);

// Deletes the tokens `profile` lists as pending, then the list itself from
// the identity file. The notice saying how far it got; none when nothing was
// pending.
std::optional<std::string> clean_up_pending_tokens(IdentityStore& store, TokenVault& vault,
                                                   const IdentityProfile& profile);

}  // namespace tovik
