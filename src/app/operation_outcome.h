// The one place where an operation's result is decided. The indicator shows "wait" from the
// moment the operation starts; when the operation ends, whichever way it ends (an early return on
// a failed connection, a refused step, an exception-free path nobody thought of), the indicator
// shows PASS only when Succeed() was called, and FAIL otherwise, with the operation's own
// "... Failed" line in the log unless the operation already logged its end.
#pragma once

#include <functional>

#include "burner/main_window.h"

namespace qk {

class COperationOutcome {
public:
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
    // Shows the result now (before the controls come back); later calls and the end of the
    // guard change nothing.
    void Finish();

private:
    IMainWindow& window_;
    std::function<void()> logFailure_;
    bool passed_ = false;
    bool endLogged_ = false;
    bool finished_ = false;
};

}  // namespace qk
