// What acqhost's parts return when they can fail: a value or the reason there is none
// (Outcome<T>), or done or the reason it is not (Outcome<>), so that every failure
// reaches the user with its reason. No exception leaves a part: what the standard
// library or CLI11 throws is caught where it is called and becomes a Failure.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace pesecom::acqhost {

// A reason is worded as what follows "acqhost: " on standard error: in lower case,
// without a full stop, what could not be done, then, after ": ", why ("cannot write the
// CSV file mass.csv: No space left on device"). A part that knows only the why gives it
// alone, and its caller words the rest.
struct Failure {
    std::string reason;
};

// `what` could not be done for the system's reason `error`, an errno: "cannot make an
// eventfd for MQTT: Too many open files".
Failure SystemFailure(std::string_view what, int error);

template <typename T = void>
class [[nodiscard]] Outcome {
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

// Done, or the reason it could not be: `return {};` once done.
template <>
class [[nodiscard]] Outcome<void> {
  public:
    Outcome() = default;
    Outcome(Failure failure) : failed_(true), reason_(std::move(failure.reason)) {}

    [[nodiscard]] bool Ok() const { return !failed_; }
    // Empty when done.
    [[nodiscard]] const std::string& Reason() const { return reason_; }

  private:
    bool failed_ = false;
    std::string reason_;
};

}  // namespace pesecom::acqhost
