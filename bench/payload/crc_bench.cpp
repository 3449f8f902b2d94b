// Times check_image over the carried CodeImage against a table-driven and a
// slicing-by-8 CRC of the same bytes, then prints how far apart they are.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "payload/crc.h"
#include "payload/payload.h"
#include "reference_crc.h"

namespace {

int64_t code_image_bytes() {
    int64_t total = 0;
    for (uint16_t p = 0; p < image_piece_count; ++p) total += CodeImage[p].length;
    return total;
}

// The checksum runs once untimed and must match expected_crc. On a mismatch SkipWithError keeps
// the timed loop from running, so a wrong algorithm never yields a speed. DoNotOptimize keeps the
// compiler from dropping calls whose result is otherwise unused.
template <typename Crc> void run_crc(benchmark::State& state, Crc crc) {
    if (crc() != expected_crc) state.SkipWithError("wrong CRC");
    for (auto _ : state) benchmark::DoNotOptimize(crc());
    state.SetBytesProcessed(state.iterations() * code_image_bytes());
}

void BM_table_less(benchmark::State& state) {
    run_crc(state, [] {
        // Initialisation sits inside the timed call, so its cost counts towards the table-less
        // figure.
        crc_init();
        return check_image();
    });
}
void BM_table(benchmark::State& state) {
    run_crc(state, [] { return table_crc(CodeImage, image_piece_count); });
}
void BM_slicing_by_8(benchmark::State& state) {
    run_crc(state, [] { return slicing_by_8_crc(CodeImage, image_piece_count); });
}

BENCHMARK(BM_table_less);
BENCHMARK(BM_table);
BENCHMARK(BM_slicing_by_8);

// Keeps each benchmark's time per run for the ratios.
class RatioReporter : public benchmark::ConsoleReporter {
  public:
    RatioReporter() : ConsoleReporter(OO_Tabular) {}
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            // A failed run stores no time, so main later reads it as zero.
            if (!run.error_occurred) time_per_run[run.benchmark_name()] = run.GetAdjustedRealTime();
        }
        // The base class prints the usual table, which this override would otherwise suppress.
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> time_per_run; // in nanoseconds
};

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    const double table_less = reporter.time_per_run["BM_table_less"];
    const double table = reporter.time_per_run["BM_table"];
    const double slicing = reporter.time_per_run["BM_slicing_by_8"];
    // Looking up a missing name in the map inserts 0. A benchmark filtered out on the command line
    // or ended by an error therefore stops here, before the divisions, and the exit code is still
    // 0.
    if (table_less <= 0 || table <= 0 || slicing <= 0) return 0;
    std::printf("crc ratio table_less/table = %.2f (goal: at most 1.50)\n", table_less / table);
    std::printf("crc ratio table_less/slicing_by_8 = %.2f\n", table_less / slicing);
    // Times are in nanoseconds: 1,000 bytes in 2,000 ns would print as 500.0 MB/s.
    std::printf("crc table_less speed = %.1f MB/s\n",
                code_image_bytes() / (table_less / 1e9) / 1e6);
    return 0;
}
