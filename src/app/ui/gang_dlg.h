// The gang panel: the instruments of the main window's kind in a list that scrolls (a control
// hub drives 24 and more), each with its progress and its PASS/FAIL indicator, a summary line
// that counts the results as they come, and "Program All", which runs the main window's
// "Program" on all of them at once (app/gang_program.h). The main window offers it only while
// several instruments are attached.
#pragma once

#include <QDialog>

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

#include "app/gang_program.h"

class QLabel;
class QProgressBar;
class QPushButton;
class QScrollArea;

namespace qk {

class CGangDlg : public QDialog {
    Q_OBJECT

public:
    CGangDlg(CGangSetup setup, std::vector<CGangInstrument> instruments, IAppWindow& lead,
             uint16_t langId, QWidget* parent = nullptr);
    ~CGangDlg() override;

    // Starts "Program" on every instrument; false while a run is on.
    bool ProgramAll();
    bool Running() const { return running_.load(); }

    size_t InstrumentCount() const { return indicators_.size(); }
    QLabel* Label(size_t index) const { return labels_[index]; }
    // "PASS", "FAIL", "…" while running, empty before the first run.
    QLabel* Indicator(size_t index) const { return indicators_[index]; }
    QProgressBar* Progress(size_t index) const { return progress_[index]; }
    // "2 passed, 0 failed, 22 running" during a run, "24 passed, 0 failed" after it.
    QLabel* Summary() const { return summary_; }
    // The list of the instruments.
    QScrollArea* List() const { return list_; }
    QPushButton* ProgramButton() const { return program_; }

signals:
    void runFinished();

protected:
    // The panel stays while its instruments run.
    void reject() override;

private:
    void ShowResult(size_t index, ResultKind kind);
    void ShowSummary();
    void EndRun();

    CGangSetup setup_;
    std::vector<CGangInstrument> instruments_;
    IAppWindow& lead_;
    uint16_t langId_;
    std::vector<QLabel*> labels_;
    std::vector<QLabel*> indicators_;
    std::vector<QProgressBar*> progress_;
    std::vector<ResultKind> results_;
    QScrollArea* list_ = nullptr;
    QLabel* summary_ = nullptr;
    QPushButton* program_ = nullptr;
    QPushButton* close_ = nullptr;
    std::atomic<bool> running_{false};
    std::thread worker_;
};

}  // namespace qk
