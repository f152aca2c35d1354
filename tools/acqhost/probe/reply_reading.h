// A reply as the probe received it: what the library would make of it, by its own
// collection and decoder, and what its text says of how the balance is set up.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace pesecom::acqhost {

// What the library's value is, as the transaction trace's readers tell it.
enum class ReplyStatus : uint8_t {
    Ok,        // a mass in grams, read as the balance wrote it
    NoReply,   // nothing, or fewer than the 16 characters the library decodes
    NotAMass,  // the library's value is not a number the balance meant as the mass
    NotGrams,  // a mass in another unit
};

struct ReplyReading {
    std::string received;    // every byte that came, NULs included
    std::size_t length = 0;  // the library's reply text: the bytes but NULs, 255 at most
    double value = 0.0;      // what the library would return
    ReplyStatus status = ReplyStatus::NoReply;
    // A line of text: printable characters, at least three, then a line feed (after a
    // carriage return or not), once the NULs the library drops are dropped. Anything
    // else means bytes the line's settings garbled.
    bool clean = false;
    // Of a clean line: its text without the line end and the spaces around it; whether
    // it holds a number; what
    // stands before the number and its sign (a label, as long output formats put there);
    // and the word after it, the unit.
    std::string text;
    bool has_number = false;
    std::string label;
    std::string unit;
    // The number as written differs from the library's value.
    bool misread = false;
};

// `received`: the bytes that came for one command, up to the line feed that ended them
// or all that came before the wait ended, as the library would collect them.
ReplyReading ReadReply(std::string_view received);

// The bytes as the library's transaction trace writes them: printable ASCII as it is,
// \\, \r, \n, \t, and \xHH for every other byte.
std::string EscapeBytes(std::string_view bytes);

// "a mass in grams", "no reply", "short", "not a mass", "not grams: kg".
std::string DescribeStatus(const ReplyReading& reply);

}  // namespace pesecom::acqhost
