// The command line of acqhost: acqhost [--help] LIBRARY COMMAND [OPTIONS], or
// acqhost ports [OPTIONS], acqhost plot [--force] CSV [PLOT] and acqhost probe
// [--device PATH] [LIBRARY] for the commands that load no library.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "tools/acqhost/basics/outcome.h"
#include "tools/acqhost/http/http_address.h"
#include "tools/acqhost/mqtt/mqtt_options.h"
#include "tools/common/manual.h"

namespace pesecom::acqhost {

enum class Command : uint8_t { Directory, Channels, Info, Read, Log, Ports, Plot, Probe };

struct ReadOptions {
    uint32_t count = 1;
    std::chrono::microseconds interval = std::chrono::seconds(1);
    bool csv = false;
    bool decigrams = false;
    bool raw = false;  // each reply's text beside its reading
};

// Longest wait at the end of a log for the broker's acknowledgements: an hour.
inline constexpr double kLongestMqttWaitSeconds = 3600.0;

// With neither a count nor a duration, logging goes on until Ctrl-C.
struct LogOptions {
    std::optional<uint32_t> count;
    std::optional<std::chrono::microseconds> duration;
    std::chrono::microseconds interval = std::chrono::seconds(1);
    std::string csv_path;   // empty for no CSV file
    std::string plot_path;  // empty for no plot
    bool quiet = false;
    bool raw = false;  // each reply's text beside its reading
    // What to do with a CSV file that exists: refuse it (neither), add to it, replace it.
    // A plot that exists is refused unless `force`, which with `append` replaces only it.
    bool append = false;
    bool force = false;
    MqttOptions mqtt;
    std::optional<HttpAddress> http;  // where the live page is served; none without
};

struct PortsOptions {
    std::string device_root = "/dev";
    std::string sys_root = "/sys";
    bool all = false;  // also the built-in ports with no hardware behind them
};

struct PlotOptions {
    std::string csv_path;
    std::string plot_path;  // empty for the CSV file's name with .svg
    bool force = false;     // replace a plot that exists
};

struct HostOptions {
    bool help = false;     // nothing else is set when help is asked for
    bool version = false;  // only the library may be set besides
    // As given, empty for ports and plot; for probe, the library whose port's device
    // is probed, empty when not given.
    std::string library;
    // For read and log: the device that the library's own port stands for in this run,
    // in place of what its device variable says; for probe, the device probed.
    std::optional<std::string> device;
    Command command = Command::Directory;
    ReadOptions read;
    LogOptions log;
    PortsOptions ports;
    PlotOptions plot;
};

// Longest interval accepted between readings, in seconds: a day.
inline constexpr double kLongestIntervalSeconds = 86400.0;
// Longest logging run, in seconds: a leap year.
inline constexpr double kLongestDurationSeconds = 31622400.0;

// `arguments` excludes the program name. --help (or -h) anywhere asks for the usage,
// --version for the version, with the library's title when LIBRARY comes first. The
// options that take a value take it as the next argument or after '=' (--count=5), and
// each may be given once. The failure names the argument at fault.
Outcome<HostOptions> ParseHostOptions(std::span<const std::string_view> arguments);

// acqhost's account of itself, which its help and its manual page are made from. It sets
// up the options as a parse does, and fails where CLI11 refuses that.
Outcome<Manual> HostManual();

// What --help prints.
Outcome<std::string> UsageText();

// "acqhost (pesecom) 1.0.0".
std::string VersionText();

}  // namespace pesecom::acqhost
