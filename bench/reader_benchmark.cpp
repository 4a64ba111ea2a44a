// readNewest against the simulated driver, beside a baseline that makes the same driver
// calls and nothing else: the difference is the library's own work. Also counts heap
// allocations over a million reads.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "allocation_counter.h"
#include "sim_driver.h"
#include "tablet.h"

namespace {

constexpr int32_t kQueueSize = 500;   // more than a batch: capacity 128

// Builds packets that differ only in their third field, which runs from 0 to count - 1; a count of
// 0 gives an empty vector. The callers build their strokes before the timed or counted loop, so
// the allocations made here stay out of the figures.
std::vector<SimPacket> strokeOf(int64_t count, uint32_t cursor) {
    std::vector<SimPacket> packets;
    for (int64_t i = 0; i < count; ++i) {
        packets.push_back(SimPacket{cursor, 1, static_cast<int32_t>(i), 2, 3, 500, 900, 450, 0});
    }
    return packets;
}

// Gives each run the same starting point. The close comes first because the assignment after it
// overwrites the context handle held in tabletState. A failed open ends the whole process, since
// without a context there is nothing to measure.
void openFresh() {
    closeContext();
    tabletState = kInitialTabletState;
    simReset();
    simSetQueueSize(kQueueSize);
    if (!openContext()) {
        std::fprintf(stderr, "could not open the simulated context\n");
        std::exit(1);
    }
}

// The driver calls one drain of `queued` packets makes, without the library: one
// WTPacketsGet per batch and the final empty one.
void drainLikeTheLibrary() {
    // With 300 packets queued and a capacity of 128 the calls return 128, 128, 44 and 0, so four
    // calls in all. The packets go into the library's own buffer, each batch over the one before.
    while (WTPacketsGet(tabletState.context, tabletState.queueCapacity, tabletState.packetBuffer) >
           0) {
    }
}

// The calls of one calibration load, without the library.
void loadLikeTheLibrary(uint32_t cursor) {
    uint8_t button = 255;
    uint8_t map[32];
    LOGCONTEXTA context;
    AXIS axis;
    uint32_t marks[2];
    WTInfoA(WTI_CURSORS + cursor, CSR_NPBUTTON, &button);
    WTInfoA(WTI_CURSORS + cursor, CSR_BUTTONMAP, map);
    // The pressure query below takes its device index from this context, so this call has to come
    // before it.
    WTGetA(tabletState.context, &context);
    WTInfoA(WTI_DEVICES + context.lcDevice, DVC_NPRESSURE, &axis);
    WTInfoA(WTI_CURSORS + cursor, CSR_NPBTNMARKS, marks);
    benchmark::DoNotOptimize(marks);
}

// Queueing is inside the timed loop here and in driverOnlyQueued alike. Its cost therefore cancels
// out in the difference of the two figures, but it pulls their ratio towards 1.
void readNewestQueued(benchmark::State& state) {
    openFresh();
    const std::vector<SimPacket> packets = strokeOf(state.range(0), 1);
    PacketRecord record{};
    for (auto _ : state) {
        simQueuePackets(packets.data(), static_cast<int32_t>(packets.size()));
        benchmark::DoNotOptimize(readNewest(record));
    }
    simClearCalls();
}

// Calls the driver directly, with the context, capacity and buffer that openContext left in
// tabletState, so it depends on openFresh as much as the library's case does.
void driverOnlyQueued(benchmark::State& state) {
    openFresh();
    const std::vector<SimPacket> packets = strokeOf(state.range(0), 1);
    for (auto _ : state) {
        simQueuePackets(packets.data(), static_cast<int32_t>(packets.size()));
        drainLikeTheLibrary();
    }
    simClearCalls();
}

// Every read's packet comes from the other cursor of a pen (tip, eraser): one load per read.
void readNewestAlternatingCursors(benchmark::State& state) {
    openFresh();
    // Both strokes are built ahead, so changing the cursor inside the loop costs no more than
    // flipping an index.
    const std::vector<SimPacket> strokes[] = {strokeOf(state.range(0), 1), strokeOf(state.range(0), 2)};
    PacketRecord record{};
    int next = 0;
    for (auto _ : state) {
        simQueuePackets(strokes[next].data(), static_cast<int32_t>(strokes[next].size()));
        benchmark::DoNotOptimize(readNewest(record));
        next ^= 1;
    }
    simClearCalls();
}

void driverOnlyAlternatingCursors(benchmark::State& state) {
    openFresh();
    const std::vector<SimPacket> strokes[] = {strokeOf(state.range(0), 1), strokeOf(state.range(0), 2)};
    int next = 0;
    for (auto _ : state) {
        simQueuePackets(strokes[next].data(), static_cast<int32_t>(strokes[next].size()));
        // The first batch is fetched apart so that the load falls between it and the rest of the
        // drain. With 1 packet queued this call returns 1, the load follows, and the drain adds
        // the empty call: two WTPacketsGet calls, as batchesFor(1) counts.
        const int32_t count =
            WTPacketsGet(tabletState.context, tabletState.queueCapacity, tabletState.packetBuffer);
        // `next` is 0 or 1, so this asks for cursor 1 or 2, the one that strokes[next] carries.
        loadLikeTheLibrary(static_cast<uint32_t>(next + 1));
        if (count > 0) {
            drainLikeTheLibrary();
        }
        next ^= 1;
    }
    simClearCalls();
}

// The library names each case after its function and argument, such as readNewestQueued/300.
// printComparison looks the times up by these strings, so a renamed function or a changed argument
// needs the same change in its rows, or the row is silently left out.
BENCHMARK(readNewestQueued)->Arg(0)->Arg(1)->Arg(128)->Arg(300)->Arg(3000);
BENCHMARK(driverOnlyQueued)->Arg(0)->Arg(1)->Arg(128)->Arg(300)->Arg(3000);
BENCHMARK(readNewestAlternatingCursors)->Arg(1)->Arg(128);
BENCHMARK(driverOnlyAlternatingCursors)->Arg(1)->Arg(128);

// Keeps each benchmark's time per iteration (the median, when repeated) for the
// comparison printed at the end.
class ComparingReporter : public benchmark::ConsoleReporter {
public:
    ComparingReporter() : ConsoleReporter(OO_Tabular) {}
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.error_occurred) {
                continue;
            }
            const std::string name = run.run_name.str();
            // run_name carries no aggregate suffix, so a median is stored under the same key as
            // the single runs it sums up. Once a name is in `medians`, a single run can no longer
            // overwrite its time; without repetitions the single run's time stays.
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
                nanoseconds[name] = run.GetAdjustedRealTime();
                medians.insert(name);
            } else if (run.run_type == Run::RT_Iteration && medians.count(name) == 0) {
                nanoseconds[name] = run.GetAdjustedRealTime();
            }
        }
    }
    std::map<std::string, double> nanoseconds;
    std::set<std::string> medians;
};

// Rounds up to whole batches of 128 and adds one: 300 queued gives 427 / 128 = 3, plus 1, so 4; 1
// queued gives 2.
int64_t batchesFor(int64_t queued) { return (queued + 127) / 128 + 1; }   // and the empty call

void printComparison(const std::map<std::string, double>& ns) {
    std::printf("\nreadNewest beside the same driver calls alone (ns per read)\n");
    std::printf("%-28s %8s %10s %10s %7s %16s\n", "case", "batches", "library", "driver",
                "ratio", "own ns per batch");
    struct Row {
        const char* label;
        std::string library;
        std::string driver;
        int64_t batches;
    };
    // With nothing queued the only call is the empty one, so that row takes 1 off and shows 0
    // batches.
    const std::vector<Row> rows = {
        {"0 queued", "readNewestQueued/0", "driverOnlyQueued/0", batchesFor(0) - 1},
        {"1 queued", "readNewestQueued/1", "driverOnlyQueued/1", batchesFor(1)},
        {"128 queued", "readNewestQueued/128", "driverOnlyQueued/128", batchesFor(128)},
        {"300 queued", "readNewestQueued/300", "driverOnlyQueued/300", batchesFor(300)},
        {"3000 queued", "readNewestQueued/3000", "driverOnlyQueued/3000", batchesFor(3000)},
        {"1 queued, cursor change", "readNewestAlternatingCursors/1",
         "driverOnlyAlternatingCursors/1", batchesFor(1)},
        {"128 queued, cursor change", "readNewestAlternatingCursors/128",
         "driverOnlyAlternatingCursors/128", batchesFor(128)},
    };
    for (const Row& row : rows) {
        const auto library = ns.find(row.library);
        const auto driver = ns.find(row.driver);
        if (library == ns.end() || driver == ns.end()) {
            continue;   // filtered out
        }
        // The row with 0 batches still made one call, so its difference is divided by 1 and not by
        // 0. For 300 queued, a gap of 40 ns would print as 10 ns per batch.
        const int64_t batches = row.batches < 1 ? 1 : row.batches;
        std::printf("%-28s %8lld %10.1f %10.1f %7.2f %16.2f\n", row.label,
                    static_cast<long long>(row.batches), library->second, driver->second,
                    library->second / driver->second,
                    (library->second - driver->second) / static_cast<double>(batches));
    }
}

// Doubles as a check: a single allocation during the reads makes the process exit with 1.
void countAllocations() {
    openFresh();
    const std::vector<SimPacket> strokes[] = {strokeOf(3, 1), strokeOf(3, 2)};
    PacketRecord record{};
    constexpr int kReads = 1000000;
    // Taken after the strokes are built, so their vectors do not count. The queueing calls in the
    // loop do fall inside the counted span.
    const uint64_t before = allocationCount();
    for (int i = 0; i < kReads; ++i) {
        // A packet on every read, the cursor changing on every other one.
        simQueuePackets(strokes[(i / 2) % 2].data(), 3);
        readNewest(record);
    }
    const uint64_t allocations = allocationCount() - before;
    std::printf("\nheap allocations during %d reads (with packets, cursor changes): %llu\n",
                kReads, static_cast<unsigned long long>(allocations));
    closeContext();
    if (allocations != 0) {
        std::exit(1);
    }
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // Initialize has already removed the flags it knows from argv, so whatever is left is a
    // mistake.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    ComparingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    // The times are collected while the benchmarks run, so the table can only be printed after
    // them.
    printComparison(reporter.nanoseconds);
    countAllocations();
    return 0;
}
