// The two builds, what the test script's simulated balances on COM1 and COM2 show as
// each library reads them, and the state a library leaves its line in.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string_view>

#include "host/lifecycle.h"
#include "tests/windows/serial_line.h"

namespace pesecom::test {

struct Build {
    const char* file;
    const char* port;
    const char* title;
    const char* detail;
    // What the script's balance on the port shows, as the library reads it.
    double grams;
    int16_t decigrams;
};

// COM1's balance shows 2195.668813: the digits are rounded to 64 bits and the quotient
// again to 53, which lands one unit above the double nearest to the text.
inline constexpr Build kPesecom1{"pesecom1.dll",
                                 "COM1",
                                 "Sartorius PT600 en Com1:",
                                 "DLL pour Sartorius PT600 en com1:, par Lorvanne, le 26 mars 95",
                                 2195.6688130000002,
                                 21957};
// COM2's shows 12.35, whose double lies just below it: ten times it stays below 123.5
// with a 64-bit significand, but rounds onto the tie, and then to 124, with 53 bits.
inline constexpr Build kPesecom2{"pesecom2.dll",
                                 "COM2",
                                 "Sartorius PT600 en Com2:",
                                 "DLL pour Sartorius PT600 en com2:, par Lorvanne, le 26 mars 95",
                                 12.35,
                                 123};

// A line speed the library never uses, set before a load, so that the line shows
// whether the library's close put it back.
inline constexpr uint32_t kSpeedBeforeLoad = 9600;
inline constexpr auto kLibrarySpeed = static_cast<uint32_t>(kLineBaudRate);

// The port is free again, with the speed it had before the load.
inline void ExpectPortReleased(const Build& build, std::string_view how) {
    const LineView view = ViewLine(build.port);
    EXPECT_TRUE(view.opened) << build.file << ": " << how << " releases the port (error "
                             << view.open_error << ")";
    EXPECT_EQ(view.baud_rate, kSpeedBeforeLoad)
        << build.file << ": " << how << " restores the line";
}

}  // namespace pesecom::test
