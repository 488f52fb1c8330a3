#pragma once
// A visitor made of lambdas, one per alternative of a variant.

namespace tovik {

template <class... Ts>
struct Overloaded : Ts... {
    using Ts::operator()...;
};
template <class... Ts>
Overloaded(Ts...) -> Overloaded<Ts...>;

}  // namespace tovik
