// The probe's verdict: from what it heard and what came back at each setting, whether the
// line works at the libraries' settings, and if not what is wrong and what to change.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "host_side/serial_line.h"
#include "tools/acqhost/probe/reply_reading.h"

namespace pesecom::acqhost {

// What came while the probe listened at the libraries' settings without sending.
struct Heard {
    std::size_t bytes = 0;
    std::size_t clean_lines = 0;       // lines of text among them (ReplyReading::clean)
    std::optional<ReplyReading> line;  // the first that came whole
    // Between the first two lines, or the first two bursts of bytes when no line came.
    std::optional<std::chrono::milliseconds> period;
};

// The first other setting that brought a line of text.
struct Found {
    LineSettings line;
    ReplyReading reply;
    bool unasked = false;  // the balance printed it by itself, as it did while listened to
};

struct Findings {
    Heard heard;
    ReplyReading at_library;  // the reply to "o" at the libraries' settings
    std::optional<Found> found;
    std::size_t tried = 0;       // other settings tried
    std::size_t with_bytes = 0;  // of those, the ones at which bytes came, but no line of text
    // The other settings were listened at without sending, as bytes had come unasked.
    bool overheard = false;
};

struct Verdict {
    bool works = false;
    // Each a sentence: what is wrong, then after a colon what to change; or, when the line
    // works, that it does and what the library reads.
    std::vector<std::string> findings;
};

Verdict Judge(const Findings& findings);

// "1.0": a period in seconds, to the tenth.
std::string Seconds(std::chrono::milliseconds period);

}  // namespace pesecom::acqhost
