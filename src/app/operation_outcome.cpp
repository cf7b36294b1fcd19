/*
 * Decides an operation's final indicator once. The constructor shows Wait. Finish, run at the
 * latest by the destructor, records the result through the optional recorder, writes the failure
 * line if needed, and shows Pass or Fail.
 */
#include "app/operation_outcome.h"

#include "app/record_writer.h"
#include "app/strings.h"

namespace qk {

COperationOutcome::COperationOutcome(IMainWindow& window, std::function<void()> logFailure)
    : window_(window), logFailure_(std::move(logFailure)) {
    window_.SetResult(ResultKind::Wait);
}

COperationOutcome::~COperationOutcome() { Finish(); }

void COperationOutcome::SetRecorder(Recorder recorder, bool required, uint16_t langId) {
    recorder_ = std::move(recorder);
    required_ = required;
    langId_ = langId;
}

void COperationOutcome::Record() {
    if (recorded_) return;
    recorded_ = true;
    if (!recorder_) return;
    std::string error;
    // A failed write turns the result into a failure only when the record is required; otherwise
    // only a warning is logged.
    if (recorder_(passed_, error)) return;
    if (required_) {
        passed_ = false;
        window_.LogText(true, FormatText(Pick(text::kRecordNotWritten, langId_), error.c_str()));
    } else {
        window_.LogText(true,
                        FormatText(Pick(text::kRecordNotWrittenWarning, langId_), error.c_str()));
    }
}

void COperationOutcome::Finish() {
    if (finished_) return;
    finished_ = true;
    Record();
    if (!passed_ && !endLogged_ && logFailure_) logFailure_();
    window_.SetResult(passed_ ? ResultKind::Pass : ResultKind::Fail);
}

}  // namespace qk
