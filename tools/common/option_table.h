// A program's options read through CLI11, their values read by the program. CLI11
// matches the names and splits "--name=value"; the program reads each value itself, so
// that every failure names the option, what it accepts and the text given. A value
// follows as the next argument or after '=', and each option may be given once.
//
// Each option is described where it is bound: its name, its value's name and what it
// does, in the groups the help and the manual list the options in.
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
#include <utility>
#include <vector>

#include "tools/common/manual.h"

namespace pesecom {

// Takes one option's value: nullopt once taken, else why it was refused.
using TakeValue = std::function<std::optional<std::string>(std::string_view value)>;

class OptionTable {
  public:
    // An option described, which On() binds to each command that takes it (the app
    // itself, or one of its subcommands): `Take` reads its value (TakeValue), or sets a
    // switch (std::function<void()>).
    template <typename Take>
    class DescribedOption {
      public:
        DescribedOption& On(CLI::App& command, Take take) {
            table_->Bind(group_, index_, command, std::move(take));
            return *this;
        }

      private:
        friend class OptionTable;
        DescribedOption(OptionTable& table, std::size_t group, std::size_t index)
            : table_(&table), group_(group), index_(index) {}

        OptionTable* table_;
        std::size_t group_;
        std::size_t index_;
    };
    using ValueOption = DescribedOption<TakeValue>;
    using SwitchOption = DescribedOption<std::function<void()>>;

    // Starts a group of the options described after it, listed under `title` with
    // `paragraphs` before them and `closing` after; the options described before the
    // first group are listed under none.
    void Group(std::string title, std::vector<std::string> paragraphs = {},
               std::vector<std::string> closing = {});
    // "--count", "N", "take N readings".
    ValueOption Value(std::string name, std::string value_name, std::string text);
    SwitchOption Switch(std::string name, std::string text);
    // An option that the program looks for itself before parsing, such as --help:
    // described, bound to no command.
    void Unbound(std::vector<std::string> names, std::string text);
    // A positional argument of `command`, which the command's synopsis describes.
    void Positional(CLI::App& command, const std::string& name, TakeValue take);

    // The groups, each as one part of the OPTIONS section: "--count N" and its text.
    [[nodiscard]] std::vector<Part> Parts() const;
    // The options of `command` in the order described: "[--all] [--dev-root DIR]".
    [[nodiscard]] std::string Synopsis(const CLI::App& command) const;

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
    struct Described {
        std::vector<std::string> names;
        std::string value_name;  // empty for a switch
        std::string text;
        std::vector<const CLI::App*> commands;  // those that take it

        [[nodiscard]] std::string Term() const;
    };

    struct DescribedGroup {
        std::string title;
        std::vector<std::string> paragraphs;
        std::vector<Described> options;
        std::vector<std::string> closing;
    };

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

    void AddValue(CLI::App& command, const std::string& name, TakeValue take);
    void AddSwitch(CLI::App& command, const std::string& name, std::function<void()> set);
    void Bind(std::size_t group, std::size_t index, CLI::App& command, TakeValue take);
    void Bind(std::size_t group, std::size_t index, CLI::App& command, std::function<void()> set);
    Described& Describe(std::vector<std::string> names, std::string value_name, std::string text);

    [[nodiscard]] const Binding* Find(const CLI::App& command, std::string_view name) const;
    std::optional<std::string> PrepareValues(std::vector<std::string>& tokens,
                                             const CLI::App& command, std::size_t first) const;

    std::deque<Binding> bindings_;  // a deque keeps each binding where CLI11 was told it is
    // The first, untitled, until Group() is called.
    std::vector<DescribedGroup> groups_ = std::vector<DescribedGroup>(1);
};

}  // namespace pesecom
