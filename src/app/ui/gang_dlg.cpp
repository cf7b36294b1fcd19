/*
 * Shows one row per instrument in a scrolling grid: its label with the path as tooltip, a 0–100
 * progress bar and a coloured result label. Below the grid sit a summary line and the Program All
 * and Close buttons. `ProgramAll` marks every row waiting and runs `GangProgram` on a worker
 * thread. The worker's result and progress callbacks, and the final `EndRun`, are queued back with
 * `QMetaObject::invokeMethod`, so the widgets are only touched on the dialog's own thread.
 * `running_` blocks a second run and blocks closing during a run, and `results_` mirrors the
 * indicators so `ShowSummary` can count them.
 */
#include "app/ui/gang_dlg.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

#include "app/strings.h"
#include "app/ui/color_static.h"

namespace qk {
namespace {

constexpr TextPair kTitle{"Program All Instruments", "全部设备烧录"};
constexpr TextPair kProgramAll{"Program All", "全部烧录"};
constexpr TextPair kClose{"Close", "关闭"};
constexpr TextPair kSummary{"%d passed, %d failed", "%d 个通过，%d 个失败"};
constexpr TextPair kRunningSummary{"%d passed, %d failed, %d running",
                                   "%d 个通过，%d 个失败，%d 个进行中"};
constexpr int kIndicatorWidth = 90;
constexpr int kProgressWidth = 120;
// Rows the list shows before it scrolls.
constexpr int kVisibleRows = 12;

// `name()` gives "#rrggbb"; for example, `indicator::kPass` 0x009B00 becomes "#009b00".
QString Colored(uint32_t colorRef) {
    return QStringLiteral("QLabel { background-color: %1; color: black; }")
        .arg(FromColorRef(colorRef).name());
}

}  // namespace

// `results_` is sized from `instruments_` after the move. This works only because members
// initialise in declaration order and `instruments_` is declared before `results_`. Each row
// starts as Chip, which none of the summary's three counts includes.
CGangDlg::CGangDlg(CGangSetup setup, std::vector<CGangInstrument> instruments, IAppWindow& lead,
                   uint16_t langId, QWidget* parent)
    : QDialog(parent),
      setup_(std::move(setup)),
      instruments_(std::move(instruments)),
      lead_(lead),
      langId_(langId),
      results_(instruments_.size(), ResultKind::Chip) {
    setWindowTitle(QString::fromUtf8(Pick(kTitle, langId_)));
    auto* rows = new QWidget;
    auto* grid = new QGridLayout(rows);
    for (size_t i = 0; i < instruments_.size(); ++i) {
        auto* label = new QLabel(QString::fromStdString(instruments_[i].label), rows);
        label->setToolTip(QString::fromStdString(instruments_[i].path));
        auto* progress = new QProgressBar(rows);
        progress->setRange(0, 100);
        progress->setValue(0);
        progress->setMinimumWidth(kProgressWidth);
        auto* indicator = new QLabel(rows);
        indicator->setAlignment(Qt::AlignCenter);
        indicator->setMinimumWidth(kIndicatorWidth);
        indicator->setStyleSheet(Colored(indicator::kChip));
        const int row = static_cast<int>(i);
        grid->addWidget(label, row, 0);
        grid->addWidget(progress, row, 1);
        grid->addWidget(indicator, row, 2);
        labels_.push_back(label);
        progress_.push_back(progress);
        indicators_.push_back(indicator);
    }
    // A stretching row after the last one keeps the rows packed at the top when the scroll area is
    // taller than they are.
    grid->setRowStretch(static_cast<int>(instruments_.size()), 1);
    list_ = new QScrollArea(this);
    list_->setWidget(rows);
    list_->setWidgetResizable(true);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Tall enough for a dozen rows; a longer list scrolls.
    const int rowHeight =
        rows->sizeHint().height() / std::max<int>(1, static_cast<int>(instruments_.size()));
    // Example: 24 rows with a size hint 480 high give a row height of 20, so the minimum is 12 ×
    // 20 = 240 plus both frames; 3 rows give 60. With no instruments the `max` keeps the divisor
    // at 1, and the height is just the frames.
    list_->setMinimumHeight(std::min<int>(static_cast<int>(instruments_.size()), kVisibleRows) *
                                rowHeight +
                            2 * list_->frameWidth());
    summary_ = new QLabel(this);
    program_ = new QPushButton(QString::fromUtf8(Pick(kProgramAll, langId_)), this);
    program_->setDefault(true);
    close_ = new QPushButton(QString::fromUtf8(Pick(kClose, langId_)), this);
    // The lambda drops `ProgramAll`'s bool, which is false when a run is already on.
    connect(program_, &QPushButton::clicked, this, [this] { ProgramAll(); });
    // Close goes through the overridden `reject`, so it cannot close the panel during a run even
    // apart from being disabled.
    connect(close_, &QPushButton::clicked, this, &CGangDlg::reject);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(program_);
    buttons->addStretch(1);
    buttons->addWidget(close_);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(list_, 1);
    layout->addWidget(summary_);
    layout->addLayout(buttons);
    setMinimumWidth(420);
}

// The worker captures `this` and references to members, so it must finish before the dialog's
// members are destroyed.
CGangDlg::~CGangDlg() {
    if (worker_.joinable()) worker_.join();
}

bool CGangDlg::ProgramAll() {
    // `exchange` sets the flag and returns its old value, so of two calls only the first proceeds.
    if (running_.exchange(true)) return false;
    // Assigning to a `std::thread` that is still joinable calls `std::terminate`, so any earlier
    // worker is joined first.
    if (worker_.joinable()) worker_.join();
    program_->setEnabled(false);
    close_->setEnabled(false);
    for (size_t i = 0; i < indicators_.size(); ++i) {
        progress_[i]->setValue(0);
        ShowResult(i, ResultKind::Wait);
    }
    // Every row is now Wait, so the summary reads "0 passed, 0 failed, N running".
    ShowSummary();
    // The run waits for the instruments off the window's thread: their questions and log lines
    // are carried to the main window meanwhile.
    worker_ = std::thread([this] {
        GangProgram(
            setup_, instruments_, lead_,
            [this](size_t index, bool pass) {
                // Queued to the dialog's thread: the widgets and `results_` are changed only
                // there, never from the worker.
                QMetaObject::invokeMethod(
                    this,
                    [this, index, pass] {
                        ShowResult(index, pass ? ResultKind::Pass : ResultKind::Fail);
                        ShowSummary();
                    },
                    Qt::QueuedConnection);
            },
            [this](size_t index, int percent) {
                QMetaObject::invokeMethod(
                    this, [this, index, percent] { progress_[index]->setValue(percent); },
                    Qt::QueuedConnection);
            });
        // Posted after all of the run's callbacks to the same receiver, so `EndRun` runs only
        // after their updates have been applied.
        QMetaObject::invokeMethod(
            this, [this] { EndRun(); }, Qt::QueuedConnection);
    });
    return true;
}

void CGangDlg::ShowResult(size_t index, ResultKind kind) {
    QLabel* indicator = indicators_[index];
    results_[index] = kind;
    switch (kind) {
        case ResultKind::Pass:
            indicator->setText(QStringLiteral("PASS"));
            indicator->setStyleSheet(Colored(indicator::kPass));
            break;
        case ResultKind::Fail:
            indicator->setText(QStringLiteral("FAIL"));
            indicator->setStyleSheet(Colored(indicator::kFail));
            break;
        // Any kind but Pass or Fail, including Chip, shows the waiting text and yellow ground.
        default:
            indicator->setText(QStringLiteral("…"));
            indicator->setStyleSheet(Colored(indicator::kWait));
            break;
    }
}

void CGangDlg::ShowSummary() {
    const auto count = [this](ResultKind kind) {
        return static_cast<int>(std::count(results_.begin(), results_.end(), kind));
    };
    const int passed = count(ResultKind::Pass);
    const int failed = count(ResultKind::Fail);
    const int running = count(ResultKind::Wait);
    // Example: of 24 rows, 2 Pass and 22 Wait give "2 passed, 0 failed, 22 running". Once no row
    // is Wait, the shorter two-count text is used.
    const std::string text =
        running > 0 ? FormatText(Pick(kRunningSummary, langId_), passed, failed, running)
                    : FormatText(Pick(kSummary, langId_), passed, failed);
    summary_->setText(QString::fromStdString(text));
}

void CGangDlg::EndRun() {
    // This call is the worker's last step, so the join returns as soon as that thread exits.
    if (worker_.joinable()) worker_.join();
    ShowSummary();
    program_->setEnabled(true);
    close_->setEnabled(true);
    // The flag is cleared after the buttons are restored and before `runFinished`, so a handler of
    // that signal may start another run.
    running_ = false;
    emit runFinished();
}

// Escape and Close both arrive here and are ignored while a run is on.
void CGangDlg::reject() {
    if (!running_.load()) QDialog::reject();
}

}  // namespace qk
