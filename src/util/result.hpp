#pragma once
// A value or a failure. Operations in this program report failures as
// values, never as exceptions: by default a Chinese sentence meant for the
// user, or a record such as a store's error that a caller still inspects.

#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace tovik {

// Tag used to build a failed Result with a text: `return Failure{"..."};`
struct Failure {
    std::string message;
};

template <typename T, typename E = std::string>
class Result;

namespace result_detail {
template <typename U>
inline constexpr bool is_result = false;
template <typename T, typename E>
inline constexpr bool is_result<Result<T, E>> = true;
}  // namespace result_detail

template <typename T, typename E>
class Result {
    // A text error is built through Failure, so that Result<std::string>
    // can tell a value from a failure; any other error type stands for
    // itself and converts straight to a failed Result.
    static constexpr bool kTextError = std::is_same_v<E, std::string>;
    static_assert(kTextError || !std::is_same_v<T, E>, "a value and an error of one type cannot be told apart");

public:
    // What take_failure() gives: it converts to a failed Result<U, E> of any U.
    using FailureType = std::conditional_t<kTextError, Failure, E>;

    Result(T value) : data_(std::in_place_index<0>, std::move(value)) {}
    // Anything that converts to the value, as `return std::nullopt;` does.
    template <typename U>
        requires(!std::is_same_v<std::remove_cvref_t<U>, T> && !std::is_same_v<std::remove_cvref_t<U>, E> &&
                 !std::is_same_v<std::remove_cvref_t<U>, Failure> && !result_detail::is_result<std::remove_cvref_t<U>> &&
                 std::is_convertible_v<U &&, T>)
    Result(U&& value) : data_(std::in_place_index<0>, std::forward<U>(value)) {}
    Result(Failure failure)
        requires kTextError
        : data_(std::in_place_index<1>, std::move(failure.message)) {}
    Result(E error)
        requires(!kTextError)
        : data_(std::in_place_index<1>, std::move(error)) {}

    bool ok() const { return data_.index() == 0; }
    explicit operator bool() const { return ok(); }

    T& value() & { return std::get<0>(data_); }
    const T& value() const& { return std::get<0>(data_); }
    T&& value() && { return std::get<0>(std::move(data_)); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }

    const E& error() const { return std::get<1>(data_); }
    E&& take_error() { return std::get<1>(std::move(data_)); }

    // Hands the failure on to the caller, whatever value type it returns:
    // `if (!files) return files.take_failure();`
    FailureType take_failure() {
        if constexpr (kTextError) {
            return Failure{take_error()};
        } else {
            return take_error();
        }
    }

private:
    std::variant<T, E> data_;
};

// For operations that succeed without a value.
struct Unit {};
using Status = Result<Unit>;
inline Status ok_status() { return Status(Unit{}); }

}  // namespace tovik
