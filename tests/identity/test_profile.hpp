#pragma once
// An identity for tests of the logic around identities: label, commit name
// and e-mail filled in, so the store's checks accept it.

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "identity/identity_store.hpp"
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

// The identity "work", whose login "alice" covers `site`, written to the
// data folder's identity store as the credential helper reads it. Fills in
// the profiles and the store's path; any failure of the write is returned.
inline std::optional<StoreError> write_work_identity(const std::string& site, std::vector<IdentityProfile>& profiles,
                                                     std::string& store_path) {
    store_path = *identity_store_path();
    IdentityProfile work;
    work.id = "work";
    work.label = "工作";
    work.name = "Worker";
    work.email = "worker@example.com";
    work.auth_entries = {{site, "alice", false}};
    profiles = {work};
    IdentityStore store;
    store.path = store_path;
    store.profiles = profiles;
    store.writable = true;
    return write_identity_store(store);
}

}  // namespace tovik::test
