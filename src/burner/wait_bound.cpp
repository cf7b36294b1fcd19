/*
 * Counts the milliseconds one link has waited and keeps the end of the innermost whole wait.
 * CWaitBound narrows that end while it lives and restores it afterwards. Allowed cuts each
 * time-out to what is left, and RunOut tells the notice once per stall.
 */
#include "burner/wait_bound.h"

#include <algorithm>

namespace qk {

uint64_t CWaitMeter::WaitedMs() const {
    std::lock_guard lock(mutex_);
    return waited_;
}

void CWaitMeter::Count(uint32_t ms) {
    std::lock_guard lock(mutex_);
    waited_ += ms;
}

uint32_t CWaitMeter::Allowed(uint32_t timeoutMs) const {
    std::lock_guard lock(mutex_);
    if (end_ == kNoEnd) {
        return timeoutMs;
    }
    // With end_ 60000 and waited_ 59500, Allowed(2000) gives 500; past the end it gives 0.
    const uint64_t left = end_ > waited_ ? end_ - waited_ : 0;
    return static_cast<uint32_t>(std::min<uint64_t>(timeoutMs, left));
}

void CWaitMeter::SetNotice(const void* owner, std::function<void()> notice) {
    std::lock_guard lock(mutex_);
    owner_ = owner;
    notice_ = std::move(notice);
}

void CWaitMeter::ClearNotice(const void* owner) {
    std::lock_guard lock(mutex_);
    if (owner_ == owner) {
        owner_ = nullptr;
        notice_ = nullptr;
    }
}

void CWaitMeter::RunOut() {
    std::function<void()> notice;
    {
        std::lock_guard lock(mutex_);
        if (toldAt_ == waited_) {
            return;
        }
        toldAt_ = waited_;
        notice = notice_;
    }
    // The notice is copied under the lock and called after the lock is released, so it can call
    // back into the meter without deadlocking.
    if (notice) {
        notice();
    }
}

CWaitBound::CWaitBound(CWaitMeter& meter) : meter_(meter) {
    std::lock_guard lock(meter_.mutex_);
    outerEnd_ = meter_.end_;
    // A nested bound never ends past the outer one: an outer end of 70000 with 30000 waited gives
    // min(70000, 90000) = 70000.
    meter_.end_ = std::min(outerEnd_, meter_.waited_ + kWholeWaitMs);
}

CWaitBound::~CWaitBound() {
    std::lock_guard lock(meter_.mutex_);
    meter_.end_ = outerEnd_;
}

bool CWaitBound::Next() {
    if (meter_.Allowed(1) != 0) {
        return true;
    }
    meter_.RunOut();
    return false;
}

bool RetryWithin(CWaitMeter& meter, int attempts, const std::function<bool()>& attempt) {
    CWaitBound bound(meter);
    // The attempt count is checked first, so using up all attempts returns false without the
    // run-out notice, and zero attempts never call attempt.
    for (int i = 0; i < attempts && bound.Next(); ++i) {
        if (attempt()) {
            return true;
        }
    }
    return false;
}

}  // namespace qk
