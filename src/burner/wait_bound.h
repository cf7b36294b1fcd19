#pragma once

// How long the host waits for an instrument that is attached but does not answer.
//
// Some commands are read again and again until the instrument answers (up to 10 000 reads of
// 2 s for the probe's indirect transfers), and some operations poll for a state or for the
// target's supply. Each attempt keeps the time-out the instrument needs; what is bounded is the
// whole wait: no more than kWholeWaitMs for one command's attempts, one poll or one supply
// wait, after which the operation fails with a message instead of hanging for hours.
//
// The time is counted, never measured: a transfer that runs out counts its whole time-out, a
// pause of the burner counts its length. Tests whose simulated instruments answer (or give up)
// at once therefore see exactly what a silent instrument would cost.
//
//   if (!RetryWithin(link.Waits(), 10000, [&] { return link.HidRead(reply, 33, 2000); }))

#include <cstdint>
#include <functional>
#include <limits>
#include <mutex>

namespace qk {

// A minute: twice the longest single answer an instrument needs (the erase of its project
// storage, 30 s), and the OTP probe's program result (up to 60 reads of 1 s) is not cut.
inline constexpr uint32_t kWholeWaitMs = 60000;

// What one link has waited on its instrument, and the end of the innermost whole wait under way.
class CWaitMeter {
public:
    uint64_t WaitedMs() const;
    void Count(uint32_t ms);
    // The time-out a transfer may use now: `timeoutMs`, cut to what is left of the whole wait
    // under way (0 when it is used up).
    uint32_t Allowed(uint32_t timeoutMs) const;
    // Who hears that a whole wait ran out: the burner that drives the link logs it. Only the
    // owner that set the notice clears it.
    void SetNotice(const void* owner, std::function<void()> notice);
    void ClearNotice(const void* owner);

private:
    friend class CWaitBound;
    static constexpr uint64_t kNoEnd = std::numeric_limits<uint64_t>::max();

    // The notice hears of a stall once, however many whole waits around it end with it.
    void RunOut();

    mutable std::mutex mutex_;
    uint64_t waited_ = 0;
    uint64_t end_ = kNoEnd;
    uint64_t toldAt_ = kNoEnd;
    const void* owner_ = nullptr;
    std::function<void()> notice_;
};

// One whole wait, from its construction to its destruction. A whole wait inside another ends
// no later than the outer one.
class CWaitBound {
public:
    explicit CWaitBound(CWaitMeter& meter);
    ~CWaitBound();
    CWaitBound(const CWaitBound&) = delete;
    CWaitBound& operator=(const CWaitBound&) = delete;

    // Whether another attempt may start; once none may, the meter's notice hears that the wait
    // ran out.
    bool Next();

private:
    CWaitMeter& meter_;
    uint64_t outerEnd_;
};

// Calls `attempt` up to `attempts` times until it returns true, all within one whole wait.
bool RetryWithin(CWaitMeter& meter, int attempts, const std::function<bool()>& attempt);

}  // namespace qk
