// The transaction trace end to end: pesecom1 loaded by the real loader with PESECOM_TRACE
// set, reading balance-sim over a pseudo-terminal, its records read back as a script
// would; and destinations that cannot take a record, which must leave every reading as
// it is and on time.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/balance_sim_process.h"
#include "tests/support/line_timing.h"
#include "tests/support/scratch_directory.h"

namespace pesecom {
namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;
using std::chrono::system_clock;
using test::BalanceSimProcess;

constexpr const char* kHeader =
    "pesecom-trace 1\ttime\tport\tsent\twrite_result\treceived\treceived_count\treply_length\tend"
    "\tduration\tvalue";

// pesecom1 loaded for the life of the object, its port and trace as the environment
// said at the load.
class Pesecom1 {
  public:
    Pesecom1() : handle_(dlopen(PESECOM1_LIBRARY, RTLD_NOW | RTLD_LOCAL)) {
        if (handle_ != nullptr) {
            ead_ = reinterpret_cast<double (*)(int16_t)>(dlsym(handle_, "EAD"));
        }
    }
    ~Pesecom1() {
        if (handle_ != nullptr) {
            dlclose(handle_);
        }
    }
    Pesecom1(const Pesecom1&) = delete;
    Pesecom1& operator=(const Pesecom1&) = delete;

    [[nodiscard]] bool Ok() const { return ead_ != nullptr; }
    [[nodiscard]] double Read() const { return ead_(0); }

  private:
    void* handle_;
    double (*ead_)(int16_t) = nullptr;
};

class TraceTest : public ::testing::Test {
  protected:
    void TearDown() override {
        unsetenv("PESECOM_COM1");
        unsetenv("PESECOM_TRACE");
    }
    static void MapTo(const std::string& device) { setenv("PESECOM_COM1", device.c_str(), 1); }
    static void TraceTo(const std::string& destination) {
        setenv("PESECOM_TRACE", destination.c_str(), 1);
    }
};

std::vector<std::string> LinesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        lines.push_back(text.substr(start, end - start));
        if (end == std::string::npos) {
            break;
        }
        start = end + 1;
    }
    return lines;
}

std::vector<std::string> LinesOfFile(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    return LinesOf(std::string(std::istreambuf_iterator<char>(file), {}));
}

std::vector<std::string> FieldsOf(const std::string& line) {
    std::vector<std::string> fields(1);
    for (const char c : line) {
        if (c == '\t') {
            fields.emplace_back();
        } else {
            fields.back() += c;
        }
    }
    return fields;
}

// A record as a script reads it: its fields by the header's names.
struct Record {
    std::optional<system_clock::time_point> time;
    std::string port;
    std::string sent;
    std::string write_result;
    std::string received;
    std::string received_count;
    std::string reply_length;
    std::string end;
    double duration = -1.0;
    std::string value;
};

std::optional<system_clock::time_point> TimeOf(const std::string& text) {
    tm date{};
    long microseconds = -1;
    char zone = '\0';
    if (std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d.%6ld%c", &date.tm_year, &date.tm_mon,
                    &date.tm_mday, &date.tm_hour, &date.tm_min, &date.tm_sec, &microseconds,
                    &zone) != 8 ||
        zone != 'Z' || text.size() != 27) {
        return std::nullopt;
    }
    date.tm_year -= 1900;
    date.tm_mon -= 1;
    return system_clock::from_time_t(timegm(&date)) + std::chrono::microseconds(microseconds);
}

std::optional<Record> RecordOf(const std::string& line) {
    const std::vector<std::string> fields = FieldsOf(line);
    if (fields.size() != 10) {
        return std::nullopt;
    }
    Record record;
    record.time = TimeOf(fields[0]);
    record.port = fields[1];
    record.sent = fields[2];
    record.write_result = fields[3];
    record.received = fields[4];
    record.received_count = fields[5];
    record.reply_length = fields[6];
    record.end = fields[7];
    std::from_chars(fields[8].data(), fields[8].data() + fields[8].size(), record.duration);
    record.value = fields[9];
    return record;
}

std::string ShortestText(double value) {
    std::array<char, 32> text{};
    const auto [end, error] = std::to_chars(text.data(), text.data() + text.size(), value);
    return {text.data(), end};
}

uint64_t Bits(double value) {
    return std::bit_cast<uint64_t>(value);
}

struct TransactionCase {
    const char* name;
    std::vector<std::string> balance;  // balance-sim's options; an unmapped port when empty
    double mass;
    std::string write_result;
    std::string received;
    std::string received_count;
    std::string reply_length;
    std::string end;
    // The library's time-out, or a reply at once.
    bool timed_out;
};

class TransactionRecordTest : public TraceTest,
                              public ::testing::WithParamInterface<TransactionCase> {};

// One load, one reading: the header, then the reading's record, which says what went out,
// what came back (every byte, escaped), how the collection ended and what was returned.
TEST_P(TransactionRecordTest, TheReadingIsRecordedAfterTheHeader) {
    const TransactionCase& c = GetParam();
    std::optional<BalanceSimProcess> balance;
    if (!c.balance.empty()) {
        balance.emplace(c.balance);
        MapTo(balance->DevicePath());
    }
    const ScratchDirectory scratch;
    const std::filesystem::path trace = scratch.Path() / "trace.tsv";
    TraceTo(trace.string());

    const auto before = system_clock::now();
    double mass = 0.0;
    {
        const Pesecom1 library;
        ASSERT_TRUE(library.Ok()) << dlerror();
        mass = library.Read();
    }
    const auto after = system_clock::now();
    EXPECT_EQ(Bits(mass), Bits(c.mass));

    const std::vector<std::string> lines = LinesOfFile(trace);
    ASSERT_EQ(lines.size(), 2U);
    EXPECT_EQ(lines[0], kHeader);
    const std::optional<Record> record = RecordOf(lines[1]);
    ASSERT_TRUE(record) << lines[1];
    ASSERT_TRUE(record->time) << lines[1];
    EXPECT_GE(*record->time, before - milliseconds(1));
    EXPECT_LE(*record->time, after);
    EXPECT_EQ(record->port, "COM1");
    EXPECT_EQ(record->sent, "o");
    EXPECT_EQ(record->write_result, c.write_result);
    EXPECT_EQ(record->received, c.received);
    EXPECT_EQ(record->received_count, c.received_count);
    EXPECT_EQ(record->reply_length, c.reply_length);
    EXPECT_EQ(record->end, c.end);
    if (c.timed_out) {
        EXPECT_GE(record->duration, test::Seconds(test::kReplyTimeOut).count());
        EXPECT_LT(record->duration, test::Seconds(test::kReplyTimeOutLate).count());
    } else {
        EXPECT_GE(record->duration, 0.0);
        EXPECT_LT(record->duration, test::Seconds(test::kLineFeedLimit).count());
    }
    EXPECT_EQ(record->value, ShortestText(c.mass));
}

const std::string kFullText(255, '1');

INSTANTIATE_TEST_SUITE_P(
    Transactions, TransactionRecordTest,
    ::testing::Values(
        TransactionCase{"Reply",
                        {"--mass", "123.45"},
                        123.45,
                        "1",
                        "+     123.45 g\\r\\n",
                        "16",
                        "16",
                        "line-feed",
                        false},
        TransactionCase{"Nul",
                        {"--reply", "-  \\x00     12.5 g\\r\\n"},
                        -12.5,
                        "1",
                        "-  \\x00     12.5 g\\r\\n",
                        "17",
                        "16",
                        "line-feed",
                        false},
        // The line feed comes when the reply text is full and is dropped: the time-out
        // ends the collection, and the record still shows it arrived.
        TransactionCase{"LineOf256Characters",
                        {"--reply", kFullText + "\\n"},
                        1.1111111111111111e+254,
                        "1",
                        kFullText + "\\n",
                        "256",
                        "255",
                        "time-out",
                        true},
        TransactionCase{"Silence", {"--silent"}, 777.0, "1", "", "0", "0", "time-out", true},
        // The port did not open at load: the command does not go out.
        TransactionCase{"UnmappedPort", {}, 777.0, "-3", "", "0", "0", "time-out", true}),
    [](const ::testing::TestParamInfo<TransactionCase>& param_info) {
        return param_info.param.name;
    });

TEST_F(TraceTest, EachLoadAppendsItsHeaderAndEachReadingARecord) {
    BalanceSimProcess balance({"--mass", "-7.25"});
    MapTo(balance.DevicePath());
    const ScratchDirectory scratch;
    const std::filesystem::path trace = scratch.Path() / "trace.tsv";
    TraceTo(trace.string());
    // The file is its owner's alone, whatever the process's mask allows.
    const mode_t mask = umask(0);
    for (int load = 0; load < 2; ++load) {
        const Pesecom1 library;
        ASSERT_TRUE(library.Ok()) << dlerror();
        EXPECT_EQ(library.Read(), -7.25);
        EXPECT_EQ(library.Read(), -7.25);
    }
    umask(mask);

    struct stat status {};
    ASSERT_EQ(stat(trace.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0600U);
    const std::vector<std::string> lines = LinesOfFile(trace);
    ASSERT_EQ(lines.size(), 6U);
    for (const std::size_t header : {0U, 3U}) {
        EXPECT_EQ(lines[header], kHeader);
        for (const std::size_t reading : {header + 1, header + 2}) {
            const std::optional<Record> record = RecordOf(lines[reading]);
            ASSERT_TRUE(record) << lines[reading];
            EXPECT_EQ(record->value, "-7.25");
        }
    }
}

// A reply that comes after its reading timed out waits in the receive queue until the
// next reading discards it before its command: that reading's record holds nothing of it.
TEST_F(TraceTest, AReplyLateForItsReadingIsInNeitherRecord) {
    const milliseconds reply_delay = test::kReplyTimeOut + milliseconds(300);
    BalanceSimProcess balance(
        {"--mass", "7.25", "--delay-ms", std::to_string(reply_delay.count()), "--replies", "1"});
    MapTo(balance.DevicePath());
    const ScratchDirectory scratch;
    const std::filesystem::path trace = scratch.Path() / "trace.tsv";
    TraceTo(trace.string());
    {
        const Pesecom1 library;
        ASSERT_TRUE(library.Ok()) << dlerror();
        EXPECT_EQ(library.Read(), 777.0);
        // The late reply arrives 0.3 s after the time-out, well before the next command.
        std::this_thread::sleep_for(milliseconds(500));
        EXPECT_EQ(library.Read(), 777.0);
    }

    const std::vector<std::string> lines = LinesOfFile(trace);
    ASSERT_EQ(lines.size(), 3U);
    for (const std::size_t reading : {1U, 2U}) {
        const std::optional<Record> record = RecordOf(lines[reading]);
        ASSERT_TRUE(record) << lines[reading];
        EXPECT_EQ(record->received, "") << lines[reading];
        EXPECT_EQ(record->received_count, "0");
        EXPECT_EQ(record->end, "time-out");
    }
}

// The descriptor a program the host starts would inherit is not the trace's.
TEST_F(TraceTest, TheTraceFileIsAppendedToAndClosedOnExec) {
    const ScratchDirectory scratch;
    const std::filesystem::path trace = scratch.Path() / "trace.tsv";
    TraceTo(trace.string());
    const Pesecom1 library;
    ASSERT_TRUE(library.Ok()) << dlerror();

    std::optional<std::string> flags;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        if (std::filesystem::read_symlink(entry.path(), error) == trace) {
            std::ifstream info("/proc/self/fdinfo/" + entry.path().filename().string());
            for (std::string line; std::getline(info, line);) {
                if (line.starts_with("flags:")) {
                    flags = line.substr(6);
                }
            }
        }
    }
    ASSERT_TRUE(flags) << "the library holds the trace file open";
    const unsigned long bits = std::stoul(*flags, nullptr, 8);
    EXPECT_NE(bits & O_CLOEXEC, 0U);
    EXPECT_NE(bits & O_APPEND, 0U);
    EXPECT_EQ(bits & O_ACCMODE, static_cast<unsigned long>(O_WRONLY));
}

// A host's descriptor given as fd:N: a pipe it reads and a socket it reads from both
// carry the header and the records.
TEST_F(TraceTest, ADescriptorOfTheHostsCarriesTheTrace) {
    BalanceSimProcess balance({"--mass", "123.45"});
    MapTo(balance.DevicePath());
    std::array<int, 2> pipe_ends{};
    ASSERT_EQ(pipe2(pipe_ends.data(), O_CLOEXEC), 0);
    std::array<int, 2> socket_ends{};
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, socket_ends.data()), 0);

    for (const auto& [reader, writer] : {pipe_ends, socket_ends}) {
        TraceTo("fd:" + std::to_string(writer));
        {
            const Pesecom1 library;
            ASSERT_TRUE(library.Ok()) << dlerror();
            EXPECT_EQ(library.Read(), 123.45);
        }
        // The library leaves the host's descriptor open.
        EXPECT_EQ(fcntl(writer, F_GETFD), FD_CLOEXEC);
        close(writer);
        std::string text;
        std::array<char, 4096> chunk{};
        for (ssize_t got = 0; (got = read(reader, chunk.data(), chunk.size())) > 0;) {
            text.append(chunk.data(), static_cast<std::size_t>(got));
        }
        close(reader);
        const std::vector<std::string> lines = LinesOf(text);
        ASSERT_EQ(lines.size(), 2U) << text;
        EXPECT_EQ(lines[0], kHeader);
        const std::optional<Record> record = RecordOf(lines[1]);
        ASSERT_TRUE(record) << lines[1];
        EXPECT_EQ(record->value, "123.45");
    }
}

// The two ends of a pipe or a socket pair, closed at the end unless closed before.
class Ends {
  public:
    enum class Kind : uint8_t { Pipe, Sockets };

    explicit Ends(Kind kind) {
        if (kind == Kind::Pipe) {
            EXPECT_EQ(pipe2(fds_.data(), O_CLOEXEC), 0);
        } else {
            EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds_.data()), 0);
        }
    }
    Ends(const Ends&) = delete;
    Ends& operator=(const Ends&) = delete;
    ~Ends() {
        Close(0);
        Close(1);
    }
    [[nodiscard]] int Reader() const { return fds_[0]; }
    [[nodiscard]] int Writer() const { return fds_[1]; }
    [[nodiscard]] std::string WriterName() const { return "fd:" + std::to_string(fds_[1]); }
    void Close(std::size_t end) {
        if (fds_.at(end) >= 0) {
            close(fds_.at(end));
            fds_.at(end) = -1;
        }
    }

  private:
    std::array<int, 2> fds_{-1, -1};
};

// A destination that cannot take a record: `spoil` makes it so once the library has it,
// and `check` looks at what it leaves behind.
struct Destination {
    std::string name;
    std::function<void()> spoil;
    std::function<void()> check;
};

// Three readings of a balance that replies at once: each gives the mass, well within
// the time a blocked write would never end in. Readings that do not end are given up on
// after 10 s by `release`, which frees what holds them.
void ExpectReadingsOnTime(const Pesecom1& library, const std::function<void()>& release) {
    std::packaged_task<std::vector<double>()> readings([&library] {
        std::vector<double> grams;
        grams.reserve(3);
        for (int i = 0; i < 3; ++i) {
            grams.push_back(library.Read());
        }
        return grams;
    });
    std::future<std::vector<double>> result = readings.get_future();
    const auto start = steady_clock::now();
    std::thread reader(std::move(readings));
    if (result.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
        ADD_FAILURE() << "the readings did not end: the trace held them";
        release();
    }
    reader.join();
    EXPECT_LT(steady_clock::now() - start, std::chrono::seconds(2));
    EXPECT_EQ(result.get(), std::vector<double>(3, 123.45));
}

// Writes until the descriptor, made non-blocking for the while, takes no more.
void Fill(int fd) {
    const int flags = fcntl(fd, F_GETFL);
    fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    const std::string block(4096, 'x');
    while (write(fd, block.data(), block.size()) > 0) {
    }
    while (write(fd, "x", 1) > 0) {
    }
    fcntl(fd, F_SETFL, flags);
}

void Drain(int fd) {
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    std::array<char, 4096> chunk{};
    while (read(fd, chunk.data(), chunk.size()) > 0) {
    }
}

TEST_F(TraceTest, ADestinationThatCannotTakeARecordLeavesTheReadingsAlone) {
    BalanceSimProcess balance({"--mass", "123.45"});
    MapTo(balance.DevicePath());
    const ScratchDirectory scratch;

    // A pipe and a socket whose readers take nothing: full before the first reading,
    // their writing ends blocking as the host made them.
    Ends full_pipe(Ends::Kind::Pipe);
    Ends full_socket(Ends::Kind::Sockets);
    // A pipe whose reader has gone (a write would raise SIGPIPE, which ends this
    // process), and a socket whose peer has.
    Ends deserted_pipe(Ends::Kind::Pipe);
    Ends deserted_socket(Ends::Kind::Sockets);
    // A descriptor that the host closes after the load, and one whose number the host
    // then gives to a file of its own, which the trace must leave as it is.
    Ends closed_pipe(Ends::Kind::Pipe);
    Ends reused_pipe(Ends::Kind::Pipe);
    const std::filesystem::path hosts_file = scratch.Path() / "hosts-own-file";
    // A pipe's read end, on which nothing can be written.
    const Ends read_end(Ends::Kind::Pipe);

    const auto nothing = [] {};
    const std::vector<Destination> destinations{
        {"/dev/full", nothing, nothing},
        {full_pipe.WriterName(), [&] { Fill(full_pipe.Writer()); }, nothing},
        {full_socket.WriterName(), [&] { Fill(full_socket.Writer()); }, nothing},
        {deserted_pipe.WriterName(), [&] { deserted_pipe.Close(0); }, nothing},
        {deserted_socket.WriterName(), [&] { deserted_socket.Close(0); }, nothing},
        {closed_pipe.WriterName(),
         [&] {
             closed_pipe.Close(0);
             closed_pipe.Close(1);
         },
         nothing},
        {reused_pipe.WriterName(),
         [&] {
             const int own = open(hosts_file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
             ASSERT_GE(own, 0);
             ASSERT_EQ(dup2(own, reused_pipe.Writer()), reused_pipe.Writer());
             close(own);
         },
         [&] { EXPECT_EQ(std::filesystem::file_size(hosts_file), 0U); }},
        {"fd:" + std::to_string(read_end.Reader()), nothing, nothing},
        {"fd:12x", nothing, nothing},
        {(scratch.Path() / "no-such-folder" / "trace.tsv").string(), nothing, nothing},
    };
    const auto release = [&] {
        Drain(full_pipe.Reader());
        Drain(full_socket.Reader());
    };
    for (const Destination& destination : destinations) {
        SCOPED_TRACE(destination.name);
        TraceTo(destination.name);
        const Pesecom1 library;
        ASSERT_TRUE(library.Ok()) << dlerror();
        destination.spoil();
        ExpectReadingsOnTime(library, release);
        destination.check();
    }
}

}  // namespace
}  // namespace pesecom
