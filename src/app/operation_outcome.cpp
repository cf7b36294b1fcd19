#include "app/operation_outcome.h"

namespace qk {

COperationOutcome::COperationOutcome(IMainWindow& window, std::function<void()> logFailure)
    : window_(window), logFailure_(std::move(logFailure)) {
    window_.SetResult(ResultKind::Wait);
}

COperationOutcome::~COperationOutcome() { Finish(); }

void COperationOutcome::Finish() {
    if (finished_) return;
    finished_ = true;
    if (!passed_ && !endLogged_ && logFailure_) logFailure_();
    window_.SetResult(passed_ ? ResultKind::Pass : ResultKind::Fail);
}

}  // namespace qk
