#pragma once
// One visitor out of several lambdas, for std::visit over a variant:
// std::visit(visit::Overloaded{[](const A&) {...}, [](const B&) {...}}, value).

namespace kelvaran::visit {

template <class... F>
struct Overloaded : F... {
    using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

}  // namespace kelvaran::visit
