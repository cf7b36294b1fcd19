// Faults injected from outside the simulated instruments (QK_SIM_FAULT, or a test through
// CSimulator::SetFaultPlan). A plan is a list of items KIND@N[#K]:
//   N  counts, from 1, the reports one simulated instrument receives from the time the plan is
//      set (for a serial peer, the frames it receives); the item fires when the count reaches N;
//   K  limits the item to the K-th instrument of its kind, numbered from 1 in the order of the
//      simulated bench, which is the order `qkprog list` shows them (WR#1, WR#2, ..., EMUL#1,
//      ...); a serial peer is the only member of its own list, number 1. Without #K the item
//      holds for every instrument.
// The kinds:
//   silent   the instrument acts on report N, then stops answering: report N and every later
//            one get no answer, and the later ones are not acted on;
//   unplug   the instrument acts on report N, then leaves the bus before it answers;
//   status   the answer to report N carries the value that means failure in its own form (the
//            handler that built the answer knows where that is); answers that carry no status
//            (plain data, text) stay as they are;
//   corrupt  one payload byte of the answer to report N is inverted (the first data byte, or
//            the status byte of an answer without data), never the framing that makes it an
//            answer at all.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qk {

enum class SimFaultKind : uint8_t { Silent, Unplug, Status, Corrupt };

struct SimFault {
    SimFaultKind kind = SimFaultKind::Silent;
    uint64_t report = 1;    // N, from 1
    size_t instrument = 0;  // K, from 1; 0: every instrument
    bool operator==(const SimFault&) const = default;
};

using SimFaultPlan = std::vector<SimFault>;

// Reads "KIND@N[#K][,KIND@N[#K]...]"; an empty text is an empty plan. False with a message that
// names the bad item; `plan` is then left as it was.
bool ParseSimFaultPlan(std::string_view text, SimFaultPlan& plan, std::string& message);

// What the answer of one report gets from the plan.
struct SimAnswerFault {
    bool status = false;
    bool corrupt = false;
    bool Any() const { return status || corrupt; }
};

// What the plan does to one received report.
struct SimFaultHit {
    bool ignored = false;  // a silent fault fired before: the report is not acted on
    bool lost = false;     // acted on, but its answer never leaves the instrument
    bool unplug = false;   // the instrument leaves the bus after acting on it
    SimAnswerFault answer;
};

// One instrument's part of a plan and the count it fires by.
class CSimFaultSchedule {
public:
    // Keeps the items for instrument `number` of its list (from 1) and starts counting again.
    void Set(const SimFaultPlan& plan, size_t number);
    // Counts one received report and tells what the plan does to it.
    SimFaultHit Count();
    // Reports counted since the plan was set.
    uint64_t Reports() const { return reports_; }

private:
    SimFaultPlan faults_;
    uint64_t reports_ = 0;
};

}  // namespace qk
