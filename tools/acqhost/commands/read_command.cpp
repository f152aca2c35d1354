/*
 * Takes readings on a schedule and prints each as a text line or a CSV row. The library's reading
 * function is wrapped in a closure and given to a worker; the loop passes each result to a
 * printer, which writes it and counts the replies. That count, with the signal that stopped the
 * run, goes into the exit status. The printer keeps references to the options and the output, so
 * both must outlive it.
 */
#include "tools/acqhost/commands/read_command.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "tools/acqhost/basics/standard_error.h"
#include "tools/acqhost/command_line/exit_status.h"
#include "tools/acqhost/commands/command_support.h"
#include "tools/acqhost/library/windows1252.h"
#include "tools/acqhost/ports/port_watch.h"
#include "tools/acqhost/readings/reading_loop.h"
#include "tools/acqhost/readings/reading_notices.h"
#include "tools/acqhost/readings/reading_output.h"

namespace pesecom::acqhost {

namespace {

// The reading function and the naming function of its unit, by the options: EAD and
// NEAD for grams, EA and NEA for decigrams. EA's integer is handed on as a double; each
// reading comes with the reply the trace shows.
struct Reader {
    std::function<LibraryReading()> read;
    NamingFunction* unit_name = nullptr;
};

// Both functions must be found before a reader is made, so a missing one fails here, before there
// is a worker. The closures keep the trace pointer, so the trace must outlive them.
Outcome<Reader> FindReader(const FunctionDirectory& directory, bool decigrams, OwnTrace* trace) {
    const Outcome<NamingFunction*> unit_name =
        directory.Find<NamingFunction>(decigrams ? "NEA" : "NEAD");
    if (!unit_name.Ok()) {
        return Failure{unit_name.Reason()};
    }
    if (decigrams) {
        const Outcome<int16_t (*)(int16_t)> ea = directory.Find<int16_t(int16_t)>("EA");
        if (!ea.Ok()) {
            return Failure{ea.Reason()};
        }
        return Reader{[ea = *ea, trace] {
                          // The library is called first and the trace read afterwards, so that the
                          // reply goes with this value and not the one before.
                          const double value = static_cast<double>(ea(kBalanceChannel));
                          return LibraryReading{value, ReplyOf(trace)};
                      },
                      *unit_name};
    }
    const Outcome<double (*)(int16_t)> ead = directory.Find<double(int16_t)>("EAD");
    if (!ead.Ok()) {
        return Failure{ead.Reason()};
    }
    return Reader{[ead = *ead, trace] {
                      const double value = ead(kBalanceChannel);
                      return LibraryReading{value, ReplyOf(trace)};
                  },
                  *unit_name};
}

class ReadPrinter : public ReadingObserver {
  public:
    ReadPrinter(const ReadOptions& options, std::string unit, StandardOutput& out, PortWatch& port)
        : options_(options), unit_(std::move(unit)), out_(out), notices_(port) {}

    bool Taken(const TakenReading& reading, std::chrono::milliseconds /*now*/) override {
        const BalanceReply& reply = reading.reply;
        // The value that stands for a missing reply differs between the units, so it is chosen by
        // the same option that chose the reading function.
        const bool no_reply =
            IsNoReply(reading.value, reply, options_.decigrams ? kNoReplyDecigrams : kNoReplyGrams);
        // Decigrams are a whole number carried in a double; casting back prints 1234 where the
        // double would print 1234.000000.
        const std::string number = options_.decigrams
                                       ? std::to_string(static_cast<int16_t>(reading.value))
                                       : GramsText(reading.value, reply);
        if (options_.csv) {
            out_.Write(CsvRow(reading.timestamp, reading.elapsed, number, no_reply, reply) + '\n');
        } else {
            std::string line = ReadingLine(number, unit_, reply, no_reply);
            if (const std::string raw = RawReply(reply); options_.raw && !raw.empty()) {
                line += "  " + raw;
            }
            out_.Write(line + '\n');
        }
        if (!no_reply) {
            ++replies_;
        }
        // Asked after each reading, with or without a reply. The notices go to standard error, so
        // they do not mix with the rows in out_.
        for (const std::string& notice : notices_.After(reply, no_reply)) {
            Explain(notice);
        }
        // False once a write has failed, for example because the reader of a pipe has gone away.
        return out_.Error() == 0;
    }

    void Tick(std::chrono::milliseconds /*now*/) override {}

    void Stopping(int /*signal_number*/) override {
        Explain("stopping after the reading under way");
    }

    [[nodiscard]] uint64_t Replies() const { return replies_; }

  private:
    const ReadOptions& options_;
    std::string unit_;
    StandardOutput& out_;
    ReadingNotices notices_;
    uint64_t replies_ = 0;
};

}  // namespace

int ReadBalance(const FunctionDirectory& directory, const ReadingSetup& setup,
                const ReadOptions& options, StandardOutput& out) {
    const Outcome<Reader> reader = FindReader(directory, options.decigrams, setup.trace);
    if (!reader.Ok()) {
        return Fail(reader.Reason());
    }
    Outcome<std::unique_ptr<ReadingWorker>> worker = ReadingWorker::Make(reader->read);
    if (!worker.Ok()) {
        return Fail(worker.Reason());
    }
    // Declared before the printer, whose notices are built on it, and therefore destroyed after
    // it.
    PortWatch port(directory, setup.device_given);
    port.ExplainAtStart(options.decigrams ? std::to_string(kNoReplyDecigrams)
                                          : FormatGrams(kNoReplyGrams));
    // Left out when the output goes to a pipe or a file, so that CSV there starts with its header
    // row.
    if (out.IsTerminal()) {
        out.Write(port.HeaderLine(setup.library) + '\n');
    }
    // The unit is asked for once, ahead of the first reading, and the printer reuses that text for
    // its lines.
    ReadPrinter printer(options, TextOf(reader->unit_name(kBalanceChannel)), out, port);

    const StopSignals signals;
    if (options.csv) {
        out.Write(CsvHeader(options.decigrams) + '\n');
    }
    const Schedule schedule{options.interval, options.count, std::nullopt};
    const ReadingRun run = RunReadings(schedule, signals, **worker, printer);
    // Says how far the run got, such as 3 of 10 readings. It is skipped when the output has
    // failed, even if a signal came as well.
    if (run.stop_signal != 0 && out.Error() == 0) {
        Explain("stopped by " + StopSignalName(run.stop_signal) + " after " +
                std::to_string(run.readings) + " of " + std::to_string(options.count) +
                " readings");
    }
    return StatusOfReadings(run.stop_signal, false, printer.Replies());
}

}  // namespace pesecom::acqhost
