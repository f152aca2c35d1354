#include "tests/tools/acqhost_process.h"

#include <signal.h>

#include <algorithm>
#include <array>
#include <string_view>

namespace pesecom::test {

namespace {

constexpr std::array<std::string_view, 2> kPortVariables{"PESECOM_COM1=", "PESECOM_COM2="};

std::vector<std::string> ChildEnvironment(const std::vector<std::string>& settings) {
    std::vector<std::string> environment = CurrentEnvironment();
    std::erase_if(environment, [](const std::string& setting) {
        return std::any_of(kPortVariables.begin(), kPortVariables.end(),
                           [&setting](std::string_view v) { return setting.starts_with(v); });
    });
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
    return std::string(kPortVariables[0]) + device;
}

ProcessRun RunAcqhost(const std::vector<std::string>& arguments,
                      const std::vector<std::string>& settings, std::chrono::milliseconds limit,
                      Output output, const std::string& output_file) {
    AcqhostProcess process(arguments, settings, output, output_file);
    return process.Finish(limit);
}

}  // namespace pesecom::test
