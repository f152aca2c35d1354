#include "platform/comm_diagnosis.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <set>
#include <string>

#include "platform/comm.h"
#include "tests/support/pseudo_terminal.h"
#include "tests/support/scratch_directory.h"

namespace pesecom {
namespace {

class CommDiagnosisTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(pty_.Opened()) << pty_.Error();
        unsetenv("PESECOM_COM1");
        unsetenv("PESECOM_COM2");
    }

    void TearDown() override {
        unsetenv("PESECOM_COM1");
        unsetenv("PESECOM_COM2");
    }

    PseudoTerminal pty_;
    ScratchDirectory scratch_;
    const std::filesystem::path& directory_ = scratch_.Path();
    const std::filesystem::path& regular_file_ = scratch_.RegularFile();
};

TEST_F(CommDiagnosisTest, ExplainsWhatTheOpenWouldMeet) {
    struct Case {
        const char* port_name;
        const char* variable;               // the one the device is put into; empty for none
        std::optional<std::string> device;  // nothing: the variable stays unset
        int16_t likely_error;
    };
    const Case cases[] = {
        {"COM3", "", pty_.SlavePath(), kCommBadName},
        {"", "", pty_.SlavePath(), kCommBadName},
        {"COM1", "PESECOM_COM1", std::nullopt, kCommNotMapped},
        {"com2", "PESECOM_COM2", "", kCommNotMapped},
        {"COM1", "PESECOM_COM1", (directory_ / "ttyUSB9").string(), kCommAbsent},
        {"COM2", "PESECOM_COM2", regular_file_.string(), kCommNotTty},
        {"COM1", "PESECOM_COM1", directory_.string(), kCommNotTty},
        {"Com1", "PESECOM_COM1", pty_.SlavePath(), 0},
        {"COM2", "PESECOM_COM2", pty_.SlavePath(), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.port_name) + " on " + c.device.value_or("(unset)"));
        unsetenv("PESECOM_COM1");
        unsetenv("PESECOM_COM2");
        if (*c.variable != '\0' && c.device.has_value()) {
            ASSERT_EQ(setenv(c.variable, c.device->c_str(), 1), 0);
        }
        const CommDiagnosis diagnosis = DiagnoseComm(c.port_name);
        EXPECT_EQ(diagnosis.variable, c.variable);
        EXPECT_EQ(diagnosis.likely_error, c.likely_error);
        const bool mapped = c.likely_error != kCommBadName && c.likely_error != kCommNotMapped;
        EXPECT_EQ(diagnosis.device_path, mapped ? *c.device : "");
    }
}

TEST_F(CommDiagnosisTest, ADeviceWithoutPermissionIsDenied) {
    if (geteuid() == 0) {
        GTEST_SKIP() << "permissions do not bind the superuser";
    }
    ASSERT_EQ(chmod(regular_file_.c_str(), 0), 0);
    ASSERT_EQ(setenv("PESECOM_COM1", regular_file_.c_str(), 1), 0);
    EXPECT_EQ(DiagnoseComm("COM1").likely_error, kCommDenied);
}

TEST(DescribeCommError, GivesEachErrorItsOwnMessage) {
    const int16_t errors[] = {kCommBadName,   kCommAlreadyOpen, kCommNotOpen,
                              kCommNotMapped, kCommAbsent,      kCommBusy,
                              kCommNotTty,    kCommDenied,      kCommDeviceError};
    const std::string_view unknown = DescribeCommError(-4);
    std::set<std::string_view> messages;
    for (const int16_t error : errors) {
        const std::string_view message = DescribeCommError(error);
        EXPECT_FALSE(message.empty()) << error;
        EXPECT_NE(message, unknown) << error;
        EXPECT_NE(message, DescribeCommError(0)) << error;
        messages.insert(message);
    }
    EXPECT_EQ(messages.size(), std::size(errors));
    EXPECT_EQ(DescribeCommError(-100), unknown);
    EXPECT_EQ(DescribeCommError(1), DescribeCommError(0));
}

TEST(DescribeCommError, TellsHowToMendTheCommonCauses) {
    EXPECT_NE(DescribeCommError(kCommNotMapped).find("set PESECOM_COM1"), std::string_view::npos);
    EXPECT_NE(DescribeCommError(kCommDenied).find("dialout"), std::string_view::npos);
    EXPECT_EQ(DescribeCommError(kCommBusy), "another program holds the port");
}

}  // namespace
}  // namespace pesecom
