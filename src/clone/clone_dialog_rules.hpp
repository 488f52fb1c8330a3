#pragma once
// What the clone dialog shows, worked out without the toolkit: the line that
// says whether the chosen identity's HTTPS authentication covers the
// address, the folder the clone will create, and the combo texts.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "identity/identity_types.hpp"

namespace tovik {

struct ReachabilityLine {
    std::string text;
    bool covered = false;  // green; otherwise grey
};

// The line for the address as typed (trimmed here) and the identity the
// dialog stands for. It only describes; nothing is asked of the network.
ReachabilityLine clone_reachability_line(std::string_view url_input, const std::optional<IdentityProfile>& identity);

// The folder the clone would create, for the fields as typed; none when the
// folder is blank or the address yields no name.
std::optional<std::string> clone_preview_target(std::string_view url_input, std::string_view folder_input,
                                                const std::optional<std::string>& branch);

// The identity combo's own text: the one-off choice, or the active identity
// that is followed.
std::string clone_identity_combo_text(const std::optional<std::string>& choice,
                                      const std::vector<IdentityProfile>& rows, const IdentityStore& store);

// The identity a choice stands for, from the store: the chosen profile, or
// the active one when the choice follows it; none when it is missing.
std::optional<IdentityProfile> clone_choice_identity(const std::optional<std::string>& choice,
                                                     const IdentityStore& store);

// The branch combo's own text and the text of one of its entries.
std::string clone_branch_combo_text(const std::optional<std::string>& choice,
                                    const std::optional<std::string>& default_branch);
std::string clone_branch_entry_text(const std::string& name, const std::optional<std::string>& default_branch);

// The greyed row of a branch whose name is not UTF-8 (`shown` as decoded,
// with replacement characters): listed, so that none of the server's
// branches vanishes, but not offered.
std::string clone_unusable_branch_text(const std::string& shown);

// The progress bar's text: the fraction as a whole percentage.
std::string clone_progress_percent_text(float fraction);

}  // namespace tovik
