// Runs the built acqhost from a test, with the port mappings the test chooses.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "tests/support/child_process.h"

namespace pesecom::test {

// acqhost run with the port mappings the test chooses.
class AcqhostProcess : public ChildProcess {
  public:
    // Starts acqhost with `arguments` in the test's environment, less PESECOM_COM1,
    // PESECOM_COM2, PESECOM_MQTT_PASSWORD, PESECOM_TRACE and what `settings`
    // ("NAME=value") sets, plus
    // `settings`: a port reaches only a device the test named, and a password is only
    // the test's. Throws std::runtime_error when it cannot start.
    AcqhostProcess(const std::vector<std::string>& arguments,
                   const std::vector<std::string>& settings, Output output = Output::Pipe,
                   const std::string& output_file = "");

    void Interrupt() const;
};

// "PESECOM_COM1=DEVICE": the setting that maps pesecom1's port to DEVICE.
std::string Com1(const std::string& device);

// Runs acqhost to its end, as AcqhostProcess does.
ProcessRun RunAcqhost(const std::vector<std::string>& arguments,
                      const std::vector<std::string>& settings = {},
                      std::chrono::milliseconds limit = std::chrono::seconds(20),
                      Output output = Output::Pipe, const std::string& output_file = "");

}  // namespace pesecom::test
