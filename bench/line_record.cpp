// What the line's record costs each chip of a gang run on a local PostgreSQL server: the members
// share one station store; each chip takes its serial number before it is programmed and
// appends its record when its result is decided, each a committed transaction. The goal: a
// record's p99 at most 5 ms. A durable commit cannot be quicker than the disk's sync
// (pg_test_fsync of the server package measures it), so the run with a server that does not
// sync shows what is left to the program. Run from the optimised build; skipped without the
// server package.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

#include "pg_test_server.h"
#include "record/line_record_store.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Line {
    explicit Line(bool durable) : server(durable) {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "qk-bench-line-XXXXXX").string();
        folder = ::mkdtemp(pattern.data()) ? pattern : std::string();
        if (!server.Start(error)) return;
        store = qk::record::CLineRecordStore::Open(server.Url(), "bench", folder / "station.sqlite",
                                                   false, error);
    }
    ~Line() {
        store.reset();
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }
    qk::test::CPgTestServer server;
    std::filesystem::path folder;
    std::unique_ptr<qk::record::CLineRecordStore> store;
    std::string error;
};

// range(1) = 1: a server that syncs every commit to disk, as in production; 0: one that does
// not, which leaves what the program and the server cost without the disk.
Line& TheLine(bool durable) {
    static Line synced(true);
    static Line unsynced(false);
    return durable ? synced : unsynced;
}

qk::record::CProductionRecord ChipRecord(uint64_t serial) {
    qk::record::CProductionRecord r;
    r.startUtcMs = 1700000000000;
    r.endUtcMs = r.startUtcMs + 850;
    r.station = "bench";
    r.operatorName = "op";
    r.instrumentKind = "WR";
    r.instrumentName = "QK-Programmer#1";
    r.instrumentUid = "514B57520001202612160001";
    r.chipModel = "ZF101";
    r.family = "FLASH";
    r.burnMode = "production";
    r.operation = "program";
    r.fileName = "lamp.qkf";
    r.fileChecksum = "0x9424";
    r.serialSequence = "ZF101/lamp.qkf";
    r.serialNumber = serial;
    r.passed = true;
    return r;
}

struct Costs {
    std::vector<double> serial;
    std::vector<double> record;
};

// One chip of a gang member: its serial number, then its record.
bool Chip(qk::record::CLineRecordStore& store, Costs& costs) {
    const auto ms = [](Clock::time_point from) {
        return std::chrono::duration<double, std::milli>(Clock::now() - from).count();
    };
    std::string error;
    uint64_t serial = 0;
    Clock::time_point start = Clock::now();
    if (!store.TakeSerial("ZF101/lamp.qkf", 1, 1, serial, error)) return false;
    costs.serial.push_back(ms(start));
    start = Clock::now();
    if (!store.Append(ChipRecord(serial), error)) return false;
    costs.record.push_back(ms(start));
    return true;
}

double Quantile(std::vector<double> values, double q) {
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, static_cast<size_t>(q * values.size()))];
}

// range(0) gang members, each programming 25 chips per iteration; range(1) durable or not.
void BM_LineRecordPerChip(benchmark::State& state) {
    Line& line = TheLine(state.range(1) != 0);
    if (!line.store) {
        state.SkipWithError(("no local PostgreSQL server: " + line.error).c_str());
        return;
    }
    const auto members = static_cast<size_t>(state.range(0));
    constexpr int kChips = 25;
    Costs all;
    std::mutex mutex;
    bool failed = false;
    const auto gangRun = [&](int chips, bool keep) {
        std::vector<std::jthread> gang;
        for (size_t m = 0; m < members; ++m) {
            gang.emplace_back([&] {
                Costs own;
                bool ok = true;
                for (int chip = 0; chip < chips && ok; ++chip) ok = Chip(*line.store, own);
                std::lock_guard lock(mutex);
                failed = failed || !ok;
                if (!keep) return;
                all.serial.insert(all.serial.end(), own.serial.begin(), own.serial.end());
                all.record.insert(all.record.end(), own.record.begin(), own.record.end());
            });
        }
    };
    // The members' connections are opened before the clock runs, as they are by a station's
    // first chip.
    gangRun(1, false);
    for (auto _ : state) gangRun(kChips, true);
    if (failed || all.record.empty()) {
        state.SkipWithError("a record or a serial number failed");
        return;
    }
    state.counters["record_p50_ms"] = Quantile(all.record, 0.50);
    state.counters["record_p99_ms"] = Quantile(all.record, 0.99);
    state.counters["serial_p99_ms"] = Quantile(all.serial, 0.99);
    state.counters["chips"] = static_cast<double>(all.record.size());
}
BENCHMARK(BM_LineRecordPerChip)
    ->ArgsProduct({{1, 8}, {1, 0}})
    ->ArgNames({"members", "durable"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
