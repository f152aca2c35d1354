// A value, or the reason there is none: what acqhost's parsers and look-ups return, so
// that every failure reaches the user with its reason.
#pragma once

#include <optional>
#include <string>
#include <utility>

namespace pesecom::acqhost {

struct Failure {
    std::string reason;
};

template <typename T>
class Outcome {
  public:
    // Implicit both ways, so that a function returns either a value or a Failure.
    Outcome(T value) : value_(std::move(value)) {}
    Outcome(Failure failure) : reason_(std::move(failure.reason)) {}

    [[nodiscard]] bool Ok() const { return value_.has_value(); }
    [[nodiscard]] const T& operator*() const { return *value_; }
    [[nodiscard]] T& operator*() { return *value_; }
    [[nodiscard]] const T* operator->() const { return &*value_; }
    // Empty when there is a value.
    [[nodiscard]] const std::string& Reason() const { return reason_; }

  private:
    std::optional<T> value_;
    std::string reason_;
};

}  // namespace pesecom::acqhost
