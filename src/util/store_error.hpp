#pragma once
// The error of one of the program's own JSON stores: the identities and the
// repository bindings. Both fail the same ways; the text names the store.

#include <string>
#include <utility>

namespace tovik {

struct StoreError {
    enum class Store { Identities, Bindings };
    // Changed: another instance of the program saved the file since this one
    // read it, and the change would have undone that; its text is whole.
    enum class Kind { Io, Corrupt, Invalid, Credential, Unsupported, Changed };
    Store store = Store::Identities;
    Kind kind = Kind::Invalid;
    std::string path;    // Io and Corrupt
    std::string detail;  // the I/O error, the reason, or the text

    static StoreError io(Store store, std::string path, std::string error) {
        return {store, Kind::Io, std::move(path), std::move(error)};
    }
    static StoreError corrupt(Store store, std::string path, std::string reason) {
        return {store, Kind::Corrupt, std::move(path), std::move(reason)};
    }
    static StoreError invalid(Store store, std::string text) { return {store, Kind::Invalid, {}, std::move(text)}; }
    static StoreError credential(Store store, std::string text) {
        return {store, Kind::Credential, {}, std::move(text)};
    }
    static StoreError unsupported(Store store, std::string text) {
        return {store, Kind::Unsupported, {}, std::move(text)};
    }
    static StoreError changed(Store store, std::string text) { return {store, Kind::Changed, {}, std::move(text)}; }

    // The text shown to the user.
    std::string text() const;
};

}  // namespace tovik
