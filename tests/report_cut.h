#pragma once

// Cutting a simulated instrument off part-way through an exchange: from one report on, it
// leaves the bus or stops answering.

#include <cstdint>
#include <vector>

#include "sim/sim_instrument.h"

namespace qk::test {

enum class Cut { Unplug, Silent };

inline const char* CutName(Cut cut) { return cut == Cut::Unplug ? "unplugged" : "silent"; }

// Report `n` of the instrument (counted from its first report) and every later one get no
// answer; with Unplug the instrument leaves the bus at report n.
inline void CutAt(CSimInstrument& instrument, Cut cut, uint64_t n) {
    SimFaults& faults = instrument.Faults();
    if (cut == Cut::Unplug) {
        faults.unplugAfterReports = static_cast<int>(n - 1);
        return;
    }
    CSimInstrument* counted = &instrument;
    faults.silent = true;
    faults.appliesTo = [counted, n](const HidOutReport&) { return counted->ReportCount() >= n; };
}

// Report numbers, counted from 1 inside an exchange of `reports` reports: its first and last
// `ends` reports and about `spread` more between them.
inline std::vector<uint64_t> CutPoints(uint64_t reports, uint64_t ends, uint64_t spread) {
    std::vector<uint64_t> points;
    for (uint64_t k = 1; k <= ends && k <= reports; ++k) points.push_back(k);
    const uint64_t step = reports / (spread + 1) + 1;
    for (uint64_t k = ends + step; k + ends <= reports; k += step) points.push_back(k);
    for (uint64_t k = reports > ends ? reports - ends + 1 : ends + 1; k <= reports; ++k) {
        if (k > ends) points.push_back(k);
    }
    return points;
}

}  // namespace qk::test
