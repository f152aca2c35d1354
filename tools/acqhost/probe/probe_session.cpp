/*
 * Probes one serial device: listens at the library's settings, sends "o" there and, when neither
 * brings a line of text, tries other speeds and frames. Probe holds the stop handler and the open
 * line and lends both to a Session, whose steps fill one Findings for Judge to turn into the
 * verdict. The steps share one read loop that stamps bytes with their arrival time; helpers cut
 * these into lines for ReadReply. A step that returns false has left the reason in the session's
 * ProbeEnd, and the probe ends there.
 */
#include "tools/acqhost/probe/probe_session.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "builds/port_set.h"
#include "host_side/comm_diagnosis.h"
#include "host_side/serial_line.h"
#include "host_side/stop_signals.h"
#include "tools/acqhost/basics/text_escape.h"
#include "tools/acqhost/ports/port_notice.h"
#include "tools/acqhost/probe/line_settings.h"
#include "tools/acqhost/probe/reply_reading.h"
#include "tools/acqhost/probe/verdict.h"
#include "tools/acqhost/readings/reading_output.h"

namespace pesecom::acqhost {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr int kStandardError = 2;
constexpr char kCommand[] = "o";
// A reply shown longer than this is cut, with "..." after it.
constexpr std::size_t kShownBytes = 80;
// Quiet for this many characters' time before a line means that it came whole.
constexpr int kQuietCharacters = 3;
// Bytes this far apart, or four characters' time, belong to separate bursts.
constexpr milliseconds kBurstGap{100};
constexpr int kBurstGapCharacters = 4;

// The bytes that came, each with the time it was read.
struct Reception {
    Clock::time_point start;
    std::string bytes;
    // Holds one entry per byte, so times[i] belongs to bytes[i]. Bytes of the same read share one
    // time, so gaps show only between reads.
    std::vector<Clock::time_point> times;

    [[nodiscard]] std::size_t LineFeeds() const {
        return static_cast<std::size_t>(std::count(bytes.begin(), bytes.end(), '\n'));
    }
};

// A line of what came: its bytes, up to and with its line feed, and whether it came
// whole: after a line feed, or after a quiet moment since the reception started.
struct ReceivedLine {
    std::string bytes;
    Clock::time_point end;
    bool whole = false;
};

// Cuts after each line feed; bytes behind the last one are left out, as their line has not ended.
std::vector<ReceivedLine> LinesOf(const Reception& reception, Clock::duration quiet) {
    std::vector<ReceivedLine> lines;
    std::size_t begin = 0;
    for (std::size_t i = 0; i < reception.bytes.size(); ++i) {
        if (reception.bytes[i] != '\n') {
            continue;
        }
        // Listening may begin inside a printed line, and the rest of "123.45 g" could pass for
        // "3.45 g". At 1200 baud with 10-bit characters `quiet` is about 25 ms (3 x 8.333 ms): a
        // first byte after 10 ms leaves the first line not whole, one after 40 ms makes it whole.
        const bool whole = begin > 0 || reception.times[0] - reception.start >= quiet;
        lines.push_back({reception.bytes.substr(begin, i + 1 - begin), reception.times[i], whole});
        begin = i + 1;
    }
    return lines;
}

// The first whole line that is a line of text.
std::optional<ReplyReading> FirstWholeLine(const std::vector<ReceivedLine>& lines) {
    for (const ReceivedLine& line : lines) {
        if (line.whole) {
            ReplyReading reading = ReadReply(line.bytes);
            if (reading.clean) {
                return reading;
            }
        }
    }
    return std::nullopt;
}

// The limit counts bytes before escaping, so the text shown can be longer than 80 characters.
std::string Shown(std::string_view bytes) {
    const std::string shown = EscapeBytes(bytes.substr(0, kShownBytes));
    return "\"" + shown + "\"" + (bytes.size() > kShownBytes ? "..." : "");
}

std::string SecondsText(Clock::duration duration) {
    return Seconds(std::chrono::duration_cast<milliseconds>(duration));
}

// What the library would make of a reply: "the library reads 123.45 from it: a mass in
// grams".
std::string LibraryView(const ReplyReading& reply, std::string_view would) {
    return "the library " + std::string(would) + " " + FormatGrams(reply.value) +
           " from it: " + DescribeStatus(reply) + "\n";
}

// The settings tried, on standard error: on a terminal one line redrawn in place,
// otherwise a line for each.
class Progress {
  public:
    Progress() : terminal_(error_.IsTerminal()) {}

    // Has to run before Tried, which prints the text kept here in shown_. On a terminal the
    // closing escape erases what a longer earlier text left behind.
    void Trying(const LineSettings& line, bool speed_alone, std::size_t number, std::size_t count) {
        shown_ = (speed_alone ? "listening at " + DescribeSpeed(line)
                              : "trying " + DescribeSpeedAndFrame(line)) +
                 " (" + std::to_string(number) + " of " + std::to_string(count) + ")";
        if (terminal_) {
            error_.Write("\racqhost: " + shown_ + "\x1b[K");
        }
    }

    void Tried(std::string_view outcome) {
        if (!terminal_) {
            error_.Write("acqhost: " + shown_ + ": " + std::string(outcome) + "\n");
        }
    }

    // Clears the redrawn line, so that results written next to the same terminal start on an empty
    // one.
    void Done() {
        if (terminal_) {
            error_.Write("\r\x1b[K");
        }
    }

  private:
    // Declared before terminal_, whose initializer asks it: members are constructed in this order.
    StandardOutput error_{kStandardError};
    bool terminal_ = false;
    std::string shown_;
};

class Session {
  public:
    Session(SerialLine& line, const StopSignals& stop, StandardOutput& out)
        : line_(line), stop_(stop), out_(out) {}

    // Each step gives false once the probe has to end: a stop signal, or a device that
    // failed (End() says which).
    bool Listen(Heard& heard, milliseconds first_window);
    bool Ask(const LineSettings& settings, milliseconds wait, ReplyReading& reply);
    bool Overhear(const LineSettings& settings, milliseconds wait, ReplyReading& reply);
    bool Scan(Findings& findings);

    [[nodiscard]] ProbeEnd End() const { return end_; }
    // How long the last reply asked for took to start.
    [[nodiscard]] Clock::duration AnsweredAfter() const { return answered_after_; }

  private:
    // Reads what comes until `deadline` or until `done` holds of what came.
    template <typename Done>
    bool Collect(Reception& reception, Clock::time_point deadline, Done done);
    bool Set(const LineSettings& settings);
    bool Failed(std::string reason);

    SerialLine& line_;
    const StopSignals& stop_;
    StandardOutput& out_;
    // Filled in by the step that ends the probe; `works` is set only on the copy that Probe
    // returns.
    ProbeEnd end_;
    Clock::duration answered_after_{};
};

// Gives true both when `done` holds and when the deadline passes, so the caller has to look at the
// reception to tell which. It appends, so a second call with the same reception carries on from
// the first.
template <typename Done>
bool Session::Collect(Reception& reception, Clock::time_point deadline, Done done) {
    std::array<char, 256> buffer{};
    while (!done(reception)) {
        const Clock::time_point now = Clock::now();
        if (now >= deadline) {
            return true;
        }
        // Rounded up: with 0.4 ms left, cutting to 0 ms could make the loop spin until the
        // deadline.
        const LineRead read = line_.ReadWithin(
            buffer, std::chrono::ceil<milliseconds>(deadline - now), stop_.Descriptor());
        if (read.woken) {
            // A wake-up with no signal to take does not end the probe. The signal is looked at
            // before a failure, so a stop wins when both come together.
            end_.stop_signal = stop_.Take();
            if (end_.stop_signal != 0) {
                return false;
            }
        }
        if (read.failed) {
            return Failed("the device failed or hung up");
        }
        const Clock::time_point arrived = Clock::now();
        reception.bytes.append(buffer.data(), read.count);
        reception.times.insert(reception.times.end(), read.count, arrived);
    }
    return true;
}

// The false result lets a step store its reason and end in a single return.
bool Session::Failed(std::string reason) {
    end_.failure = std::move(reason);
    return false;
}

// The input is discarded after the settings are applied, since bytes received at the former ones
// would otherwise count as heard at these.
bool Session::Set(const LineSettings& settings) {
    if (!line_.Apply(settings) || !line_.DiscardInput()) {
        return Failed("the device does not take " + DescribeLine(settings));
    }
    return true;
}

// Starts `heard` afresh, so a second call replaces the results of the first. Two line feeds end
// the listening early, as they are enough for a period. Once bytes have come, it lasts until at
// most 4 s after the same start, not 4 s more.
bool Session::Listen(Heard& heard, milliseconds first_window) {
    heard = Heard{};
    const LineSettings library = LibraryLine();
    if (!Set(library)) {
        return false;
    }
    Reception reception{Clock::now(), {}, {}};
    const auto two_lines = [](const Reception& got) { return got.LineFeeds() >= 2; };
    if (!Collect(reception, reception.start + first_window, two_lines)) {
        return false;
    }
    // Bytes that come unasked come again: long enough to see the next of them.
    if (!reception.bytes.empty() &&
        !Collect(reception, reception.start + kLongestListen, two_lines)) {
        return false;
    }
    const Clock::duration listened = Clock::now() - reception.start;
    const std::vector<ReceivedLine> lines =
        LinesOf(reception, CharacterTime(library) * kQuietCharacters);
    heard.bytes = reception.bytes.size();
    // Counts a first line that may be cut too, as long as it reads as text, whereas heard.line
    // needs a whole one.
    heard.clean_lines = static_cast<std::size_t>(
        std::count_if(lines.begin(), lines.end(),
                      [](const ReceivedLine& line) { return ReadReply(line.bytes).clean; }));
    heard.line = FirstWholeLine(lines);
    if (lines.size() >= 2) {
        heard.period = std::chrono::duration_cast<milliseconds>(lines[1].end - lines[0].end);
    } else {
        // Without two lines the period is judged from bursts. At the library's settings four
        // characters take about 33 ms, so the 100 ms gap decides. Bytes at 0, 8 and 1000 ms give a
        // period of 1000 ms, from the first byte to the first one after the gap.
        const Clock::duration gap =
            std::max<Clock::duration>(kBurstGap, CharacterTime(library) * kBurstGapCharacters);
        for (std::size_t i = 1; i < reception.times.size(); ++i) {
            if (reception.times[i] - reception.times[i - 1] >= gap) {
                heard.period = std::chrono::duration_cast<milliseconds>(reception.times[i] -
                                                                        reception.times[0]);
                break;
            }
        }
    }

    std::string said = "listened " + SecondsText(listened) + " s without sending: ";
    if (heard.bytes == 0) {
        said += "nothing came";
    } else if (heard.clean_lines > 0) {
        // Only the first line can fail to be whole, so when heard.line is empty the one counted
        // line is lines.front().
        said += std::to_string(heard.clean_lines) + (heard.clean_lines == 1 ? " line" : " lines") +
                " came unasked" +
                (heard.period ? ", one every " + Seconds(*heard.period) + " s" : std::string()) +
                ": " + Shown(heard.line ? heard.line->received : lines.front().bytes);
    } else {
        said += std::to_string(heard.bytes) +
                " bytes came unasked, no line of text: " + Shown(reception.bytes);
    }
    out_.Write(said + "\n");
    return true;
}

bool Session::Ask(const LineSettings& settings, milliseconds wait, ReplyReading& reply) {
    if (!Set(settings)) {
        return false;
    }
    if (!line_.Write(kCommand)) {
        return Failed("the device does not take the command");
    }
    // The clock starts once the command is written, so neither the wait nor the answer time
    // includes setting the line.
    Reception reception{Clock::now(), {}, {}};
    if (!Collect(reception, reception.start + wait,
                 [](const Reception& got) { return got.LineFeeds() > 0; })) {
        return false;
    }
    answered_after_ = reception.times.empty() ? Clock::now() - reception.start
                                              : reception.times.front() - reception.start;
    // Only the first line is kept. A reply with no line feed by the deadline is passed on as it
    // is: ReadReply does not call it clean, but still works out the library's value for it.
    const std::size_t line_end = reception.bytes.find('\n');
    reply = ReadReply(line_end == std::string::npos ? reception.bytes
                                                    : reception.bytes.substr(0, line_end + 1));
    return true;
}

// Sends nothing. It waits for a whole line of text rather than for the first line feed, so noise
// or a cut line does not end the wait.
bool Session::Overhear(const LineSettings& settings, milliseconds wait, ReplyReading& reply) {
    if (!Set(settings)) {
        return false;
    }
    Reception reception{Clock::now(), {}, {}};
    const Clock::duration quiet = CharacterTime(settings) * kQuietCharacters;
    const auto whole_line = [quiet](const Reception& got) {
        return got.LineFeeds() > 0 && FirstWholeLine(LinesOf(got, quiet)).has_value();
    };
    if (!Collect(reception, reception.start + wait, whole_line)) {
        return false;
    }
    const std::optional<ReplyReading> line = FirstWholeLine(LinesOf(reception, quiet));
    // With no such line, all the bytes are handed on, so Scan can still tell a setting that
    // brought something from a silent one.
    reply = line ? *line : ReadReply(reception.bytes);
    return true;
}

// Gives true whether or not a setting was found; findings.found tells which. It stops at the first
// setting that brings text, out of 41 to ask at (7 speeds x 6 frames, less the library's) or 6
// speeds to overhear at.
bool Session::Scan(Findings& findings) {
    // A balance that prints by itself is listened to at each setting; one that answers
    // is asked.
    const bool overhear = findings.heard.bytes > 0;
    findings.overheard = overhear;
    // Two periods leave room for a full line even when listening starts just after one began. A
    // period of 1000 ms gives 2000 ms; one of 2000 ms would give 4000 ms and is held to 2500 ms.
    // ReplyWait is added on top, 325 ms at 9600 baud.
    const milliseconds overhearing = findings.heard.period
                                         ? std::min(kLongestOverhearing, 2 * *findings.heard.period)
                                         : kLongestOverhearing;
    const std::vector<LineSettings> others = overhear ? OverheardLines() : OtherLines();
    Progress progress;
    for (const LineSettings& settings : others) {
        ++findings.tried;
        progress.Trying(settings, overhear, findings.tried, others.size());
        const milliseconds wait =
            overhear ? overhearing + ReplyWait(settings) : ReplyWait(settings);
        ReplyReading reply;
        if (!(overhear ? Overhear(settings, wait, reply) : Ask(settings, wait, reply))) {
            progress.Done();
            return false;
        }
        if (reply.clean) {
            progress.Tried("a line of text");
            progress.Done();
            out_.Write(
                "at " + (overhear ? DescribeSpeed(settings) : DescribeSpeedAndFrame(settings)) +
                ": " + Shown(reply.received) + (overhear ? " came unasked\n" : " came back\n") +
                LibraryView(reply, "would read"));
            // The reply is moved away here, so the text built from it has to be written before.
            findings.found = Found{settings, std::move(reply), overhear};
            return true;
        }
        if (!reply.received.empty()) {
            ++findings.with_bytes;
        }
        progress.Tried(reply.received.empty() ? "nothing came" : "no line of text");
    }
    progress.Done();
    out_.Write((overhear ? "listened at " + std::to_string(findings.tried) + " other speeds: "
                         : "tried " + std::to_string(findings.tried) + " other settings: ") +
               (findings.with_bytes == 0 ? std::string("nothing came back")
                                         : "bytes came at " + std::to_string(findings.with_bytes) +
                                               ", never a line of text") +
               "\n");
    return true;
}

std::string OpenFailure(const std::string& device, const LineOpenFailure& failure) {
    const std::string shown = EscapedText(device);
    if (!failure.refused.empty()) {
        return "cannot probe " + shown + ": it is " + failure.refused +
               ", which the probe never opens";
    }
    std::string reason = "cannot probe " + shown + ": " + DeviceProblem(failure.met);
    if (ProblemOf(failure.met) == PortProblem::Busy) {
        reason += "; the probe never runs on a device in use";
    }
    return reason;
}

}  // namespace

ProbeEnd Probe(const ProbeTarget& target, StandardOutput& out) {
    // Before the device is touched, so that a stop puts it back as it was found.
    const StopSignals stop;
    LineOpenFailure failure;
    std::optional<SerialLine> line = SerialLine::Open(target.device, failure, ConsolePaths());
    if (!line) {
        return ProbeEnd{false, 0, OpenFailure(target.device, failure)};
    }
    out.Write("probing " + EscapedText(target.device) + " (" + target.named_by + ") at " +
              DescribeLine(LibraryLine()) + ", the library's settings\n");
    // Keeps references to the line, the stop handler and the output, so it is declared after them
    // and goes first.
    Session session(*line, stop, out);
    Findings findings;
    // Listening comes before asking, since after the "o" a line printed unasked could pass for its
    // answer.
    if (!session.Listen(findings.heard, kFirstListen) ||
        !session.Ask(LibraryLine(), kLibraryReplyWait, findings.at_library)) {
        return session.End();
    }
    const ReplyReading& reply = findings.at_library;
    out.Write("sent \"o\": " +
              (reply.received.empty()
                   ? "nothing came back in " + Seconds(kLibraryReplyWait) + " s\n"
                   : Shown(reply.received) + " came back after " +
                         SecondsText(session.AnsweredAfter()) + " s\n") +
              LibraryView(reply, "reads"));
    // A line later than a balance answers may have come unasked, from one that prints
    // less often than the listening lasted: listened for at length once more.
    const bool late = session.AnsweredAfter() > ReplyWait(LibraryLine());
    // Late means a first byte more than 500 ms after the "o" (300 ms, and 200 ms for 24
    // characters): 700 ms is late, 200 ms is not. The new listening overwrites findings.heard,
    // which Judge then sees.
    if (reply.clean && findings.heard.clean_lines == 0 && late &&
        !session.Listen(findings.heard, kLongestListen)) {
        return session.End();
    }
    // A line of text heard at the library's settings already shows that they fit, so the scan is
    // left out.
    if (!reply.clean && findings.heard.clean_lines == 0 && !session.Scan(findings)) {
        return session.End();
    }
    const Verdict verdict = Judge(findings);
    for (const std::string& finding : verdict.findings) {
        out.Write("verdict: " + finding + "\n");
    }
    // No signal or failure is set here, as each step that gave false has returned above.
    ProbeEnd end = session.End();
    end.works = verdict.works;
    return end;
}

std::optional<std::string> PortOfLibrary(std::string_view library) {
    const std::string name = std::filesystem::path(library).filename().string();
    for (const PortRow& row : kPortSet) {
        const std::string_view stem(row.library);
        // The name must end after the stem or go on with a dot: for the stem "pesecom1",
        // "pesecom1.so" matches and "pesecom10.so" does not.
        if (name.starts_with(stem) && (name.size() == stem.size() || name[stem.size()] == '.')) {
            return std::string(row.name);
        }
    }
    return std::nullopt;
}

}  // namespace pesecom::acqhost
