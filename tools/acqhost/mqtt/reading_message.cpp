/*
 * Builds the JSON text of one reading by joining its fields in a fixed order. ReadingMessage sends
 * free text through JsonString, which escapes what JSON requires and uses IsMqttText to copy whole
 * UTF-8 characters, so the result is valid UTF-8 whatever bytes came in.
 */
#include "tools/acqhost/mqtt/reading_message.h"

#include <array>
#include <cmath>
#include <cstdio>

#include "tools/acqhost/mqtt/mqtt_url.h"
#include "tools/acqhost/readings/reading_output.h"

namespace pesecom::acqhost {

namespace {

// Six ASCII characters, the JSON escape of U+FFFD, not the character itself.
constexpr std::string_view kReplacement = "\\ufffd";

// The length of the well-formed UTF-8 character at the start of `text`; 0 when none is.
std::size_t CharacterLength(std::string_view text) {
    // Shorter prefixes are tried first, so the first one that is well-formed is exactly one
    // character.
    for (std::size_t length = 1; length <= 4 && length <= text.size(); ++length) {
        if (IsMqttText(text.substr(0, length))) {
            return length;
        }
    }
    return 0;
}

}  // namespace

std::string JsonString(std::string_view text) {
    std::string json = "\"";
    for (std::size_t i = 0; i < text.size();) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte == '"' || byte == '\\') {
            json.append({'\\', static_cast<char>(byte)});
            ++i;
        } else if (byte < 0x20U) {
            std::array<char, 8> escape{};
            std::snprintf(escape.data(), escape.size(), "\\u%04x", static_cast<unsigned>(byte));
            json += escape.data();
            ++i;
        } else if (const std::size_t length = CharacterLength(text.substr(i)); length > 0) {
            json.append(text.substr(i, length));
            i += length;
        } else {
            // Skips a single byte, so that a valid character right after it is kept. A cut-off E2
            // 82 gives two replacements.
            json += kReplacement;
            ++i;
        }
    }
    return json + "\"";
}

std::string ReadingMessage(const QueuedReading& queued, std::chrono::milliseconds first_elapsed,
                           const ReadingSource& source) {
    const LoggedReading& reading = queued.reading;
    // JSON has no NaN or infinity, so such a value must become null.
    const bool mass = HasMass(reading.reply, reading.no_reply) && std::isfinite(reading.grams);
    const bool traced = reading.reply.status != ReplyStatus::Unknown;
    return "{\"seq\":" + std::to_string(queued.seq) +
           ",\"timestamp\":" + JsonString(reading.timestamp) +
           ",\"elapsed_s\":" + ElapsedSeconds(reading.elapsed - first_elapsed) +
           ",\"grams\":" + (mass ? GramsText(reading.grams, reading.reply) : std::string("null")) +
           ",\"no_reply\":" + (reading.no_reply ? "true" : "false") +
           ",\"status\":" + JsonString(StatusName(reading.reply.status)) +
           ",\"reply\":" + (traced ? JsonString(reading.reply.text) : std::string("null")) +
           ",\"library\":" + JsonString(source.library) +
           ",\"device\":" + JsonString(source.device) + "}";
}

}  // namespace pesecom::acqhost
