// The fault plan and the trace of a serial peer (a simulated chip on a pseudo-terminal): it is
// the only member of its own list, number 1, and each frame it receives counts as a report
// (sim_fault_plan.h). After a silent or unplug fault the peer takes no more frames; after
// unplug its owner hangs the line up.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "sim/sim_fault_plan.h"
#include "sim/sim_trace.h"

namespace qk {

class CSimPeerFaults {
public:
    explicit CSimPeerFaults(std::string name) : name_(std::move(name)) {}

    // Counting starts again, and a stopped peer takes frames again.
    void SetPlan(const SimFaultPlan& plan);
    void SetTrace(std::shared_ptr<CSimTrace> trace) { trace_ = std::move(trace); }

    // One frame received: traced and counted; what the plan does to it.
    SimFaultHit Received(std::span<const uint8_t> frame);
    // An answer the peer sends, for the trace.
    void Sent(std::span<const uint8_t> bytes);

    uint64_t Reports() const { return schedule_.Reports(); }
    bool Stopped() const { return stopped_; }
    bool Unplugged() const { return unplugged_; }

private:
    std::string name_;
    CSimFaultSchedule schedule_;
    std::shared_ptr<CSimTrace> trace_;
    bool stopped_ = false;
    bool unplugged_ = false;
};

}  // namespace qk
