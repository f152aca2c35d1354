// A reply as the probe received it: what the library would make of it, by its own
// collection and decoder, its status as read and log tell it, and what its text says of
// how the balance is set up.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "tools/acqhost/replies/balance_reply.h"

namespace pesecom::acqhost {

struct ReplyReading {
    std::string received;    // every byte that came, NULs included
    std::size_t length = 0;  // the library's reply text: the bytes but NULs, 255 at most
    double value = 0.0;      // what the library would return
    BalanceReply reply;      // its status and cause, as read and log tell them
    // A line of text: printable characters, at least three, then a line feed (after a
    // carriage return or not), once the NULs the library drops are dropped. Anything
    // else means bytes the line's settings garbled.
    bool clean = false;
    // Of a clean line: its text without the line end and the spaces around it; what
    // stands before a signed number (a label, as long output formats put there); and the
    // word after the number, its unit.
    std::string text;
    std::string label;
    std::string unit;
};

// `received`: the bytes that came for one command, up to the line feed that ended them
// or all that came before the wait ended, as the library would collect them.
ReplyReading ReadReply(std::string_view received);

// The bytes as the library's transaction trace writes them: printable ASCII as it is,
// \\, \r, \n, \t, and \xHH for every other byte.
std::string EscapeBytes(std::string_view bytes);

// The status as the CSV names it, and in words: "ok, a mass in grams", "no_reply,
// nothing came", "not_grams, a mass in kg".
std::string DescribeStatus(const ReplyReading& reply);

}  // namespace pesecom::acqhost
