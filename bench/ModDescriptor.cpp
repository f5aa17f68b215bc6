// The mod descriptor's scan (the id and the capabilities, as a mod is read) against the regular
// expressions it stands for, run by PCRE2, on descriptors of 8 to 64 KiB made of long blank
// stretches or of many unfinished lists. Prints each size, the fitted growth of each side, and the
// ratio of their times at each size.
//
//   build/bench/bench/ModDescriptor [--benchmark_filter=...]
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <ostream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "DescriptorPatterns.h"
#include "launch/VarneskMods.h"

namespace {

// `head`, then `filler` as often as fits, then `tail`: at most `size` bytes.
std::string Descriptor(std::size_t size, const std::string& head, const std::string& filler,
                       const std::string& tail) {
    std::string text = head;
    while (text.size() + filler.size() + tail.size() <= size) {
        text += filler;
    }
    return text + tail;
}

template <class Find>
void Run(benchmark::State& state, Find find, const char* head, const char* filler, const char* tail) {
    const std::string text = Descriptor(static_cast<std::size_t>(state.range(0)), head, filler, tail);
    for (auto _ : state) {
        benchmark::DoNotOptimize(find(text));
    }
    state.SetComplexityN(state.range(0));
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}

void BM_Scan(benchmark::State& state, const char* head, const char* filler, const char* tail) {
    Run(
        state,
        [](std::string_view text) {
            return std::pair(brenmark::VarneskMods::DescriptorId(text),
                             brenmark::VarneskMods::DescriptorCapabilities(text));
        },
        head, filler, tail);
}

void BM_Patterns(benchmark::State& state, const char* head, const char* filler, const char* tail) {
    Run(
        state,
        [](std::string_view text) {
            return std::pair(brenmark::test::PatternId(text), brenmark::test::PatternCapabilities(text));
        },
        head, filler, tail);
}

#define BOTH(name, head, filler, tail)                       \
    BENCHMARK_CAPTURE(BM_Scan, name, head, filler, tail)     \
        ->RangeMultiplier(2)                                 \
        ->Range(8 << 10, 64 << 10)                           \
        ->Complexity()                                       \
        ->Unit(benchmark::kMicrosecond);                     \
    BENCHMARK_CAPTURE(BM_Patterns, name, head, filler, tail) \
        ->RangeMultiplier(2)                                 \
        ->Range(8 << 10, 64 << 10)                           \
        ->Complexity()                                       \
        ->Unit(benchmark::kMicrosecond)

BOTH(lf_then_candidate, "", "\n", "id x=");
BOTH(crlf_then_candidate, "", "\r\n", "id x=");
BOTH(spaces_then_candidate, "", " ", "id x=");
BOTH(lf, "", "\n", "");
BOTH(lf_then_id, "", "\n", "id = 'late'");
BOTH(lf_then_list_candidate, "", "\n", "capabilities x=]");

// Keeps the time per run of each benchmark to print the ratios at the end.
class RatioReporter : public benchmark::ConsoleReporter {
  public:
    RatioReporter() : ConsoleReporter(::isatty(STDOUT_FILENO) ? OO_ColorTabular : OO_Tabular) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.run_type != Run::RT_Iteration || run.error_occurred || run.iterations == 0) continue;
            // "BM_Scan/lf/8192" -> ("lf/8192", seconds per run)
            const std::string name = run.benchmark_name();
            const std::size_t slash = name.find('/');
            auto& side = name.starts_with("BM_Scan/") ? scan_ : patterns_;
            side[name.substr(slash + 1)] = run.real_accumulated_time / static_cast<double>(run.iterations);
            order_.push_back(name.substr(slash + 1));
        }
        ConsoleReporter::ReportRuns(runs);
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        GetOutputStream()
            << "\ninput/bytes                            scan       patterns  patterns / scan\n";
        for (const std::string& key : order_) {
            const auto s = scan_.find(key);
            const auto p = patterns_.find(key);
            if (s == scan_.end() || p == patterns_.end() || !printed_.insert(key).second) continue;
            char line[200];
            std::snprintf(line, sizeof line, "%-32s %9.1f us %11.3f ms %14.2f\n", key.c_str(),
                          s->second * 1e6, p->second * 1e3, p->second / s->second);
            GetOutputStream() << line;
        }
        GetOutputStream() << std::flush;
    }

  private:
    std::map<std::string, double> scan_, patterns_;
    std::vector<std::string> order_;
    std::set<std::string> printed_;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
