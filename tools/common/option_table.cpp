/*
 * Keeps one description of the options for both the manual and the parsing done by CLI11. Group
 * opens a group, Value, Switch and Unbound describe options in the latest one, and Bind ties a
 * described option to a command with the callback that takes it. Parse checks the arguments and
 * lets CLI11 collect the values without running those callbacks; TakeInOrder runs them, so it
 * belongs after a Parse that returned no failure.
 */
#include "tools/common/option_table.h"

#include <algorithm>
#include <utility>

namespace pesecom {

void OptionTable::Bind(std::size_t group, std::size_t index, CLI::App& command, TakeValue take) {
    // at() throws for a position that was never described. An option may be bound to several
    // commands, each of which is recorded for Synopsis.
    Described& described = groups_.at(group).options.at(index);
    AddValue(command, described.names.front(), std::move(take));
    described.commands.push_back(&command);
}

void OptionTable::Bind(std::size_t group, std::size_t index, CLI::App& command,
                       std::function<void()> set) {
    Described& described = groups_.at(group).options.at(index);
    AddSwitch(command, described.names.front(), std::move(set));
    described.commands.push_back(&command);
}

void OptionTable::Group(std::string title, std::vector<std::string> paragraphs,
                        std::vector<std::string> closing) {
    groups_.push_back({std::move(title), std::move(paragraphs), {}, std::move(closing)});
}

OptionTable::Described& OptionTable::Describe(std::vector<std::string> names,
                                              std::string value_name, std::string text) {
    // Adds to the latest group, so there must be one. The command list starts empty and is filled
    // by Bind.
    return groups_.back().options.emplace_back(
        Described{std::move(names), std::move(value_name), std::move(text), {}});
}

OptionTable::ValueOption OptionTable::Value(std::string name, std::string value_name,
                                            std::string text) {
    Describe({std::move(name)}, std::move(value_name), std::move(text));
    // The handle holds positions instead of a reference to the option; they stay right because
    // groups and options are only added at the end.
    return {*this, groups_.size() - 1, groups_.back().options.size() - 1};
}

OptionTable::SwitchOption OptionTable::Switch(std::string name, std::string text) {
    Describe({std::move(name)}, "", std::move(text));
    return {*this, groups_.size() - 1, groups_.back().options.size() - 1};
}

// Returns no handle to bind with, so the option shows in Parts but not in Synopsis, and no
// callback belongs to it.
void OptionTable::Unbound(std::vector<std::string> names, std::string text) {
    Describe(std::move(names), "", std::move(text));
}

// Bound without a description, so neither Parts nor Synopsis shows it; TakeInOrder takes its value
// as it does an option's.
void OptionTable::Positional(CLI::App& command, const std::string& name, TakeValue take) {
    AddValue(command, name, std::move(take));
}

std::string OptionTable::Described::Term() const {
    std::string term;
    for (const std::string& name : names) {
        // The names "-h" and "--help" give "-h, --help"; the name "--csv" with the value name
        // "FILE" gives "--csv FILE".
        term += (term.empty() ? "" : ", ") + name;
    }
    return value_name.empty() ? term : term + " " + value_name;
}

std::vector<Part> OptionTable::Parts() const {
    std::vector<Part> parts;
    for (const DescribedGroup& group : groups_) {
        // A group with neither title nor options yields no part, so its paragraphs do not appear
        // either.
        if (group.title.empty() && group.options.empty()) {
            continue;
        }
        Part& part = parts.emplace_back(Part{group.title, group.paragraphs, {}, group.closing});
        for (const Described& option : group.options) {
            part.entries.push_back({option.Term(), option.text});
        }
    }
    return parts;
}

std::string OptionTable::Synopsis(const CLI::App& command) const {
    std::string synopsis;
    for (const DescribedGroup& group : groups_) {
        for (const Described& option : group.options) {
            // Commands are compared by address, so this must be the same object that was given to
            // Bind.
            if (std::find(option.commands.begin(), option.commands.end(), &command) !=
                option.commands.end()) {
                synopsis += (synopsis.empty() ? "[" : " [") + option.Term() + "]";
            }
        }
    }
    return synopsis;
}

void OptionTable::AddValue(CLI::App& command, const std::string& name, TakeValue take) {
    Binding& binding = bindings_.emplace_back();
    binding.command = &command;
    binding.name = name;
    binding.takes_value = true;
    binding.take = std::move(take);
    // CLI11 keeps a reference to binding.values and writes there while parsing, so the binding
    // must not move after this. Each occurrence takes one argument, and TakeAll keeps the repeated
    // ones, which leaves it to TakeInOrder to refuse them in its own words.
    binding.option = command.add_option(name, binding.values)
                         ->expected(1)
                         ->allow_extra_args(false)
                         ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
}

void OptionTable::AddSwitch(CLI::App& command, const std::string& name, std::function<void()> set) {
    Binding& binding = bindings_.emplace_back();
    binding.command = &command;
    binding.name = name;
    // Gives a switch the same shape as a value option, so that TakeInOrder can call both alike;
    // the argument is ignored and the result is never a failure.
    binding.take = [set = std::move(set)](std::string_view) -> std::optional<std::string> {
        set();
        return std::nullopt;
    };
    binding.option = command.add_flag(name, binding.times);
}

const OptionTable::Binding* OptionTable::Find(const CLI::App& command,
                                              std::string_view name) const {
    const auto found = std::find_if(bindings_.begin(), bindings_.end(), [&](const Binding& b) {
        return b.command == &command && b.name == name;
    });
    return found != bindings_.end() ? &*found : nullptr;
}

// What CLI11 would word in its own way, said in the program's: a value after '=' on a
// switch, an option left without its value at the end. An empty value after '=' stays
// empty, where CLI11 would take the next argument in its place.
std::optional<std::string> OptionTable::PrepareValues(std::vector<std::string>& tokens,
                                                      const CLI::App& command,
                                                      std::size_t first) const {
    for (std::size_t i = first; i < tokens.size(); ++i) {
        const std::size_t equals = tokens[i].find('=');
        const std::string name = tokens[i].substr(0, equals);
        // Tokens that are no long option of this command are passed over, which leaves unknown
        // ones for CLI11 to report.
        const Binding* binding = tokens[i].starts_with("--") ? Find(command, name) : nullptr;
        if (binding == nullptr) {
            continue;
        }
        if (equals != std::string::npos) {
            if (!binding->takes_value) {
                return name + " takes no value";
            }
            // "--mass=" becomes the two tokens "--mass" and "". The extra step moves past the
            // inserted one, and binding stays valid because it does not point into tokens.
            if (equals + 1 == tokens[i].size()) {
                tokens[i] = name;
                tokens.insert(tokens.begin() + static_cast<std::ptrdiff_t>(i) + 1, "");
                ++i;
            }
        } else if (binding->takes_value) {
            if (i + 1 == tokens.size()) {
                return name + " needs a value";
            }
            // Skips the value, so one that itself starts with "--" is not looked up as an option
            // here.
            ++i;
        }
    }
    return std::nullopt;
}

std::optional<std::string> OptionTable::Parse(CLI::App& app, const CLI::App& command,
                                              std::span<const std::string_view> arguments,
                                              std::size_t first) const {
    // A copy, because PrepareValues may add tokens and CLI11 uses up the list it is given. The
    // check has to come before the reversal, as it expects each value after its option.
    std::vector<std::string> tokens(arguments.begin(), arguments.end());
    if (std::optional<std::string> failure = PrepareValues(tokens, command, first)) {
        return failure;
    }
    // CLI11 takes its arguments last first.
    std::reverse(tokens.begin(), tokens.end());
    try {
        app.parse(tokens);
    } catch (const CLI::ParseError& error) {
        return error.what();
    }
    return std::nullopt;
}

std::optional<std::string> OptionTable::TakeInOrder(const CLI::App& command) const {
    std::vector<const CLI::Option*> taken;
    for (const CLI::Option* option : command.parse_order()) {
        // parse_order names an option once for each time it was given; the list of those taken
        // keeps its callback to one run, at its first place.
        if (std::find(taken.begin(), taken.end(), option) != taken.end()) {
            continue;
        }
        taken.push_back(option);
        const auto binding =
            std::find_if(bindings_.begin(), bindings_.end(),
                         [option](const Binding& b) { return b.option == option; });
        if (binding == bindings_.end()) {
            // Not one of the table's: an option added to the app elsewhere is its own.
            continue;
        }
        if (binding->TimesGiven() > 1) {
            return binding->name + " is given more than once";
        }
        // An option found here was given, and a value option then holds at least one value, so
        // front() is valid. A switch gets an empty view.
        const std::string_view value =
            binding->takes_value ? std::string_view(binding->values.front()) : std::string_view();
        // The first failure ends the loop, but what earlier callbacks have set stays set.
        if (std::optional<std::string> failure = binding->take(value)) {
            return failure;
        }
    }
    return std::nullopt;
}

// Also false for a name that is not bound to this command. The name has to be spelled as it was
// bound, dashes included.
bool OptionTable::Given(const CLI::App& command, std::string_view name) const {
    const Binding* binding = Find(command, name);
    return binding != nullptr && binding->TimesGiven() > 0;
}

}  // namespace pesecom
