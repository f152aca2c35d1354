// The message a log publishes for each reading: one JSON object, whose fields a
// subscriber reads by name.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "tools/acqhost/mqtt/publish_queue.h"

namespace pesecom::acqhost {

// Where the readings come from, the same in every message of a run.
struct ReadingSource {
    std::string library;  // "pesecom1"
    std::string device;   // the device the library's port stands for; empty when unmapped
};

// {"seq":1,"timestamp":"2026-12-22T15:04:05.123+01:00","elapsed_s":0.000,"grams":123.45,
// "no_reply":false,"status":"ok","reply":"+     123.45 g\\r\\n","library":"pesecom1",
// "device":"/dev/ttyUSB0"}: grams as acqhost prints them (GramsText), null for a reading
// that is no mass (or no finite number); status as the CSV names it; reply the text the
// CSV holds (the trace's escapes), null without a trace; elapsed_s counts from the run's
// first reading, whose elapsed is `first_elapsed`.
std::string ReadingMessage(const QueuedReading& queued, std::chrono::milliseconds first_elapsed,
                           const ReadingSource& source);

// `text` as a JSON string, quotes included. Bytes that are not UTF-8 become U+FFFD.
std::string JsonString(std::string_view text);

}  // namespace pesecom::acqhost
