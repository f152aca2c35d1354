// Libraries loaded by file name and their exports found by name and by ordinal, on the
// counting library, whose load opens no device.
#include "host_side/module.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "export_list.h"

namespace pesecom {
namespace {

TEST(ModuleTest, EveryExportIsFoundByNameAndByOrdinalAtTheSameAddress) {
    Module library(PESECOM_COUNTING_LIBRARY);
    ASSERT_TRUE(library.Loaded()) << library.Error();
    ASSERT_EQ(kExportList.size(), 18U);
    for (const ExportListEntry& entry : kExportList) {
        SCOPED_TRACE(std::string(entry.name));
        void* by_name = library.FindExport(entry.name);
        EXPECT_NE(by_name, nullptr);
        EXPECT_EQ(library.FindExport(entry.ordinal), by_name);
    }
    EXPECT_EQ(ExportNameOfOrdinal(1), "DLLFUNCTIONDIRECTORY");
    EXPECT_EQ(ExportNameOfOrdinal(18), "WEP");
}

TEST(ModuleTest, NamesAndOrdinalsTheLibraryDoesNotExportAreNotFound) {
    Module library(PESECOM_COUNTING_LIBRARY);
    ASSERT_TRUE(library.Loaded()) << library.Error();
    // printf and the C++ runtime are reachable through the handle, but are not the library's.
    for (const char* name : {"printf", "malloc", "ReadMass", "_ZN7pesecom8ReadMassEv", "ea", ""}) {
        EXPECT_EQ(library.FindExport(name), nullptr) << name;
    }
    for (uint16_t ordinal : {uint16_t{0}, uint16_t{19}, uint16_t{65535}}) {
        EXPECT_EQ(library.FindExport(ordinal), nullptr) << ordinal;
    }
}

TEST(ModuleTest, MissingLibrarySaysWhy) {
    Module library("/nonexistent/pesecom1.so");
    EXPECT_FALSE(library.Loaded());
    EXPECT_NE(library.Error().find("/nonexistent/pesecom1.so"), std::string::npos)
        << library.Error();
    EXPECT_EQ(library.FindExport("EA"), nullptr);
    EXPECT_EQ(library.FindExport(uint16_t{2}), nullptr);
}

}  // namespace
}  // namespace pesecom
