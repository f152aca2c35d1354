// A program's options read through CLI11, their values read by the program. CLI11
// matches the names and splits "--name=value"; the program reads each value itself, so
// that every failure names the option, what it accepts and the text given. A value
// follows as the next argument or after '=', and each option may be given once.
#pragma once

#include <CLI/CLI.hpp>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace pesecom {

// Takes one option's value: nullopt once taken, else why it was refused.
using TakeValue = std::function<std::optional<std::string>(std::string_view value)>;

class OptionTable {
  public:
    // An option of `command` that takes a value.
    void AddValue(CLI::App& command, const std::string& name, TakeValue take);
    // A switch of `command`, which takes no value.
    void AddSwitch(CLI::App& command, const std::string& name, std::function<void()> set);

    // Parses `arguments` with `app`; the options from `first` on are those of `command`
    // (`app` itself, or the subcommand found there). Refuses an option's missing or
    // unwanted value in the program's words; what neither matches stays in the apps'
    // remaining(), for the program to name.
    std::optional<std::string> Parse(CLI::App& app, const CLI::App& command,
                                     std::span<const std::string_view> arguments,
                                     std::size_t first) const;

    // Takes the values of `command`'s options in the order they were given, so that the
    // first option at fault is the one named. Refuses an option given more than once.
    [[nodiscard]] std::optional<std::string> TakeInOrder(const CLI::App& command) const;

    // Whether `command`'s option `name` was given.
    [[nodiscard]] bool Given(const CLI::App& command, std::string_view name) const;

  private:
    struct Binding {
        const CLI::App* command = nullptr;
        std::string name;
        const CLI::Option* option = nullptr;
        bool takes_value = false;
        std::vector<std::string> values;  // each value given, in order
        int64_t times = 0;                // how often a switch was given
        TakeValue take;

        [[nodiscard]] std::size_t TimesGiven() const {
            return takes_value ? values.size() : static_cast<std::size_t>(times);
        }
    };

    [[nodiscard]] const Binding* Find(const CLI::App& command, std::string_view name) const;
    std::optional<std::string> PrepareValues(std::vector<std::string>& tokens,
                                             const CLI::App& command, std::size_t first) const;

    std::deque<Binding> bindings_;  // a deque keeps each binding where CLI11 was told it is
};

}  // namespace pesecom
