// The one place where an operation's result is decided. The indicator shows "wait" from the
// moment the operation starts; when the operation ends, whichever way it ends (an early return on
// a failed connection, a refused step, an exception-free path nobody thought of), the indicator
// shows PASS only when Succeed() was called, and FAIL otherwise, with the operation's own
// "... Failed" line in the log unless the operation already logged its end.
//
// With a recorder the result goes into the production record before anything shows it: a record
// that cannot be written turns the result into FAIL when the record is required, and otherwise
// leaves a warning in the log.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "burner/main_window.h"

namespace qk {

class COperationOutcome {
public:
    // Appends the record of a result; false with `error` when it is not durable.
    using Recorder = std::function<bool(bool passed, std::string& error)>;

    // `logFailure` writes the line that says the operation failed (empty: the burner's own lines
    // are the only ones).
    COperationOutcome(IMainWindow& window, std::function<void()> logFailure);
    ~COperationOutcome();
    COperationOutcome(const COperationOutcome&) = delete;
    COperationOutcome& operator=(const COperationOutcome&) = delete;

    // The operation verified what it wrote or read.
    void Succeed() { passed_ = true; }
    // The operation logged its own end line; the guard adds none.
    void EndLogged() { endLogged_ = true; }
    bool Passed() const { return passed_; }
    // Every result of this operation is recorded through `recorder` (texts in `langId`).
    void SetRecorder(Recorder recorder, bool required, uint16_t langId);
    // Records the result decided so far, once; the operation's end line comes after it, so no
    // line announces a result the record does not hold. Passed() then tells what was recorded.
    void Record();
    // Records the result if that was not done, then shows it (before the controls come back);
    // later calls and the end of the guard change nothing.
    void Finish();

private:
    IMainWindow& window_;
    std::function<void()> logFailure_;
    Recorder recorder_;
    bool required_ = false;
    uint16_t langId_ = 0;
    bool passed_ = false;
    bool endLogged_ = false;
    bool recorded_ = false;
    bool finished_ = false;
};

}  // namespace qk
