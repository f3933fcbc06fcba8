#pragma once

#include <string>
#include <utility>
#include <variant>

namespace tavrino {

// A failure as the user reads it: the number behind it and the message for the error box
// (without the closing full stop, which the box adds).
struct Failure {
    int code = 0;
    std::string message;
};

struct Done {};

// The value of an operation that can fail. Logic returns these; only the windows show them.
template <class T> class [[nodiscard]] Result {
public:
    Result(T value) : state_(std::move(value)) {}
    Result(Failure failure) : state_(std::move(failure)) {}

    bool ok() const { return std::holds_alternative<T>(state_); }
    explicit operator bool() const { return ok(); }

    T& value() { return std::get<T>(state_); }
    const T& value() const { return std::get<T>(state_); }
    const Failure& failure() const { return std::get<Failure>(state_); }

private:
    std::variant<T, Failure> state_;
};

} // namespace tavrino
