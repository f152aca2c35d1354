// The descriptor grammar: every descriptor the libraries list, and the ways a
// descriptor can be wrong.
#include <string>
#include <string_view>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tools/acqhost/library/descriptor.h"

namespace pesecom::acqhost {
namespace {

using ::testing::HasSubstr;

// Pins the descriptor grammar from both sides. One constant table pairs each listed text with the
// Signature it has to parse to and the C++ declaration made from that Signature. One test goes
// through it from text to Signature to declaration, another from Signature back to text and
// through ParseDescriptor again. A last test feeds in broken texts and looks for the fault named
// in the refusal. The tests share nothing but the read-only table, so they can run in any order.
constexpr ValueType kInt = ValueType::Int;
constexpr ValueType kDouble = ValueType::Double;
constexpr ValueType kAsciiz = ValueType::Asciiz;

// The views point into string literals, which live as long as the program, so a row can be kept or
// copied without owning its text.
struct Listed {
    std::string_view descriptor;
    Signature signature;
    std::string_view declaration;
};

// The rows are built on the first call and handed out by const reference after that. The SB row
// differs from the others in spelling its result type INT, yet its signature holds the same kInt.
const std::vector<Listed>& LibraryDescriptors() {
    static const std::vector<Listed> listed{
        {"PURE PASCAL int EA(int)", {kInt, "EA", {kInt}}, "int16_t EA(int16_t)"},
        {"PURE PASCAL asciiz NEA(int)", {kAsciiz, "NEA", {kInt}}, "const char* NEA(int16_t)"},
        {"PURE PASCAL double EAD(int)", {kDouble, "EAD", {kInt}}, "double EAD(int16_t)"},
        {"PURE PASCAL asciiz NEAD(int)", {kAsciiz, "NEAD", {kInt}}, "const char* NEAD(int16_t)"},
        {"PURE PASCAL int SA(int,int)", {kInt, "SA", {kInt, kInt}}, "int16_t SA(int16_t, int16_t)"},
        {"PURE PASCAL asciiz NSA(int)", {kAsciiz, "NSA", {kInt}}, "const char* NSA(int16_t)"},
        {"PURE PASCAL double SAD(int,double)",
         {kDouble, "SAD", {kInt, kDouble}},
         "double SAD(int16_t, double)"},
        {"PURE PASCAL asciiz NSAD(int)", {kAsciiz, "NSAD", {kInt}}, "const char* NSAD(int16_t)"},
        {"PURE PASCAL int EB(int)", {kInt, "EB", {kInt}}, "int16_t EB(int16_t)"},
        {"PURE PASCAL asciiz NEB(int)", {kAsciiz, "NEB", {kInt}}, "const char* NEB(int16_t)"},
        {"PURE PASCAL INT SB(int,int)", {kInt, "SB", {kInt, kInt}}, "int16_t SB(int16_t, int16_t)"},
        {"PURE PASCAL asciiz NSB(int)", {kAsciiz, "NSB", {kInt}}, "const char* NSB(int16_t)"},
        {"PURE PASCAL asciiz Detail()", {kAsciiz, "Detail", {}}, "const char* Detail()"},
        {"PURE PASCAL asciiz Titre()", {kAsciiz, "Titre", {}}, "const char* Titre()"},
    };
    return listed;
}

TEST(DescriptorTest, EveryListedDescriptorParsesToItsSignature) {
    for (const Listed& listed : LibraryDescriptors()) {
        SCOPED_TRACE(listed.descriptor);
        const Outcome<Signature> parsed = ParseDescriptor(listed.descriptor);
        // The lines below dereference parsed, which makes sense only after a successful parse, so
        // this is an ASSERT that leaves the test and not an EXPECT.
        ASSERT_TRUE(parsed.Ok()) << parsed.Reason();
        EXPECT_EQ(*parsed, listed.signature);
        // The declaration comes from the parsed signature and not from the text: int turns into
        // int16_t and asciiz into const char*, so "asciiz NEA(int)" gives "const char*
        // NEA(int16_t)".
        EXPECT_EQ(CppDeclaration(*parsed), listed.declaration);
    }
}

TEST(DescriptorTest, WrittenDescriptorsSpellTheResultTypeInLowerCase) {
    for (const Listed& listed : LibraryDescriptors()) {
        SCOPED_TRACE(listed.descriptor);
        const std::string written = DescriptorText(listed.signature);
        // A Signature holds a ValueType and not its spelling, so the INT of SB is lost in parsing
        // and written back as int. The other rows have to come back character for character.
        EXPECT_EQ(written, listed.signature.name == "SB" ? "PURE PASCAL int SB(int,int)"
                                                         : listed.descriptor);
        // For SB this is where the lower-case form gets parsed, since the table lists it with INT.
        const Outcome<Signature> reparsed = ParseDescriptor(written);
        ASSERT_TRUE(reparsed.Ok()) << reparsed.Reason();
        EXPECT_EQ(*reparsed, listed.signature);
    }
}

TEST(DescriptorTest, MalformedDescriptorsAreRejectedWithTheirFault) {
    struct Malformed {
        std::string_view descriptor;
        std::string_view reason;
    };
    // Separators are exactly one space, and a tab counts as none. Case matters: INT passes as a
    // result type but not as a parameter, and asciiz too is a result type only. The name is
    // whatever stands before "(", so "EAD (int)" is faulted for the name "EAD " with its space.
    // Parameters count from 1 and an empty one keeps its place, so "int,,int" is faulted at
    // parameter 2.
    const std::vector<Malformed> cases{
        {"", "does not begin with \"PURE PASCAL\""},
        {"PASCAL double EAD(int)", "does not begin with \"PURE PASCAL\""},
        {"pure pascal double EAD(int)", "does not begin with \"PURE PASCAL\""},
        {" PURE PASCAL double EAD(int)", "does not begin with \"PURE PASCAL\""},
        {"PURE  PASCAL double EAD(int)", "does not begin with \"PURE PASCAL\""},
        {"PURE PASCAL", "ends before the result type"},
        {"PURE PASCALdouble EAD(int)", "no space before the result type"},
        {"PURE PASCAL  double EAD(int)", "more than one space before the result type"},
        {"PURE PASCAL\tdouble EAD(int)", "no space before the result type"},
        {"PURE PASCAL float EAD(int)", "unknown result type \"float\""},
        {"PURE PASCAL Double EAD(int)", "unknown result type \"Double\""},
        {"PURE PASCAL ASCIIZ NEA(int)", "unknown result type \"ASCIIZ\""},
        {"PURE PASCAL double", "ends before the name"},
        {"PURE PASCAL double  EAD(int)", "more than one space before the name"},
        {"PURE PASCAL double EAD", "no \"(\" after the name"},
        {"PURE PASCAL double (int)", "no name before \"(\""},
        {"PURE PASCAL double E AD(int)", "the name \"E AD\" is not made of"},
        {"PURE PASCAL double EAD (int)", "the name \"EAD \" is not made of"},
        {"PURE PASCAL double 2EAD(int)", "the name \"2EAD\" is not made of"},
        {"PURE PASCAL double EAD(int", "no \")\" closes the parameter list"},
        {"PURE PASCAL double EAD(int) ", "text after \")\": \" \""},
        {"PURE PASCAL double EAD(int);", "text after \")\": \";\""},
        {"PURE PASCAL double EAD(int))", "text after \")\": \")\""},
        {"PURE PASCAL double SAD(int, double)", "space in the parameter list \"int, double\""},
        {"PURE PASCAL double SAD( int)", "space in the parameter list"},
        {"PURE PASCAL double SAD(int,)", "parameter 2 has no type"},
        {"PURE PASCAL double SAD(,int)", "parameter 1 has no type"},
        {"PURE PASCAL double SAD(int,,int)", "parameter 2 has no type"},
        {"PURE PASCAL double SAD(int,float)", "parameter 2 has the type \"float\""},
        {"PURE PASCAL int SB(INT,int)", "parameter 1 has the type \"INT\""},
        {"PURE PASCAL int F(asciiz)", "parameter 1 has the type \"asciiz\""},
        {"PURE PASCAL double SAD(int;double)", "parameter 1 has the type \"int;double\""},
    };
    for (const Malformed& malformed : cases) {
        SCOPED_TRACE(malformed.descriptor);
        const Outcome<Signature> parsed = ParseDescriptor(malformed.descriptor);
        EXPECT_FALSE(parsed.Ok());
        // Only a fragment has to match, so the wording around it may change as long as the fault
        // is still named.
        EXPECT_THAT(parsed.Reason(), HasSubstr(std::string(malformed.reason)));
    }
}

}  // namespace
}  // namespace pesecom::acqhost
