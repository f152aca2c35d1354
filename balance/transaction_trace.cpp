#include "balance/transaction_trace.h"

#include <algorithm>
#include <charconv>
#include <chrono>

namespace pesecom {

namespace {

constexpr std::string_view kHexDigits = "0123456789ABCDEF";
constexpr std::size_t kLongestEscape = 4;  // \xHH
constexpr int64_t kMicrosecondsPerSecond = 1'000'000;

// The longest text of each field but the two byte fields: a time stamp with a year of up
// to six digits, a write result, a count and a length in decimal, the longer ending, a
// duration of up to 19 digits of seconds, and a double in its shortest round-trip form.
constexpr std::size_t kLongestTime = 30;
constexpr std::size_t kLongestPort = 8;
constexpr std::size_t kLongestNumber = 20;
constexpr std::size_t kLongestEnd = std::string_view("line-feed").size();
constexpr std::size_t kLongestDuration = 19 + 1 + 6;
constexpr std::size_t kLongestValue = 24;
constexpr std::size_t kFieldCount = 10;
static_assert(kLongestTime + kLongestPort + kLongestEscape * kTracedSentBytes + kLongestNumber +
                  kLongestEscape * ReceivedBytes::kCapacity + 2 * kLongestNumber + kLongestEnd +
                  kLongestDuration + kLongestValue + kFieldCount <=
              kTraceRecordCapacity);

// Appends to a fixed buffer; what would not fit is left out, which the capacity above
// rules out for every record.
class LineWriter {
  public:
    explicit LineWriter(std::span<char> buffer) : buffer_(buffer) {}

    void Put(std::string_view text) {
        const std::size_t length = std::min(text.size(), Room());
        std::copy_n(text.begin(), length, buffer_.begin() + static_cast<std::ptrdiff_t>(used_));
        used_ += length;
    }
    void Put(char c) { Put(std::string_view(&c, 1)); }
    void PutEscaped(std::string_view bytes) { used_ += EscapeTraceBytes(bytes, Rest()); }
    // A whole number, with leading zeros up to `width` digits.
    void PutNumber(int64_t number, int width = 1) {
        std::array<char, kLongestNumber> digits{};
        const auto [end, error] =
            std::to_chars(digits.data(), digits.data() + digits.size(), number);
        const auto length = static_cast<int>(end - digits.data());
        for (int i = length; i < width; ++i) {
            Put('0');
        }
        Put(std::string_view(digits.data(), end));
    }
    // The shortest text that reads back as the same double.
    void PutValue(double value) {
        const std::span<char> rest = Rest();
        const auto [end, error] = std::to_chars(rest.data(), rest.data() + rest.size(), value);
        if (error == std::errc{}) {
            used_ += static_cast<std::size_t>(end - rest.data());
        }
    }

    [[nodiscard]] std::string_view Line() const { return {buffer_.data(), used_}; }

  private:
    [[nodiscard]] std::size_t Room() const { return buffer_.size() - used_; }
    [[nodiscard]] std::span<char> Rest() const { return buffer_.subspan(used_); }

    std::span<char> buffer_;
    std::size_t used_ = 0;
};

// ISO 8601 in UTC to the microsecond: 2024-03-05T14:07:09.046512Z.
void PutTime(LineWriter& line, int64_t unix_microseconds) {
    using std::chrono::microseconds;
    const std::chrono::sys_time<microseconds> instant{microseconds{unix_microseconds}};
    const std::chrono::sys_days day = std::chrono::floor<std::chrono::days>(instant);
    const std::chrono::year_month_day date{day};
    const std::chrono::hh_mm_ss<microseconds> time{instant - day};
    line.PutNumber(static_cast<int>(date.year()), 4);
    line.Put('-');
    line.PutNumber(static_cast<unsigned>(date.month()), 2);
    line.Put('-');
    line.PutNumber(static_cast<unsigned>(date.day()), 2);
    line.Put('T');
    line.PutNumber(time.hours().count(), 2);
    line.Put(':');
    line.PutNumber(time.minutes().count(), 2);
    line.Put(':');
    line.PutNumber(time.seconds().count(), 2);
    line.Put('.');
    line.PutNumber(time.subseconds().count(), 6);
    line.Put('Z');
}

// Seconds to the microsecond, 3.004512.
void PutDuration(LineWriter& line, int64_t microseconds) {
    const int64_t duration = std::max<int64_t>(microseconds, 0);
    line.PutNumber(duration / kMicrosecondsPerSecond);
    line.Put('.');
    line.PutNumber(duration % kMicrosecondsPerSecond, 6);
}

}  // namespace

std::size_t EscapeTraceBytes(std::string_view bytes, std::span<char> out) {
    std::size_t used = 0;
    for (const char c : bytes) {
        std::array<char, kLongestEscape> escape{'\\', c, '\0', '\0'};
        std::size_t length = 2;
        const auto code = static_cast<unsigned char>(c);
        if (c == '\r') {
            escape[1] = 'r';
        } else if (c == '\n') {
            escape[1] = 'n';
        } else if (c == '\t') {
            escape[1] = 't';
        } else if (c == '\\') {
            escape[1] = '\\';
        } else if (code >= 0x20 && code < 0x7F) {
            escape[0] = c;
            length = 1;
        } else {
            escape[1] = 'x';
            escape[2] = kHexDigits[code / 16];
            escape[3] = kHexDigits[code % 16];
            length = kLongestEscape;
        }
        if (out.size() - used < length) {
            break;
        }
        std::copy_n(escape.begin(), length, out.begin() + static_cast<std::ptrdiff_t>(used));
        used += length;
    }
    return used;
}

std::string_view FormatTraceRecord(const TransactionRecord& record,
                                   std::span<char, kTraceRecordCapacity> buffer) {
    LineWriter line(buffer);
    PutTime(line, record.unix_microseconds);
    line.Put('\t');
    line.Put(record.port.substr(0, kLongestPort));
    line.Put('\t');
    line.PutEscaped(record.sent.substr(0, kTracedSentBytes));
    line.Put('\t');
    line.PutNumber(record.write_result);
    line.Put('\t');
    line.PutEscaped(record.received.substr(0, ReceivedBytes::kCapacity));
    line.Put('\t');
    line.PutNumber(static_cast<int64_t>(record.received_count));
    line.Put('\t');
    line.PutNumber(static_cast<int64_t>(record.reply_length));
    line.Put('\t');
    line.Put(record.end == CollectionEnd::LineFeed ? "line-feed" : "time-out");
    line.Put('\t');
    PutDuration(line, record.duration_microseconds);
    line.Put('\t');
    line.PutValue(record.value);
    line.Put('\n');
    return line.Line();
}

}  // namespace pesecom
