#pragma once
// A token vault held in memory, for the logic around the system's store. It
// records what was asked of it and can be told to fail for chosen targets.

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "identity/token_vault.hpp"

namespace tovik::test {

class MemoryTokenVault final : public TokenVault {
public:
    struct Item {
        std::string user_name;
        std::string bytes;
    };

    std::map<std::string, Item> items;
    // Target -> the system error text every call on it fails with.
    std::map<std::string, std::string> failures;
    std::vector<std::string> reads;
    std::vector<std::string> removals;

    Result<std::optional<std::string>> read(const std::string& target) override {
        reads.push_back(target);
        if (auto it = failures.find(target); it != failures.end()) return Failure{it->second};
        auto it = items.find(target);
        if (it == items.end()) return std::optional<std::string>();
        return std::optional<std::string>(it->second.bytes);
    }
    Status write(const std::string& target, const std::string& user_name, std::string_view token) override {
        if (auto it = failures.find(target); it != failures.end()) return Failure{it->second};
        items[target] = Item{user_name, std::string(token)};
        return ok_status();
    }
    Status remove(const std::string& target) override {
        removals.push_back(target);
        if (auto it = failures.find(target); it != failures.end()) return Failure{it->second};
        items.erase(target);
        return ok_status();
    }

    void put(const std::string& target, const std::string& bytes, const std::string& user = "user") {
        items[target] = Item{user, bytes};
    }
    bool has(const std::string& target) const { return items.count(target) != 0; }
};

}  // namespace tovik::test
