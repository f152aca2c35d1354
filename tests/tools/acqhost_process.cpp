/*
 * Starts the built acqhost as a child process whose environment is the test's own with the
 * variables acqhost reads taken out and the caller's settings added. The environment is made
 * before the base class starts the program. A test either keeps the process object, to wait for
 * output or send signals, or has the whole run done in one call that returns the result.
 */
#include "tests/tools/acqhost_process.h"

#include <signal.h>

#include <algorithm>
#include <array>
#include <string_view>

namespace pesecom::test {

namespace {

// The equals sign is part of the name, so that it compares equal to what NameOf returns.
constexpr std::string_view kCom1Variable = "PESECOM_COM1=";
// What acqhost takes from its environment: only the test decides them.
constexpr std::array<std::string_view, 4> kTestsOwnVariables{
    kCom1Variable, "PESECOM_COM2=", "PESECOM_MQTT_PASSWORD=", "PESECOM_TRACE="};

// "PESECOM_COM1=/dev/pts/4" gives "PESECOM_COM1=". Without an equals sign the position wraps round
// to 0 and the name is empty. The result points into `setting` and must not outlive it.
std::string_view NameOf(std::string_view setting) {
    return setting.substr(0, setting.find('=') + 1);
}

std::vector<std::string> ChildEnvironment(const std::vector<std::string>& settings) {
    std::vector<std::string> environment = CurrentEnvironment();
    // A name given twice would be read from its first, inherited, setting.
    std::erase_if(environment, [&settings](const std::string& setting) {
        const std::string_view name = NameOf(setting);
        return std::find(kTestsOwnVariables.begin(), kTestsOwnVariables.end(), name) !=
                   kTestsOwnVariables.end() ||
               std::any_of(settings.begin(), settings.end(),
                           [name](const std::string& own) { return NameOf(own) == name; });
    });
    // Added after the removal, which would otherwise take these out as well.
    environment.insert(environment.end(), settings.begin(), settings.end());
    return environment;
}

}  // namespace

AcqhostProcess::AcqhostProcess(const std::vector<std::string>& arguments,
                               const std::vector<std::string>& settings, Output output,
                               const std::string& output_file)
    : ChildProcess({.program = ACQHOST_PATH,
                    .arguments = arguments,
                    .environment = ChildEnvironment(settings),
                    .output = output,
                    .output_file = output_file,
                    .error = ErrorOutput::Collected}) {}

void AcqhostProcess::Interrupt() const {
    SendSignal(SIGINT);
}

std::string Com1(const std::string& device) {
    // Made a string first, as a string_view cannot be joined to a string with +.
    return std::string(kCom1Variable) + device;
}

ProcessRun RunAcqhost(const std::vector<std::string>& arguments,
                      const std::vector<std::string>& settings, std::chrono::milliseconds limit,
                      Output output, const std::string& output_file) {
    AcqhostProcess process(arguments, settings, output, output_file);
    return process.Finish(limit);
}

}  // namespace pesecom::test
