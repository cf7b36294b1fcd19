/*
 * Reads the fault-plan text and runs one instrument's share of it. ParseSimFaultPlan splits the
 * text at commas and passes each item to ParseItem, which matches the kind against kKinds and
 * reads N and K through Count. CSimFaultSchedule::Set keeps only the items meant for one
 * instrument number and restarts the report count. Count is then called once per received report
 * and merges every kept item into a single SimFaultHit.
 */
#include "sim/sim_fault_plan.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <utility>

#include "sim/simulator.h"

namespace qk {
namespace {

// Exact, case-sensitive names, so a kind text matches at most one entry.
constexpr std::array<std::pair<std::string_view, SimFaultKind>, 4> kKinds = {{
    {"silent", SimFaultKind::Silent},
    {"unplug", SimFaultKind::Unplug},
    {"status", SimFaultKind::Status},
    {"corrupt", SimFaultKind::Corrupt},
}};

// A whole decimal number from 1 to `highest`, digits only.
bool Count(std::string_view text, uint64_t highest, uint64_t& value) {
    // The first-character test refuses an empty text, and from_chars must then use up every
    // character, so "3x" fails, as does a number too large for uint64_t.
    if (text.empty() || text.front() < '0' || text.front() > '9') return false;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Zero is refused because N and K count from 1; K = 0 is kept to mean every instrument.
    return error == std::errc() && end == text.data() + text.size() && value >= 1 &&
           value <= highest;
}

// One item; the reason it is refused otherwise.
bool ParseItem(std::string_view item, SimFault& fault, std::string& reason) {
    // Only the first '@' splits the kind from the rest, so in "silent@2@3" the text "2@3" is left
    // for N, and Count refuses it.
    const size_t at = item.find('@');
    if (at == std::string_view::npos) {
        reason = "it has no @N";
        return false;
    }
    const std::string_view kind = item.substr(0, at);
    bool known = false;
    for (const auto& [name, value] : kKinds) {
        if (kind == name) {
            fault.kind = value;
            known = true;
        }
    }
    if (!known) {
        reason = "\"" + std::string(kind) + "\" is not a fault kind";
        return false;
    }
    std::string_view rest = item.substr(at + 1);
    const size_t hash = rest.find('#');
    // Without '#', substr(0, npos) takes all of the rest as N: "status@5" gives N = 5 and K = 0,
    // and "status@5#2" gives N = 5 and K = 2.
    const std::string_view report = rest.substr(0, hash);
    if (!Count(report, UINT64_MAX, fault.report)) {
        reason = "N must be a whole number from 1";
        return false;
    }
    // With no #K the item holds for every instrument.
    fault.instrument = 0;
    if (hash != std::string_view::npos) {
        uint64_t number = 0;
        if (!Count(rest.substr(hash + 1), kMaxSimInstrumentsPerKind, number)) {
            reason =
                "K must be a whole number from 1 to " + std::to_string(kMaxSimInstrumentsPerKind);
            return false;
        }
        fault.instrument = static_cast<size_t>(number);
    }
    return true;
}

}  // namespace

bool ParseSimFaultPlan(std::string_view text, SimFaultPlan& plan, std::string& message) {
    SimFaultPlan parsed;
    size_t start = 0;
    // The empty-text test makes an empty text an empty plan. Allowing start == size lets a
    // trailing comma produce one last empty item: in "silent@1," the comma is at 8, start becomes
    // 9, and item 2 is empty and refused.
    while (start <= text.size() && !text.empty()) {
        // After the last comma, find returns npos, and min turns it into the end of the text.
        const size_t comma = std::min(text.find(',', start), text.size());
        const std::string_view item = text.substr(start, comma - start);
        SimFault fault;
        std::string reason;
        if (item.empty()) reason = "the item is empty";
        // An empty item skips ParseItem and is reported with its own reason, numbered by the items
        // accepted so far plus one.
        if (!reason.empty() || !ParseItem(item, fault, reason)) {
            message = "bad fault \"" + std::string(item) + "\" (item " +
                      std::to_string(parsed.size() + 1) + "): " + reason +
                      "; write KIND@N[#K], KIND silent, unplug, status or corrupt";
            return false;
        }
        parsed.push_back(fault);
        start = comma + 1;
    }
    // The caller's plan changes only once every item has parsed, so a failure leaves it as it was.
    plan = std::move(parsed);
    return true;
}

// Items with K = 0 are kept for every instrument, and the others only for the matching number.
void CSimFaultSchedule::Set(const SimFaultPlan& plan, size_t number) {
    faults_.clear();
    for (const SimFault& fault : plan) {
        if (fault.instrument == 0 || fault.instrument == number) faults_.push_back(fault);
    }
    // Counting restarts, so N = 1 is the first report received after Set.
    reports_ = 0;
}

// Every kept item is tested against the same count and its flags are ORed in, so two items that
// fire on one report combine.
SimFaultHit CSimFaultSchedule::Count() {
    ++reports_;
    SimFaultHit hit;
    for (const SimFault& fault : faults_) {
        const bool now = reports_ == fault.report;
        switch (fault.kind) {
            case SimFaultKind::Silent:
                // With silent@3, report 3 is acted on but its answer is lost, and reports 4 and
                // later are marked ignored.
                hit.ignored = hit.ignored || reports_ > fault.report;
                hit.lost = hit.lost || now;
                break;
            case SimFaultKind::Unplug:
                // Unplug loses the answer of report N and takes the instrument off the bus on that
                // same report.
                hit.lost = hit.lost || now;
                hit.unplug = hit.unplug || now;
                break;
            case SimFaultKind::Status:
                hit.answer.status = hit.answer.status || now;
                break;
            case SimFaultKind::Corrupt:
                hit.answer.corrupt = hit.answer.corrupt || now;
                break;
        }
    }
    return hit;
}

}  // namespace qk
