// What the balance replied to a reading, as acqhost tells it from the library's one
// double: a mass in grams, no reply, a reply that is no mass, or a mass in another unit.
// The library's 777.0 and 0.0 are values a real mass can have too; the reply's text,
// from the library's transaction trace, tells them apart.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pesecom::acqhost {

// As the CSV's status column names them (StatusName).
enum class ReplyStatus : uint8_t {
    Ok,        // a mass in grams, the library's value
    NoReply,   // nothing, or fewer than the 16 characters the library decodes
    NotAMass,  // the library's value is not the number the balance meant
    NotGrams,  // a mass in a unit other than g
    Unknown,   // no trace of the reading: the library's value alone
};

// Why a reply has its status, finer than the status, for what acqhost tells the user.
enum class ReplyCause : uint8_t {
    Mass,          // Ok
    Nothing,       // NoReply: not a byte came
    Short,         // NoReply: fewer than 16 characters
    ErrorText,     // NotAMass: words where the number would be
    NoNumber,      // NotAMass: no digit at all (dashes, spaces)
    ENotation,     // NotAMass: a number with an exponent
    SignInside,    // NotAMass: a minus sign after the reply's first character
    DecimalComma,  // NotAMass: a comma before the decimals
    Garbled,       // NotAMass: bytes that are no text (line settings that do not match)
    MoreThanMass,  // NotAMass: more than a number and a unit, or a number a double cannot hold
    OtherUnit,     // NotGrams
    Untraced,      // Unknown
};

// The shortest reply the library decodes, line end included.
inline constexpr std::size_t kShortestDecodedReply = 16;
// The most characters the library keeps of a reply; the rest are dropped.
inline constexpr std::size_t kReplyTextCapacity = 255;

struct BalanceReply {
    ReplyStatus status = ReplyStatus::Unknown;
    ReplyCause cause = ReplyCause::Untraced;
    // The bytes received, as the trace escapes them (\r, \n, \t, \\, \xHH); empty when
    // nothing came or without a trace.
    std::string text;
    // Ok: the digits after the point in the reply's number, the balance's resolution.
    int decimals = 0;
    // NotGrams: the unit the reply names.
    std::string unit;
};

// "ok", "no_reply", "not_a_mass", "not_grams", "unknown".
std::string_view StatusName(ReplyStatus status);
std::optional<ReplyStatus> StatusOfName(std::string_view name);

// What the balance's reply was, from the bytes the library read (`received`, NULs
// included, as the trace keeps them), the length of the reply text the library collected
// from them (`reply_length`) and the value it returned in grams. `escaped` is the
// received bytes as the trace wrote them, kept as the reply's text.
BalanceReply ClassifyReply(std::string_view received, std::size_t reply_length, double value,
                           std::string escaped);

// The mass as the balance wrote it: `grams` in fixed notation with `decimals` digits after
// the point ("116.60", "100.00", "777.00", "-0.00"), the exact value of the double at
// that resolution.
std::string MassText(double grams, int decimals);

// What a reply of this status and cause means and what to do about it, for standard
// error: "not_grams: the balance replies in kg: set its unit to g". None for Ok and Unknown.
std::optional<std::string> ReplyExplanation(const BalanceReply& reply);

}  // namespace pesecom::acqhost
