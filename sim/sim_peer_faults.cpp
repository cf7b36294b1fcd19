/*
 * Traces each frame a serial peer receives or sends, counts received frames against the fault
 * plan, and latches stopped after a lost or ignored hit and unplugged after an unplug hit.
 */
#include "sim/sim_peer_faults.h"

namespace qk {

void CSimPeerFaults::SetPlan(const SimFaultPlan& plan) {
    schedule_.Set(plan, 1);
    stopped_ = false;
    unplugged_ = false;
}

SimFaultHit CSimPeerFaults::Received(std::span<const uint8_t> frame) {
    if (trace_) trace_->Line(name_, '>', frame);
    const SimFaultHit hit = schedule_.Count();
    stopped_ = stopped_ || hit.lost || hit.ignored;
    unplugged_ = unplugged_ || hit.unplug;
    return hit;
}

void CSimPeerFaults::Sent(std::span<const uint8_t> bytes) {
    if (trace_) trace_->Line(name_, '<', bytes);
}

}  // namespace qk
