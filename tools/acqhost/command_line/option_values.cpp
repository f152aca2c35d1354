#include "tools/acqhost/command_line/option_values.h"

#include <charconv>
#include <cmath>
#include <string>
#include <system_error>

#include "tools/acqhost/basics/text_escape.h"
#include "tools/acqhost/mqtt/mqtt_url.h"

namespace pesecom::acqhost {

namespace {}  // namespace

Outcome<uint32_t> ParseCount(std::string_view option, std::string_view text) {
    int64_t count = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, count);
    if (stop != end || (error != std::errc{} && error != std::errc::result_out_of_range)) {
        return Failure{std::string(option) + " needs a whole number of readings, not " +
                       Quoted(text)};
    }
    if (error == std::errc::result_out_of_range || count < 1 || count > UINT32_MAX) {
        return Failure{std::string(option) + " must be from 1 to " + std::to_string(UINT32_MAX) +
                       ", not " + Quoted(text)};
    }
    return static_cast<uint32_t>(count);
}

Outcome<std::chrono::microseconds> ParseSeconds(std::string_view option, std::string_view text,
                                                double longest, bool above_zero) {
    const std::string bounds = above_zero ? "more than 0 and at most " : "from 0 to ";
    const Failure out_of_range{std::string(option) + " must be " + bounds +
                               std::to_string(static_cast<int64_t>(longest)) + " seconds, not " +
                               Quoted(text)};
    if (text.starts_with("-")) {
        return out_of_range;
    }
    double seconds = 0.0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, seconds);
    // from_chars also takes "inf" and "nan"; a number of seconds starts with a digit or
    // its point.
    const bool numeric_start =
        !text.empty() && ((text.front() >= '0' && text.front() <= '9') || text.front() == '.');
    if (!numeric_start || stop != end ||
        (error != std::errc{} && error != std::errc::result_out_of_range)) {
        return Failure{std::string(option) + " needs a number of seconds, such as 1 or 0.5, not " +
                       Quoted(text)};
    }
    const std::chrono::microseconds value(std::llround(seconds * 1e6));
    if (error == std::errc::result_out_of_range || seconds > longest ||
        (above_zero && value.count() == 0)) {
        return out_of_range;
    }
    return value;
}

Outcome<std::string> ParseMqttUser(std::string_view option, std::string_view text) {
    if (text.empty() || !IsMqttText(text)) {
        return Failure{std::string(option) + " needs a user name in UTF-8, not " +
                       Quoted(EscapedText(text))};
    }
    return std::string(text);
}

Outcome<std::string> ParsePath(std::string_view option, std::string_view text) {
    if (text.empty()) {
        return Failure{std::string(option) + " needs a path, not an empty text"};
    }
    return std::string(text);
}

}  // namespace pesecom::acqhost
