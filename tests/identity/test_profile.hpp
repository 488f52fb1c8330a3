#pragma once
// An identity for tests of the logic around identities: label, commit name
// and e-mail filled in, so the store's checks accept it.

#include <string>
#include <utility>
#include <vector>

#include "identity/identity_types.hpp"

namespace tovik::test {

inline IdentityProfile profile(std::string id, std::vector<AuthEntry> entries, std::string name = "Ann") {
    IdentityProfile p;
    p.id = std::move(id);
    p.label = "label-" + p.id;
    p.name = std::move(name);
    p.email = "ann@example.com";
    p.auth_entries = std::move(entries);
    return p;
}

}  // namespace tovik::test
