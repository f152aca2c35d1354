// The reply decoder against the C library's and the standard library's conversions. The
// decoder runs what one reading costs, DecodeReply on the whole reply (the filter, then the
// integer path for these short decimals); the others convert the text the filter leaves.
#include "balance/reply_decoder.h"

#include <benchmark/benchmark.h>

#include <array>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace {

using pesecom::ReplyText;

constexpr std::array<std::string_view, 5> kReplies = {
    "+     123.45 g\r\n",   "-       12.5 g\r\n",  "      123.45 g\r\n",
    "+ 1 234.5 g     \r\n", "+   2195.6688 g\r\n",
};

// The filtered replies, NUL-terminated for strtod.
std::vector<std::string> FilteredReplies() {
    std::vector<std::string> filtered;
    filtered.reserve(kReplies.size());
    for (std::string_view reply : kReplies) {
        ReplyText text(reply);
        pesecom::FilterReply(text);
        filtered.emplace_back(text.View());
    }
    return filtered;
}

void DecodeReplies(benchmark::State& state) {
    std::vector<ReplyText> replies;
    replies.reserve(kReplies.size());
    for (std::string_view reply : kReplies) {
        replies.emplace_back(reply);
    }
    while (state.KeepRunning()) {
        for (const ReplyText& reply : replies) {
            ReplyText text = reply;
            benchmark::DoNotOptimize(text);
            double grams = pesecom::DecodeReply(text);
            benchmark::DoNotOptimize(grams);
        }
    }
}

std::vector<ReplyText> FilteredReplyTexts() {
    std::vector<ReplyText> texts;
    texts.reserve(kReplies.size());
    for (const std::string& filtered : FilteredReplies()) {
        texts.emplace_back(filtered);
    }
    return texts;
}

// TextToReal and RoundToDouble on filtered texts, each setting the working precision.
void ConvertFilteredTexts(benchmark::State& state) {
    const std::vector<ReplyText> texts = FilteredReplyTexts();
    while (state.KeepRunning()) {
        for (const ReplyText& text : texts) {
            double grams = pesecom::RoundToDouble(pesecom::TextToReal(text).value);
            benchmark::DoNotOptimize(grams);
        }
    }
}

// The same in SoftExtended, the working precision where long double is not the x87
// format.
void ConvertInSoftExtended(benchmark::State& state) {
    const std::vector<ReplyText> texts = FilteredReplyTexts();
    while (state.KeepRunning()) {
        for (const ReplyText& text : texts) {
            double grams =
                pesecom::RoundToDoubleIn(pesecom::TextToRealIn<pesecom::SoftExtended>(text).value);
            benchmark::DoNotOptimize(grams);
        }
    }
}

void ConvertWithStrtod(benchmark::State& state) {
    const std::vector<std::string> texts = FilteredReplies();
    while (state.KeepRunning()) {
        for (const std::string& text : texts) {
            double grams = std::strtod(text.c_str(), nullptr);
            benchmark::DoNotOptimize(grams);
        }
    }
}

// from_chars takes neither a leading space nor a '+', so those are stepped over first.
void ConvertWithFromChars(benchmark::State& state) {
    const std::vector<std::string> texts = FilteredReplies();
    while (state.KeepRunning()) {
        for (const std::string& text : texts) {
            std::string_view number = text;
            if (number.front() == ' ' || number.front() == '+') {
                number.remove_prefix(1);
            }
            double grams = 0.0;
            const auto result =
                std::from_chars(number.data(), number.data() + number.size(), grams);
            benchmark::DoNotOptimize(result.ec);
            benchmark::DoNotOptimize(grams);
        }
    }
}

constexpr double kMinTime = 0.4;

BENCHMARK(DecodeReplies)->MinTime(kMinTime);
BENCHMARK(ConvertFilteredTexts)->MinTime(kMinTime);
BENCHMARK(ConvertInSoftExtended)->MinTime(kMinTime);
BENCHMARK(ConvertWithStrtod)->MinTime(kMinTime);
BENCHMARK(ConvertWithFromChars)->MinTime(kMinTime);

// Shows the runs as usual and keeps each benchmark's time per iteration for the ratios. With
// --benchmark_repetitions the median of the repetitions is kept, which, together with
// --benchmark_enable_random_interleaving, keeps a burst of load on a shared machine from
// landing on one benchmark only.
class RatioReporter : public benchmark::ConsoleReporter {
  public:
    RatioReporter() : ConsoleReporter(OO_None) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.error_occurred) {
                continue;
            }
            const std::string& name = run.run_name.function_name;
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
                times_[name] = run.GetAdjustedCPUTime();
                medians_.insert(name);
            } else if (run.run_type == Run::RT_Iteration && medians_.count(name) == 0) {
                times_[name] = run.GetAdjustedCPUTime();
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }

    void PrintRatio(const std::string& numerator, const std::string& denominator,
                    const char* label) const {
        const auto top = times_.find(numerator);
        const auto bottom = times_.find(denominator);
        // A benchmark left out by --benchmark_filter has no time.
        if (top == times_.end() || bottom == times_.end() || bottom->second <= 0.0) {
            return;
        }
        std::printf("%s: %.2fx\n", label, top->second / bottom->second);
    }

  private:
    std::map<std::string, double> times_;
    std::set<std::string> medians_;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    reporter.PrintRatio("DecodeReplies", "ConvertWithStrtod", "decoder vs strtod");
    reporter.PrintRatio("DecodeReplies", "ConvertWithFromChars", "decoder vs from_chars");
    reporter.PrintRatio("ConvertFilteredTexts", "ConvertWithStrtod", "conversion only vs strtod");
    reporter.PrintRatio("ConvertFilteredTexts", "ConvertWithFromChars",
                        "conversion only vs from_chars");
    reporter.PrintRatio("ConvertInSoftExtended", "ConvertFilteredTexts",
                        "conversion in SoftExtended vs in Extended");
    return 0;
}
