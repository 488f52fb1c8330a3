#pragma once
// A value or a user-facing failure text. Operations in this program report
// failures as Chinese sentences meant for the user, never as exceptions.

#include <string>
#include <utility>
#include <variant>

namespace tovik {

// Tag used to build a failed Result: `return Failure{"..."};`
struct Failure {
    std::string message;
};

template <typename T>
class Result {
public:
    Result(T value) : data_(std::in_place_index<0>, std::move(value)) {}
    Result(Failure failure) : data_(std::in_place_index<1>, std::move(failure.message)) {}

    bool ok() const { return data_.index() == 0; }
    explicit operator bool() const { return ok(); }

    T& value() & { return std::get<0>(data_); }
    const T& value() const& { return std::get<0>(data_); }
    T&& value() && { return std::get<0>(std::move(data_)); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }

    const std::string& error() const { return std::get<1>(data_); }
    std::string&& take_error() { return std::get<1>(std::move(data_)); }

private:
    std::variant<T, std::string> data_;
};

// For operations that succeed without a value.
struct Unit {};
using Status = Result<Unit>;
inline Status ok_status() { return Status(Unit{}); }

}  // namespace tovik
