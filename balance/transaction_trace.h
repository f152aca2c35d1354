// The transaction trace's record: what one weighing transaction sent and received, how
// its collection ended, how long it took and what it returned, as one line of
// tab-separated fields. The bytes are escaped, so that a record holds no tab or line end
// of its own. docs/trace.md describes the format for the programs that read it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace pesecom {

// The first line of every trace opened: the format's name and version, then the names
// of a record's fields in their order.
inline constexpr std::string_view kTraceHeader =
    "pesecom-trace 1\ttime\tport\tsent\twrite_result\treceived\treceived_count\treply_length\tend"
    "\tduration\tvalue\n";

// A record fits a pipe's atomic write (4096 bytes on Linux), so that a pipe takes it
// whole or not at all.
inline constexpr std::size_t kTraceRecordCapacity = 4096;

// What ended a reply's collection.
enum class CollectionEnd : uint8_t { LineFeed, TimeOut };

// Every byte a traced transaction read, NULs and the characters a full reply text
// dropped included, kept up to a bound that is more than twice what 3 s bring at 1200
// baud; the count goes on past it.
class ReceivedBytes {
  public:
    static constexpr std::size_t kCapacity = 960;

    constexpr void Clear() {
        kept_ = 0;
        count_ = 0;
    }
    constexpr void Append(char c) {
        if (kept_ < kCapacity) {
            bytes_[kept_++] = c;
        }
        ++count_;
    }
    [[nodiscard]] constexpr std::string_view Kept() const { return {bytes_.data(), kept_}; }
    [[nodiscard]] constexpr uint64_t Count() const { return count_; }

  private:
    std::array<char, kCapacity> bytes_{};
    std::size_t kept_ = 0;
    uint64_t count_ = 0;
};

// The bytes sent that a record shows; the command is one.
inline constexpr std::size_t kTracedSentBytes = 16;

struct TransactionRecord {
    // When the collection began, just after the command went out: UTC, in microseconds
    // since 1970.
    int64_t unix_microseconds = 0;
    std::string_view port;
    std::string_view sent;  // at most kTracedSentBytes shown
    // What the write of the command returned: the bytes sent, or a negative CommError.
    int16_t write_result = 0;
    std::string_view received;  // at most ReceivedBytes::kCapacity shown
    uint64_t received_count = 0;
    // The reply text's length when the collection ended, before decoding; 255 is full.
    std::size_t reply_length = 0;
    CollectionEnd end = CollectionEnd::TimeOut;
    int64_t duration_microseconds = 0;
    double value = 0.0;
};

// The bytes as a record shows them: printable ASCII as it is, a backslash doubled, \r,
// \n and \t, and every other byte as \x with two upper-case hex digits. `out` holds at
// least four characters a byte; returns the characters written.
std::size_t EscapeTraceBytes(std::string_view bytes, std::span<char> out);

// The record as one line with its line feed, in `buffer`.
std::string_view FormatTraceRecord(const TransactionRecord& record,
                                   std::span<char, kTraceRecordCapacity> buffer);

}  // namespace pesecom
