// The cost of the production record per chip in a gang run: every member of the run appends its
// record to the station's SQLite file (write-ahead log, synchronised on every commit) at the same
// moment, as members that finish together do. Reports the time one append takes, median and
// 99th percentile, in milliseconds (the goal: p99 at most 1 ms).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <barrier>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

#include "app/record_writer.h"
#include "record/sqlite_record_store.h"

namespace {

qk::record::CProductionRecord Sample(int member) {
    qk::record::CProductionRecord r;
    r.startUtcMs = qk::NowUtcMs() - 900;
    r.endUtcMs = qk::NowUtcMs();
    r.instrumentKind = "WR";
    r.instrumentName = "QK-WR #" + std::to_string(member);
    r.instrumentUid = "vid_0d29&pid_0204&sn_514b454d00012026121600" + std::to_string(member);
    r.chipModel = "ZF101";
    r.family = "FLASH";
    r.burnMode = "production";
    r.operation = "program";
    r.fileName = "lamp.qkf";
    r.fileChecksum = "a61f6b0be7f02d3bef0798ba918f5bf36c6fd5402da471c27282c315cf49090e";
    r.passed = true;
    return r;
}

void BM_RecordPerChipInAGangRun(benchmark::State& state) {
    const int members = static_cast<int>(state.range(0));
    std::string pattern =
        (std::filesystem::temp_directory_path() / "qk-bench-record-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        state.SkipWithError("no temporary folder");
        return;
    }
    const std::filesystem::path folder = pattern;
    std::string error;
    std::shared_ptr<qk::record::IRecordStore> store =
        qk::record::CSqliteRecordStore::Open(folder / "record.sqlite", error);
    if (!store) {
        state.SkipWithError(error.c_str());
        return;
    }
    qk::record::CRecordSettings settings;
    settings.station = "bench";
    qk::CRecordWriter writer(settings, store);

    std::mutex mutex;
    std::vector<double> latenciesMs;
    bool failed = false;
    for (auto _ : state) {
        // One round: every member's chip is done at once and each appends its record.
        std::barrier start(members);
        std::vector<std::thread> threads;
        for (int m = 0; m < members; ++m) {
            threads.emplace_back([&, m] {
                const qk::record::CProductionRecord record = Sample(m);
                start.arrive_and_wait();
                std::string threadError;
                const auto begin = std::chrono::steady_clock::now();
                const bool ok = writer.Write(record, threadError);
                const auto end = std::chrono::steady_clock::now();
                std::lock_guard lock(mutex);
                failed = failed || !ok;
                latenciesMs.push_back(std::chrono::duration<double, std::milli>(end - begin).count());
            });
        }
        for (auto& t : threads) t.join();
    }
    if (failed) state.SkipWithError("an append failed");
    std::sort(latenciesMs.begin(), latenciesMs.end());
    auto percentile = [&latenciesMs](double p) {
        if (latenciesMs.empty()) return 0.0;
        const size_t index = static_cast<size_t>(p * double(latenciesMs.size() - 1));
        return latenciesMs[index];
    };
    state.counters["p50_ms"] = percentile(0.50);
    state.counters["p99_ms"] = percentile(0.99);
    state.counters["records"] = static_cast<double>(latenciesMs.size());
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
}
BENCHMARK(BM_RecordPerChipInAGangRun)->Arg(1)->Arg(4)->Arg(8)->Iterations(200)->UseRealTime();

}  // namespace
