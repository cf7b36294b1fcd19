#include "app/ui/gang_dlg.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/strings.h"
#include "app/ui/color_static.h"

namespace qk {
namespace {

constexpr TextPair kTitle{"Program All Instruments", "全部设备烧录"};
constexpr TextPair kProgramAll{"Program All", "全部烧录"};
constexpr TextPair kClose{"Close", "关闭"};
constexpr TextPair kSummary{"%d passed, %d failed", "%d 个通过，%d 个失败"};
constexpr int kIndicatorWidth = 90;

QString Colored(uint32_t colorRef) {
    return QStringLiteral("QLabel { background-color: %1; color: black; }")
        .arg(FromColorRef(colorRef).name());
}

}  // namespace

CGangDlg::CGangDlg(CGangSetup setup, std::vector<CGangInstrument> instruments, IAppWindow& lead,
                   uint16_t langId, QWidget* parent)
    : QDialog(parent),
      setup_(std::move(setup)),
      instruments_(std::move(instruments)),
      lead_(lead),
      langId_(langId),
      passed_(instruments_.size(), false) {
    setWindowTitle(QString::fromUtf8(Pick(kTitle, langId_)));
    auto* grid = new QGridLayout;
    for (size_t i = 0; i < instruments_.size(); ++i) {
        auto* label = new QLabel(QString::fromStdString(instruments_[i].label), this);
        label->setToolTip(QString::fromStdString(instruments_[i].path));
        auto* indicator = new QLabel(this);
        indicator->setAlignment(Qt::AlignCenter);
        indicator->setMinimumWidth(kIndicatorWidth);
        indicator->setStyleSheet(Colored(indicator::kChip));
        grid->addWidget(label, static_cast<int>(i), 0);
        grid->addWidget(indicator, static_cast<int>(i), 1);
        labels_.push_back(label);
        indicators_.push_back(indicator);
    }
    summary_ = new QLabel(this);
    program_ = new QPushButton(QString::fromUtf8(Pick(kProgramAll, langId_)), this);
    program_->setDefault(true);
    close_ = new QPushButton(QString::fromUtf8(Pick(kClose, langId_)), this);
    connect(program_, &QPushButton::clicked, this, [this] { ProgramAll(); });
    connect(close_, &QPushButton::clicked, this, &CGangDlg::reject);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(summary_, 1);
    buttons->addWidget(program_);
    buttons->addWidget(close_);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addLayout(buttons);
    setMinimumWidth(360);
}

CGangDlg::~CGangDlg() {
    if (worker_.joinable()) worker_.join();
}

bool CGangDlg::ProgramAll() {
    if (running_.exchange(true)) return false;
    if (worker_.joinable()) worker_.join();
    program_->setEnabled(false);
    close_->setEnabled(false);
    summary_->clear();
    for (size_t i = 0; i < indicators_.size(); ++i) ShowResult(i, ResultKind::Wait);
    // The run waits for the instruments off the window's thread: their questions and log lines
    // are carried to the main window meanwhile.
    worker_ = std::thread([this] {
        GangProgram(setup_, instruments_, lead_, [this](size_t index, bool pass) {
            QMetaObject::invokeMethod(
                this,
                [this, index, pass] {
                    ShowResult(index, pass ? ResultKind::Pass : ResultKind::Fail);
                },
                Qt::QueuedConnection);
        });
        QMetaObject::invokeMethod(
            this, [this] { EndRun(); }, Qt::QueuedConnection);
    });
    return true;
}

void CGangDlg::ShowResult(size_t index, ResultKind kind) {
    QLabel* indicator = indicators_[index];
    passed_[index] = kind == ResultKind::Pass;
    switch (kind) {
        case ResultKind::Pass:
            indicator->setText(QStringLiteral("PASS"));
            indicator->setStyleSheet(Colored(indicator::kPass));
            break;
        case ResultKind::Fail:
            indicator->setText(QStringLiteral("FAIL"));
            indicator->setStyleSheet(Colored(indicator::kFail));
            break;
        default:
            indicator->setText(QStringLiteral("…"));
            indicator->setStyleSheet(Colored(indicator::kWait));
            break;
    }
}

void CGangDlg::EndRun() {
    if (worker_.joinable()) worker_.join();
    int passed = 0;
    for (bool pass : passed_) passed += pass ? 1 : 0;
    const int failed = static_cast<int>(passed_.size()) - passed;
    summary_->setText(QString::fromStdString(FormatText(Pick(kSummary, langId_), passed, failed)));
    program_->setEnabled(true);
    close_->setEnabled(true);
    running_ = false;
    emit runFinished();
}

void CGangDlg::reject() {
    if (!running_.load()) QDialog::reject();
}

}  // namespace qk
