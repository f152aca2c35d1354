/*
 * Sorts a reply into a status and a cause, and words the cause for the user. ClassifyReply settles
 * replies too short to decode by their length; the others go through ReplyReader, which walks the
 * text from left to right and returns at the first thing that does not fit a mass. A text that
 * fits is Ok only when the library's value, printed by MassText with as many decimals, equals the
 * number written. ReplyExplanation turns the cause into advice.
 */
#include "tools/acqhost/replies/balance_reply.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <utility>

namespace pesecom::acqhost {

namespace {

// StatusName and StatusOfName both search this table, so that a name written by one is read back
// by the other. A status without a row here would be named "unknown".
constexpr std::array<std::pair<ReplyStatus, std::string_view>, 5> kStatusNames{{
    {ReplyStatus::Ok, "ok"},
    {ReplyStatus::NoReply, "no_reply"},
    {ReplyStatus::NotAMass, "not_a_mass"},
    {ReplyStatus::NotGrams, "not_grams"},
    {ReplyStatus::Unknown, "unknown"},
}};

// A unit is a short word: g, kg, mg, ct, lb, oz, ozt, dwt, pcs, %; a longer one is a
// message.
constexpr std::size_t kLongestUnit = 4;
// Fixed notation of a double with up to 254 decimals (a reply of 255 characters).
constexpr std::size_t kLongestMassText = 309 + 1 + kReplyTextCapacity;

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

bool IsLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Space to tilde, the printable ASCII characters. A byte with its top bit set fails whether char
// is signed or not.
bool IsPrintable(char c) {
    return c >= ' ' && c <= '~';
}

bool IsUnitCharacter(char c) {
    return IsLetter(c) || c == '%';
}

BalanceReply Replied(ReplyStatus status, ReplyCause cause) {
    BalanceReply reply;
    reply.status = status;
    reply.cause = cause;
    return reply;
}

// The reply text as the library collected it: the bytes without their NULs, and no more
// than it keeps.
std::string CollectedText(std::string_view received) {
    std::string text;
    for (const char c : received) {
        // The room is counted after the NULs are dropped, so they take none of the 255 places.
        if (c != '\0' && text.size() < kReplyTextCapacity) {
            text += c;
        }
    }
    return text;
}

// The reply read as a balance prints a mass: a sign or a space first, spaces, the number,
// spaces, the unit, spaces, the line end.
class ReplyReader {
  public:
    // Keeps a view, so the text must outlive the reader. Read moves at_ and stores the parts it
    // finds, so one reader serves one reply.
    explicit ReplyReader(std::string_view text) : text_(text) {}

    // For "+  116.60 g" and a line end: the line end goes, the sign moves at_ to 1, the digits
    // taken are 116 and 60, the unit is g and the end is reached. A value of 116.6 prints as
    // "116.60" with 2 decimals, which matches, so the reply is Ok with decimals 2.
    BalanceReply Read(double value) {
        text_ = WithoutLineEnd(text_);
        // Must come after the line end is cut, since CR and LF are outside the printable range
        // themselves.
        if (!std::all_of(text_.begin(), text_.end(), IsPrintable)) {
            return NotAMass(ReplyCause::Garbled);
        }
        if (!text_.empty() && (text_[0] == '+' || text_[0] == '-')) {
            negative_ = text_[0] == '-';
            at_ = 1;
        }
        // Noted before the spaces are skipped, while at_ is 1 only if a sign was taken.
        const bool signed_first = at_ == 1;
        SkipSpaces();
        // A minus counts as a sign only with a digit, or a point and a digit, after it. So "  -1.5
        // g" gives SignInside and "+ -1.5 g" gives MoreThanMass, while the dashes of "  --- g" go
        // on to NoNumberAt.
        if (At('-') && (IsDigitAt(at_ + 1) || (IsAt(at_ + 1, '.') && IsDigitAt(at_ + 2)))) {
            return NotAMass(signed_first ? ReplyCause::MoreThanMass : ReplyCause::SignInside);
        }
        // A plus sign after the spaces changes nothing the library reads.
        if (At('+') && !signed_first) {
            ++at_;
        }
        const std::size_t number_start = at_;
        integer_digits_ = TakeDigits();
        const bool point = At('.');
        if (point) {
            ++at_;
            fraction_digits_ = TakeDigits();
        }
        // Digits on one side of the point are enough: "5." and ".5" both pass as numbers.
        if (integer_digits_.empty() && fraction_digits_.empty()) {
            return NoNumberAt(number_start);
        }
        // "116,60 g" stops here. A comma with no digit after it is left for TakeWord.
        if (At(',') && IsDigitAt(at_ + 1)) {
            return NotAMass(ReplyCause::DecimalComma);
        }
        // Looked for before the unit, which may follow the digits without a space: "1.2E+3" is an
        // exponent, but an e with no digit after it starts a word.
        if ((At('e') || At('E')) && ExponentFollows()) {
            return NotAMass(ReplyCause::ENotation);
        }
        SkipSpaces();
        const std::string_view unit = TakeWord();
        SkipSpaces();
        // One word may follow the number; "116.60 g 2" still has the 2 left and is refused.
        if (at_ != text_.size()) {
            return NotAMass(ReplyCause::MoreThanMass);
        }
        // A reply that names no unit is taken as grams.
        if (!unit.empty() && unit != "g") {
            // "0.257 kg" gives NotGrams with the unit kg. In "5 error" the word has five letters,
            // too long for a unit, so it is ErrorText; in "5 12" it has no letter, so it is
            // MoreThanMass.
            const bool a_unit = unit.size() <= kLongestUnit &&
                                std::all_of(unit.begin(), unit.end(), IsUnitCharacter);
            if (a_unit) {
                BalanceReply reply = Replied(ReplyStatus::NotGrams, ReplyCause::OtherUnit);
                reply.unit = std::string(unit);
                return reply;
            }
            return NotAMass(std::any_of(unit.begin(), unit.end(), IsLetter)
                                ? ReplyCause::ErrorText
                                : ReplyCause::MoreThanMass);
        }
        // The library reads every digit of the text; what it made of them must be the
        // number written, at the balance's resolution.
        const int decimals = static_cast<int>(fraction_digits_.size());
        // Compared as text because a number such as 116.6 has no exact double, yet printed at the
        // reply's own decimals it gives the written digits again. The sign counts even at zero:
        // "-0.00" does not match a value of 0.0.
        if (MassText(value, decimals) != WrittenNumber()) {
            return NotAMass(ReplyCause::MoreThanMass);
        }
        BalanceReply reply = Replied(ReplyStatus::Ok, ReplyCause::Mass);
        reply.decimals = decimals;
        return reply;
    }

  private:
    // The LF is cut before the CR because it stands last; either may be absent.
    static std::string_view WithoutLineEnd(std::string_view text) {
        if (text.ends_with('\n')) {
            text.remove_suffix(1);
        }
        if (text.ends_with('\r')) {
            text.remove_suffix(1);
        }
        return text;
    }

    static BalanceReply NotAMass(ReplyCause cause) { return Replied(ReplyStatus::NotAMass, cause); }

    // Where a number should start there is none: words, or no digit at all (dashes,
    // perhaps before the unit g).
    BalanceReply NoNumberAt(std::size_t start) const {
        std::string_view rest = text_.substr(start);
        // With only spaces left, find_last_not_of gives npos, npos + 1 wraps to 0, and the whole
        // rest is removed.
        rest.remove_suffix(rest.size() - (rest.find_last_not_of(' ') + 1));
        // The unit g has to go before letters are looked for, or "--- g" would be an ErrorText
        // instead of NoNumber.
        if (rest == "g" || rest.ends_with(" g")) {
            rest.remove_suffix(1);
        }
        // Letters are tested before digits: "Err 5" is an error text, and "*5" is more than a
        // mass.
        if (std::any_of(rest.begin(), rest.end(), IsLetter)) {
            return NotAMass(ReplyCause::ErrorText);
        }
        if (std::any_of(rest.begin(), rest.end(), IsDigit)) {
            return NotAMass(ReplyCause::MoreThanMass);
        }
        return NotAMass(ReplyCause::NoNumber);
    }

    [[nodiscard]] bool At(char c) const { return IsAt(at_, c); }
    [[nodiscard]] bool IsAt(std::size_t place, char c) const {
        return place < text_.size() && text_[place] == c;
    }
    [[nodiscard]] bool IsDigitAt(std::size_t place) const {
        return place < text_.size() && IsDigit(text_[place]);
    }

    // After an 'e' or 'E': an optional sign and a digit.
    [[nodiscard]] bool ExponentFollows() const {
        std::size_t place = at_ + 1;
        if (place < text_.size() && (text_[place] == '+' || text_[place] == '-')) {
            ++place;
        }
        return IsDigitAt(place);
    }

    void SkipSpaces() {
        while (At(' ')) {
            ++at_;
        }
    }

    std::string_view TakeDigits() {
        const std::size_t start = at_;
        while (IsDigitAt(at_)) {
            ++at_;
        }
        return text_.substr(start, at_ - start);
    }

    std::string_view TakeWord() {
        const std::size_t start = at_;
        while (at_ < text_.size() && text_[at_] != ' ') {
            ++at_;
        }
        return text_.substr(start, at_ - start);
    }

    // The number as the reply writes it, in the form MassText gives: its sign when it is
    // a minus, no leading zeros, a zero before the point.
    [[nodiscard]] std::string WrittenNumber() const {
        // "007.50" becomes "7.50" and ".5" becomes "0.5", as to_chars prints them; without this,
        // equal numbers would compare as different.
        std::string number = negative_ ? "-" : "";
        const std::size_t first_significant = integer_digits_.find_first_not_of('0');
        if (first_significant == std::string_view::npos) {
            number += '0';
        } else {
            number += integer_digits_.substr(first_significant);
        }
        if (!fraction_digits_.empty()) {
            number.append(".").append(fraction_digits_);
        }
        return number;
    }

    std::string_view text_;
    std::size_t at_ = 0;
    bool negative_ = false;
    std::string_view integer_digits_;
    std::string_view fraction_digits_;
};

}  // namespace

std::string_view StatusName(ReplyStatus status) {
    for (const auto& [named, name] : kStatusNames) {
        if (named == status) {
            return name;
        }
    }
    return "unknown";
}

std::optional<ReplyStatus> StatusOfName(std::string_view name) {
    for (const auto& [status, named] : kStatusNames) {
        if (named == name) {
            return status;
        }
    }
    return std::nullopt;
}

BalanceReply ClassifyReply(std::string_view received, std::size_t reply_length, double value,
                           std::string escaped) {
    BalanceReply reply;
    // The library's own count decides here, not the size of received. Bytes that are all NULs
    // still count as something received, so they give Short and not Nothing.
    if (reply_length < kShortestDecodedReply) {
        reply = Replied(ReplyStatus::NoReply,
                        received.empty() ? ReplyCause::Nothing : ReplyCause::Short);
    } else {
        // A named string, because the reader only views it.
        const std::string text = CollectedText(received);
        reply = ReplyReader(text).Read(value);
    }
    // Set after both branches, so that a reply keeps its raw text whatever its status.
    reply.text = std::move(escaped);
    return reply;
}

std::string MassText(double grams, int decimals) {
    std::array<char, kLongestMassText> buffer{};
    // to_chars ignores the locale, so the separator is a point everywhere. When the digits do not
    // fit the buffer the result is empty, which equals no WrittenNumber, as that has at least one
    // digit.
    const auto [end, error] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), grams,
                                            std::chars_format::fixed, decimals);
    return std::string(buffer.data(), error == std::errc{} ? end : buffer.data());
}

std::optional<std::string> ReplyExplanation(const BalanceReply& reply) {
    const std::string prefix = std::string(StatusName(reply.status)) + ": ";
    switch (reply.cause) {
        case ReplyCause::Nothing:
            return prefix +
                   "nothing came from the balance in 3 s: check that it is on, that its cable "
                   "is plugged in at both ends, and that its interface is set to 1200 baud 7O1";
        case ReplyCause::Short:
            return prefix +
                   "the balance's reply is shorter than the 16 characters of a reading: see its "
                   "display; a reply cut short can also be a loose cable or line settings other "
                   "than 1200 baud 7O1";
        case ReplyCause::ErrorText:
            return prefix + "the balance replies with an error text: see its display";
        case ReplyCause::NoNumber:
            return prefix +
                   "the balance's reply holds no number (it may be settling, overloaded or "
                   "below its range): see its display";
        case ReplyCause::ENotation:
            return prefix +
                   "the balance writes its number with an exponent, which the library does not "
                   "read: set the balance to print plain numbers";
        case ReplyCause::SignInside:
            return prefix +
                   "the balance's minus sign is not its reply's first character, and the "
                   "library drops it: set the balance to print the sign first";
        case ReplyCause::DecimalComma:
            return prefix +
                   "the balance writes a comma before its decimals, which the library reads as "
                   "digits of the number: set its decimal separator to a point";
        case ReplyCause::Garbled:
            return prefix +
                   "the balance's reply holds bytes that are no text: set its interface to "
                   "1200 baud, 7 data bits, odd parity, 1 stop bit";
        case ReplyCause::MoreThanMass:
            return prefix +
                   "the balance's reply holds more than a number and its unit, and the library "
                   "reads every digit of it: set the balance to print the mass alone";
        case ReplyCause::OtherUnit:
            // The one advice that needs more than the cause: ReplyReader fills in the unit with
            // OtherUnit alone.
            return prefix + "the balance replies in " + reply.unit + ": set its unit to g";
        case ReplyCause::Mass:
        case ReplyCause::Untraced:
            break;
    }
    return std::nullopt;
}

}  // namespace pesecom::acqhost
