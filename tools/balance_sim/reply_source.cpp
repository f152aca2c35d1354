/*
 * Makes the bytes of one reply per call: the mode picks the text, then a cut, if one is set,
 * shortens it. Only the script position and the random engine change from call to call.
 */
#include "tools/balance_sim/reply_source.h"

#include <algorithm>

#include "tools/balance_sim/reply_format.h"

namespace pesecom::sim {

GarbageGenerator::GarbageGenerator(uint32_t seed) : engine_(seed) {}

std::string GarbageGenerator::Next() {
    std::uniform_int_distribution<std::size_t> length(1, kMostGarbageBytes);
    // Drawn as int and narrowed afterwards, since the standard does not allow a char type for this
    // distribution.
    std::uniform_int_distribution<int> byte(0, 255);
    std::string reply(length(engine_), '\0');
    for (char& c : reply) {
        c = static_cast<char>(byte(engine_));
    }
    return reply;
}

// Only a reference to the options is kept, so they must outlive this object.
ReplySource::ReplySource(const SimOptions& options) : options_(options), garbage_(options.seed) {}

std::string ReplySource::Next(double seconds_since_start) {
    std::string reply;
    switch (options_.mode) {
        case ReplyMode::Mass:
            reply = FormatMass(
                options_.mass_grams + options_.drift_grams_per_second * seconds_since_start,
                options_.decimals, options_.unit);
            break;
        case ReplyMode::Literal:
            reply = options_.literal_reply;
            break;
        case ReplyMode::Error:
            reply = FormatError(options_.error_text);
            break;
        case ReplyMode::Script:
            reply = options_.script.at(script_line_);
            // With three replies the position runs 0, 1, 2, 0. ReadScript refuses an empty file,
            // so the size is not 0 here.
            script_line_ = (script_line_ + 1) % options_.script.size();
            break;
        case ReplyMode::Garbage:
            reply = garbage_.Next();
            break;
        case ReplyMode::Silent:
            break;
    }
    if (options_.cut_after) {
        // The min keeps resize from padding a short reply with NULs: a cut of 20 leaves a reply of
        // 16 characters as it is.
        reply.resize(std::min(reply.size(), *options_.cut_after));
    }
    return reply;
}

}  // namespace pesecom::sim
