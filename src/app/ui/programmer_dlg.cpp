/*
 * Is the main window that CProgrammerCore drives: the core is built with *this and calls back
 * through the IMainWindow methods at the end, which address controls by numeric id through
 * controls_, actions_ and the status panes. Each callback runs through OnUi, which runs it
 * directly on the window's thread and otherwise blocks the calling worker until the window's
 * thread has run it. Menu states come from core_->MenuState whenever a menu opens and after every
 * command. While an operation runs, SetOperationRunning disables the actions and later restores
 * them. A 1 s timer compares the instrument enumeration with the last one, and a 5 s timer drives
 * auto reload. closeEvent and the destructor keep processing events until the worker has finished.
 */
#include "app/ui/programmer_dlg.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDesktopServices>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QStatusBar>
#include <QTableWidget>
#include <QThread>
#include <QTimer>
#include <QUrl>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "app/gang_program.h"
#include "app/http_fetch.h"
#include "app/strings.h"
#include "app/ui/about_dlg.h"
#include "app/ui/color_static.h"
#include "app/ui/gang_dlg.h"
#include "app/ui/record_dlg.h"
#include "app/ui/help_dlg.h"
#include "app/ui/mcu_dlg.h"
#include "app/ui/memory_display.h"
#include "app/ui/tool_debugging_dlg.h"
#include "app/update_check.h"
#include "burner/hid_transport.h"
#include "burner/ui/family_views.h"
#include "burner/ui/input_password_dlg.h"
#include "burner/ui/page_dlg.h"
#include "hexedit/ui/data_type_dlg.h"
#include "hexedit/ui/edit_hex_bin_dlg.h"
#include "sim/otp_sim_handler.h"
#include "sim/sim_transport.h"
#include "sim/simulator.h"

namespace qk {

namespace {

// Each tick enumerates the instruments and reacts only when the list differs from the last one.
constexpr int kHotPlugMs = 1000;
// This timer is started only by OnOpen, after a successful open while auto reload is active.
constexpr int kAutoLoadMs = 5000;
// The status bar's fixed height, also subtracted from the minimum height in LayoutControls.
constexpr int kStatusBarHeight = 20;
// Action id of the Service Mode entry; it is stored in actions_ like the other menu items.
constexpr int kToolDebuggingId = 9;

// Controls with no function that keep their ids.
constexpr int kHiddenButtons[] = {1026, 1029, 1030, 1040, 1042};

namespace t {
constexpr TextPair kDevice{"Device", "设备"};
constexpr TextPair kPort{"Port", "端口"};
constexpr TextPair kChipModel{"Chip Model", "芯片型号"};
constexpr TextPair kFile{"File", "文件"};
constexpr TextPair kOperate{"Operate", "操作"};
constexpr TextPair kOpen{"Open", "打开"};
constexpr TextPair kSave{"Save", "保存"};
constexpr TextPair kDownload{"Download", "下载"};
constexpr TextPair kProgram{"Program", "烧录"};
constexpr TextPair kRead{"Read", "读取"};
constexpr TextPair kSettings{"Settings", "设置"};
constexpr TextPair kPinAssignment{"Pin Assignment", "引脚分配"};
constexpr TextPair kMemoryDisplay{"Memory display", "数据显示"};
constexpr TextPair kAddress{"Address:", "地址:"};
constexpr TextPair kSize{"Size:", "大小:"};
constexpr TextPair kDataWidth{"Data Width:", "数据宽度:"};
constexpr TextPair kFileMissing{"File not found: ", "文件不存在："};
constexpr TextPair kAllFiles{"All files (*)", "所有文件 (*)"};
constexpr TextPair kCodeAndProjects{"Code and project files", "程序及工程文件"};
constexpr TextPair kOk{"OK", "确定"};
constexpr TextPair kCancel{"Cancel", "取消"};
constexpr TextPair kYes{"Yes", "是"};
constexpr TextPair kNo{"No", "否"};
// Menus.
constexpr TextPair kMenuFile{"&File", "文件(&F)"};
constexpr TextPair kMenuOperate{"&Operate", "操作(&O)"};
constexpr TextPair kMenuEdit{"&Edit", "编辑(&E)"};
constexpr TextPair kMenuMode{"&Mode", "模式(&M)"};
constexpr TextPair kMenuBurningMode{"Burning mode", "烧录模式"};
constexpr TextPair kMenuTools{"&Tools", "工具(&T)"};
constexpr TextPair kMenuLanguage{"&Language", "语言(&L)"};
constexpr TextPair kMenuHelp{"&Help", "帮助(&H)"};
constexpr TextPair kMenuSimulator{"&Simulator", "模拟器(&S)"};
constexpr TextPair kExit{"E&xit", "退出(&X)"};
constexpr TextPair kPlugged{"plugged in", "已连接"};
constexpr TextPair kNewChip{"Insert a new chip", "放入新芯片"};
constexpr TextPair kProgramAll{"Program All Instruments...", "全部设备烧录..."};
constexpr TextPair kProductionRecord{"Production record", "生产记录"};
}  // namespace t

// The monospace hint and the family list let Qt fall back to the next installed family when
// Consolas is missing.
QFont MonoFont(int points) {
    QFont font(QStringLiteral("Consolas"), points);
    font.setStyleHint(QFont::Monospace);
    font.setFamilies({QStringLiteral("Consolas"), QStringLiteral("DejaVu Sans Mono"),
                      QStringLiteral("Noto Sans Mono CJK SC"), QStringLiteral("monospace")});
    return font;
}

QFont SongFont(int points) {
    QFont font;
    font.setFamilies({QStringLiteral("宋体"), QStringLiteral("SimSun"),
                      QStringLiteral("Noto Sans Mono CJK SC"), QStringLiteral("Noto Sans CJK SC")});
    font.setPointSize(points);
    return font;
}

QString Q(const std::string& text) { return QString::fromStdString(text); }

}  // namespace

// The client area below the menu: lays the controls out on every resize.
class CDialogArea : public QWidget {
public:
    // owner_ receives the area's own size, which is the size LayoutControls expects.
    explicit CDialogArea(CProgrammerDlg* owner) : QWidget(owner), owner_(owner) {}

protected:
    void resizeEvent(QResizeEvent*) override {
        if (width() > 0 && height() > 0) owner_->LayoutControls(size());
    }

private:
    CProgrammerDlg* owner_;
};

// Off the window's thread, BlockingQueuedConnection queues f to this object's thread and waits, so
// the caller's locals captured by reference stay alive until f has run. The waits at the end of
// the window's life process events for the same reason: a worker blocked here can still be served.
template <class F>
auto CProgrammerDlg::OnUi(F&& f) const -> decltype(f()) {
    using R = decltype(f());
    if (QThread::currentThread() == thread()) return f();
    auto* self = const_cast<CProgrammerDlg*>(this);
    if constexpr (std::is_void_v<R>) {
        QMetaObject::invokeMethod(self, std::forward<F>(f), Qt::BlockingQueuedConnection);
    } else {
        // R must be default-constructible; result is written on the window's thread and read only
        // after the blocking call has returned.
        R result{};
        QMetaObject::invokeMethod(
            self, [&result, &f] { result = f(); }, Qt::BlockingQueuedConnection);
        return result;
    }
}

CProgrammerDlg::CProgrammerDlg(CCoreOptions options, std::shared_ptr<CSimulator> simulator,
                               QWidget* parent)
    : QMainWindow(parent),
      transport_(options.transport),
      simulator_(std::move(simulator)),
      options_(options) {
    // options was copied into options_ and transport_ by the initializer list, before the core
    // takes it by move here.
    core_ = std::make_unique<CProgrammerCore>(std::move(options), *this);
    // langId_ is read once; a language change restarts the program instead of retranslating this
    // window.
    langId_ = core_->profile().LangId();

    auto* area = new CDialogArea(this);
    setCentralWidget(area);
    // Controls, menus and the status bar all pick their texts with the langId_ read above.
    BuildControls(area);
    BuildMenu();
    BuildStatusBar();
    if (simulator_) BuildSimulatorMenu();
    ApplyFonts();
    resize(1180, 660);

    // An application-wide filter lets eventFilter see key and mouse presses aimed at child
    // widgets; the destructor removes it.
    qApp->installEventFilter(this);

    hotPlugTimer_ = new QTimer(this);
    hotPlugTimer_->setInterval(kHotPlugMs);
    connect(hotPlugTimer_, &QTimer::timeout, this, &CProgrammerDlg::PollInstruments);
    autoLoadTimer_ = new QTimer(this);
    autoLoadTimer_->setInterval(kAutoLoadMs);
    // Nothing starts this timer here; see OnOpen.
    connect(autoLoadTimer_, &QTimer::timeout, this, [this] { core_->AutoReloadTick(); });

    // The update check calls back on its own thread, so opening the browser is queued to the
    // window's thread rather than done in the callback.
    updateCheck_ = std::make_unique<CUpdateCheck>(
        *this, std::make_shared<CCurlHttpFetcher>(), [this](const std::string& url) {
            // The check runs on its own thread; the browser is asked from the window's.
            QMetaObject::invokeMethod(
                this, [url] { QDesktopServices::openUrl(QUrl(QString::fromStdString(url))); },
                Qt::QueuedConnection);
        });
}

// A second call finds updateCheck_ null and returns at once.
void CProgrammerDlg::StopUpdateChecks() {
    if (!updateCheck_) return;
    std::atomic<bool> stopped{false};
    // The reset runs on a helper thread while this thread keeps processing events in 20 ms slices,
    // so anything the check still posts to the window's thread is served while it is being torn
    // down.
    std::thread stopper([this, &stopped] {
        updateCheck_.reset();
        stopped = true;
    });
    while (!stopped) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    stopper.join();
}

CProgrammerDlg::~CProgrammerDlg() {
    qApp->removeEventFilter(this);
    StopUpdateChecks();
    // A worker still running reports through this window: let it finish before the core goes.
    while (core_->running()) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    core_->WaitForOperation();
    // data() is null once the read-back window is gone, and deleting null does nothing.
    delete readBackWindow_.data();
}

void CProgrammerDlg::Start() {
    // The core starts before the first poll; that poll only records the signature, because the
    // core's own start has filled the lists.
    core_->Start();
    instrumentSignature_.clear();
    PollInstruments();
    hotPlugTimer_->start();
    // Lays out for the current area size so that lineWidth_ and the minimum size are set even
    // before any resize event.
    LayoutControls(centralWidget()->size());
    UpdateMenuStates();
}

QString CProgrammerDlg::Tr(const char* english, const char* chinese) const {
    // Any language id other than Chinese gives the English text.
    return QString::fromUtf8(langId_ == kLangChinese ? chinese : english);
}

// ---------------------------------------------------------------------------------------------
// Controls

void CProgrammerDlg::BuildControls(QWidget* area) {
    auto pick = [this](const TextPair& p) { return Tr(p.english, p.chinese); };
    auto group = [&](int id, const TextPair& title, QRect geometry) {
        auto* box = new QGroupBox(pick(title), area);
        box->setGeometry(geometry);
        // Id 0 leaves the group out of controls_, so it cannot be addressed by id.
        if (id != 0) controls_[id] = box;
        return box;
    };
    auto button = [&](QWidget* parent, int id, const TextPair& text, QRect geometry) {
        auto* b = new QPushButton(pick(text), parent);
        b->setGeometry(geometry);
        b->setAutoDefault(false);
        controls_[id] = b;
        return b;
    };

    QGroupBox* device = group(0, t::kDevice, {8, 4, 104, 52});
    auto* kind = new QComboBox(device);
    kind->setGeometry(8, 20, 88, 24);
    controls_[ctl::kDeviceKind] = kind;
    // activated fires only for a choice made by the user. Clearing the signature makes the next
    // poll store the list again without calling OnDeviceChange.
    connect(kind, &QComboBox::activated, this, [this](int index) {
        core_->SelectDeviceKind(index);
        instrumentSignature_.clear();
        UpdateMenuStates();
    });

    QGroupBox* port = group(0, t::kPort, {118, 4, 206, 52});
    auto* ports = new QComboBox(port);
    ports->setGeometry(8, 20, 190, 24);
    controls_[ctl::kPortList] = ports;
    // Programmatic changes go through SelectComboItem with signals blocked, so only the user's
    // choice reaches SelectPort.
    connect(ports, &QComboBox::activated, this, [this](int index) { core_->SelectPort(index); });

    QGroupBox* chip = group(0, t::kChipModel, {8, 58, 316, 80});
    indicator_ = new CColorStatic(chip);
    indicator_->setGeometry(8, 20, 300, 52);
    controls_[ctl::kChipIndicator] = indicator_;
    connect(indicator_, &CColorStatic::clicked, this, &CProgrammerDlg::ChooseChip);
    // Clearing the indicator's result also empties the progress bar.
    connect(indicator_, &CColorStatic::resultCleared, this, [this] { progress_->setValue(0); });

    infoList_ = new QTableWidget(0, 2, area);
    infoList_->setGeometry(8, 142, 316, 190);
    infoList_->setHorizontalHeaderLabels({QStringLiteral("0"), QStringLiteral("1")});
    infoList_->horizontalHeader()->hide();
    infoList_->verticalHeader()->hide();
    infoList_->setSelectionBehavior(QAbstractItemView::SelectRows);
    infoList_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    infoList_->setShowGrid(true);
    const int listWidth = 312;
    // 312 * 4 / 7 = 178 px and 312 * 3 / 7 = 133 px.
    infoList_->setColumnWidth(0, listWidth * 4 / 7);
    infoList_->setColumnWidth(1, listWidth * 3 / 7);
    controls_[ctl::kInfoList] = infoList_;

    QGroupBox* file = group(ctl::kFileGroup, t::kFile, {8, 338, 100, 94});
    connect(button(file, ctl::kOpen, t::kOpen, {10, 22, 80, 30}), &QPushButton::clicked, this,
            &CProgrammerDlg::OnOpen);
    connect(button(file, ctl::kSave, t::kSave, {10, 58, 80, 30}), &QPushButton::clicked, this,
            &CProgrammerDlg::OnSave);

    QGroupBox* operate = group(ctl::kOperateGroup, t::kOperate, {114, 338, 210, 94});
    connect(button(operate, ctl::kDownload, t::kDownload, {10, 22, 90, 30}), &QPushButton::clicked,
            this, [this] { core_->StartDownload(); });
    QPushButton* program = button(operate, ctl::kProgram, t::kProgram, {110, 22, 90, 30});
    // F5 presses the button, so it starts nothing while the button is off.
    program->setShortcut(QKeySequence(Qt::Key_F5));
    connect(program, &QPushButton::clicked, this, [this] { StartOperation(op::kAutoProgram); });
    connect(button(operate, ctl::kRead, t::kRead, {10, 58, 90, 30}), &QPushButton::clicked, this,
            [this] { StartOperation(op::kRead); });
    connect(button(operate, ctl::kSettings, t::kSettings, {110, 58, 90, 30}), &QPushButton::clicked,
            this, [this] { core_->ShowSettings(); });

    connect(button(area, ctl::kPinAssignment, t::kPinAssignment, {8, 438, 316, 28}),
            &QPushButton::clicked, this, &CProgrammerDlg::OnPinAssignment);

    progress_ = new QProgressBar(area);
    progress_->setGeometry(8, 472, 316, 16);
    progress_->setTextVisible(false);
    progress_->setRange(0, 100);
    progress_->setValue(0);
    controls_[ctl::kProgress] = progress_;

    log_ = new QPlainTextEdit(area);
    log_->setReadOnly(true);
    log_->setGeometry(332, 8, 300, 480);
    controls_[ctl::kLog] = log_;

    memoryGroup_ = group(ctl::kMemoryGroup, t::kMemoryDisplay, {640, 2, 460, 486});
    auto label = [&](int id, const TextPair& text, QRect geometry) {
        auto* l = new QLabel(pick(text), area);
        l->setGeometry(geometry);
        controls_[id] = l;
    };
    label(ctl::kAddressLabel, t::kAddress, {652, 24, 60, 20});
    auto* address = new QComboBox(area);
    address->setEditable(true);
    address->lineEdit()->setMaxLength(10);
    address->setGeometry(714, 22, 110, 24);
    controls_[ctl::kDisplayAddress] = address;
    label(ctl::kSizeLabel, t::kSize, {832, 24, 44, 20});
    auto* size = new QLineEdit(area);
    size->setMaxLength(8);
    size->setGeometry(878, 22, 80, 24);
    controls_[ctl::kDisplaySize] = size;
    label(ctl::kWidthLabel, t::kDataWidth, {652, 54, 80, 20});
    auto* width = new QComboBox(area);
    width->addItems(
        {QStringLiteral("8 bits"), QStringLiteral("16 bits"), QStringLiteral("32 bits")});
    width->setCurrentIndex(0);
    width->setGeometry(734, 52, 100, 24);
    controls_[ctl::kDataWidth] = width;
    // A new data width redraws the display only when a burner exists and no operation is running.
    connect(width, &QComboBox::activated, this, [this] {
        if (core_->burner() != nullptr && !core_->running()) core_->burner()->RefreshDisplay();
    });
    header_ = new QLineEdit(area);
    header_->setReadOnly(true);
    header_->setGeometry(652, 82, 440, 22);
    controls_[ctl::kMemoryHeader] = header_;
    memory_ = new CMemoryDisplay(area);
    memory_->setGeometry(652, 106, 440, 382);
    controls_[ctl::kMemoryDisplay] = memory_;

    for (int id : kHiddenButtons) {
        // Registered in controls_, so the core's EnableControl, ShowControl and text calls for
        // these ids find a widget.
        auto* hidden = new QPushButton(area);
        hidden->hide();
        controls_[id] = hidden;
    }

    // Every registered control is also named after its id.
    for (auto& [id, widget] : controls_) widget->setObjectName(QString::number(id));
}

void CProgrammerDlg::ApplyFonts() {
    // Display scale from the mean resolution: 1 + ((d - 96) / 24) * 0.25, at least 1.
    const int dpi = static_cast<int>(std::ceil((logicalDpiX() + logicalDpiY()) / 2.0));
    // The division is between integers: 110 dpi gives 14 / 24 = 0 and a scale of 1, 120 dpi gives
    // 1.25 and 144 dpi gives 1.5; anything up to 119 stays at 1.
    const double scale = std::max(1.0, 1 + ((dpi - 96) / 24) * 0.25);
    QFont indicatorFont = MonoFont(17);
    indicator_->setFont(indicatorFont);
    // From 120 dpi up, the display and its header use the 9 pt Song font; below that, the 11 pt
    // monospace font.
    const QFont display = scale > 1 ? SongFont(9) : MonoFont(11);
    header_->setFont(display);
    memory_->setFont(display);
    log_->setFont(MonoFont(11));
    infoList_->setFont(SongFont(9));
}

void CProgrammerDlg::LayoutControls(const QSize& size) {
    if (size.width() <= 0 || size.height() <= 0) return;
    const int bottom = size.height();
    // The log keeps its left, top and right and reaches the status bar.
    QRect logRect = log_->geometry();
    // QRect's bottom is inclusive, so bottom - 1 is the area's last row.
    logRect.setBottom(bottom - 1);
    log_->setGeometry(logRect);
    // The memory display keeps its left and top, 8 pixels from the right edge.
    QRect memoryRect = memory_->geometry();
    // The right edge is inclusive, so width - 8 - 1 leaves 8 free pixels.
    memoryRect.setRight(size.width() - 8 - 1);
    memoryRect.setBottom(bottom - 1);
    memory_->setGeometry(memoryRect);
    QRect headerRect = header_->geometry();
    headerRect.setRight(memoryRect.right());
    header_->setGeometry(headerRect);
    QRect groupRect = memoryGroup_->geometry();
    // The group stays 4 px from the edge, enclosing the display that stops 8 px from it.
    groupRect.setRight(size.width() - 4 - 1);
    groupRect.setBottom(bottom - 1);
    memoryGroup_->setGeometry(groupRect);

    // lineWidth_ is recomputed from the new log and display widths on every layout.
    lineWidth_ = DisplayLineWidth(logRect.width(), memoryRect.width());

    // The smallest window: the progress bar's right edge + 18 by its bottom + 100 (the status
    // bar is part of that height).
    const QRect bar = progress_->geometry();
    // With the bar at (8, 472, 316, 16): right 323 and bottom 487 give a minimum of 342 by 487 + 1
    // + 100 - 20 = 568.
    centralWidget()->setMinimumSize(bar.right() + 1 + 18,
                                    bar.bottom() + 1 + 100 - kStatusBarHeight);
}

QWidget* CProgrammerDlg::Control(int id) const {
    auto it = controls_.find(id);
    // An unknown id gives null; every caller below checks for it.
    return it == controls_.end() ? nullptr : it->second;
}

QAction* CProgrammerDlg::MenuAction(int id) const {
    auto it = actions_.find(id);
    return it == actions_.end() ? nullptr : it->second;
}

QLabel* CProgrammerDlg::StatusPane(int pane) const {
    // A pane outside 0 to 3 gives null.
    return pane >= 0 && pane < static_cast<int>(panes_.size()) ? panes_[pane] : nullptr;
}

// ---------------------------------------------------------------------------------------------
// Status bar and menu

void CProgrammerDlg::BuildStatusBar() {
    QStatusBar* bar = statusBar();
    bar->setFixedHeight(kStatusBarHeight);
    bar->setSizeGripEnabled(false);
    bar->setStyleSheet(QStringLiteral("QStatusBar::item { border: none; }"));
    // Pane 0 shows ready or wait (SetReadyState); panes 1 to 3 are filled through SetStatusPane.
    const int widths[] = {40, 100, 200, 200};
    const int texts[] = {str::kPaneReady, str::kPaneFamily, str::kPaneInterface, str::kPaneVoltage};
    for (int i = 0; i < 4; ++i) {
        auto* pane = new QLabel(QString::fromUtf8(GetString(texts[i], langId_)), bar);
        pane->setFrameStyle(QFrame::Panel | QFrame::Raised);
        pane->setFixedWidth(widths[i]);
        pane->setObjectName(QStringLiteral("pane%1").arg(i));
        bar->addWidget(pane);
        panes_.push_back(pane);
    }
}

QAction* CProgrammerDlg::AddMenuItem(QMenu* menu, int id, const char* english, const char* chinese,
                                     bool checkable) {
    QAction* action = menu->addAction(Tr(english, chinese));
    // Checks and enabled states are later set from core_->MenuState by the same id.
    action->setCheckable(checkable);
    action->setObjectName(QString::number(id));
    actions_[id] = action;
    // Every item built here goes through OnMenuCommand, which refreshes the menu states
    // afterwards.
    connect(action, &QAction::triggered, this, [this, id] { OnMenuCommand(id); });
    return action;
}

void CProgrammerDlg::BuildMenu() {
    auto pick = [this](const TextPair& p) { return Tr(p.english, p.chinese); };
    QMenuBar* bar = menuBar();
    auto top = [&](const TextPair& title) {
        QMenu* menu = bar->addMenu(pick(title));
        menus_.push_back(menu);
        // Each top-level menu refreshes every action's state just before it opens.
        connect(menu, &QMenu::aboutToShow, this, &CProgrammerDlg::UpdateMenuStates);
        return menu;
    };

    QMenu* file = top(t::kMenuFile);
    // Shortcuts also work while the menu is closed, which is why commands and opens refresh the
    // states at once.
    AddMenuItem(file, menu::kOpenFile, "Open File", "打开文件")->setShortcut(QKeySequence::Open);
    AddMenuItem(file, menu::kSaveFile, "Save File", "保存文件")->setShortcut(QKeySequence::Save);
    file->addSeparator();
    AddMenuItem(file, menu::kAutoLoad, "Auto Load hex/bin", "自动加载 hex/bin", true);
    file->addSeparator();
    QAction* exit = file->addAction(pick(t::kExit));
    exit->setObjectName(QStringLiteral("exit"));
    exit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    // Exit closes the window and so goes through closeEvent.
    connect(exit, &QAction::triggered, this, &QWidget::close);

    QMenu* operate = top(t::kMenuOperate);
    AddMenuItem(operate, menu::kErase, "Erase", "擦除");
    AddMenuItem(operate, menu::kBlank, "Blank", "查空");
    AddMenuItem(operate, menu::kProgram, "Program", "烧录");
    // The gang action stays out of actions_, so neither MenuState nor the running-operation loop
    // touches it; only UpdateGangAction sets it.
    gangAction_ = operate->addAction(Tr(t::kProgramAll.english, t::kProgramAll.chinese));
    gangAction_->setObjectName(QStringLiteral("gangProgram"));
    gangAction_->setVisible(false);
    connect(gangAction_, &QAction::triggered, this, &CProgrammerDlg::ShowGangPanel);
    AddMenuItem(operate, menu::kVerify, "Verify", "校验");
    AddMenuItem(operate, menu::kOptionBytes, "OPTION BYTES", "OPTION BYTES");
    AddMenuItem(operate, menu::kGetDeviceUid, "Get Device U_ID", "获取设备 U_ID");
    AddMenuItem(operate, menu::kProgramExternFlash, Pick(text::kProgramExternFlash, kLangEnglish),
                Pick(text::kProgramExternFlash, kLangChinese));
    operate->addSeparator();
    // Added disabled; it becomes enabled only if MenuState enables kQuality.
    AddMenuItem(operate, menu::kQuality, "Quality", "质量")->setEnabled(false);

    QMenu* edit = top(t::kMenuEdit);
    AddMenuItem(edit, menu::kEditCode, "Edit CODE", "编辑 CODE");
    AddMenuItem(edit, menu::kEditEeprom, "Edit EEPROM", "编辑 EEPROM");
    edit->addSeparator();
    AddMenuItem(edit, menu::kResetConfig, "Reset Config", "重置配置");

    QMenu* mode = top(t::kMenuMode);
    QMenu* burning = mode->addMenu(pick(t::kMenuBurningMode));
    connect(burning, &QMenu::aboutToShow, this, &CProgrammerDlg::UpdateMenuStates);
    menus_.push_back(burning);
    // "&&" shows a literal "&" in the menu text.
    AddMenuItem(burning, menu::kRdMode, "R&&D Mode", "研发模式", true);
    AddMenuItem(burning, menu::kExternFlash, "Extern Flash", "外部 Flash", true);
    AddMenuItem(burning, menu::kIspMode, "ISP Mode", "ISP 模式", true);
    AddMenuItem(burning, menu::kServiceMode, "Service Mode", "服务模式", true);
    AddMenuItem(burning, menu::kProductionMode, "Production Mode", "量产模式", true);
    mode->addSeparator();
    AddMenuItem(mode, menu::kMassModeAfterLoad, "Production Mode after loading a project file",
                "加载工程文件后进入量产模式", true);
    mode->addSeparator();
    AddMenuItem(mode, menu::kOfflineIspFirmware, "Offline Program ISP Firmware",
                "脱机烧录 ISP 固件", true);
    AddMenuItem(mode, menu::kClearIsp, "Clear ISP", "清除 ISP", true);
    AddMenuItem(mode, menu::kClearPassword, "Clear Password", "清除密码", true);

    QMenu* tools = top(t::kMenuTools);
    AddMenuItem(tools, menu::kUpdateFirmware, "Update Firmware", "更新固件");
    AddMenuItem(tools, menu::kPinAssignment, "Pin Assignment", "引脚分配");
    // The record window's action is not in actions_, so it stays available while an operation
    // runs.
    QAction* record = tools->addAction(pick(t::kProductionRecord));
    record->setObjectName(QStringLiteral("productionRecord"));
    connect(record, &QAction::triggered, this, &CProgrammerDlg::ShowRecordWindow);
    // The "Tool debugging" entry that Service Mode adds (a system-menu item where the desktop
    // has one).
    toolDebugging_ = tools->addAction(QString::fromUtf8(GetString(str::kToolDebugging, langId_)));
    toolDebugging_->setObjectName(QString::number(kToolDebuggingId));
    toolDebugging_->setVisible(false);
    // Put in actions_ so that MenuState and the running-operation loop can reach it like the other
    // items.
    actions_[kToolDebuggingId] = toolDebugging_;
    connect(toolDebugging_, &QAction::triggered, this, &CProgrammerDlg::OnToolDebugging);

    QMenu* language = top(t::kMenuLanguage);
    AddMenuItem(language, menu::kChinese, "Chinese (Simplified)", "中文(简体)", true);
    AddMenuItem(language, menu::kEnglish, "English", "English", true);

    QMenu* help = top(t::kMenuHelp);
    AddMenuItem(help, menu::kViewHelp, "View Help", "查看帮助");
    AddMenuItem(help, menu::kCheckForUpdates, "Check For Updates", "检查更新");
    help->addSeparator();
    QAction* about = help->addAction(QString::fromUtf8(GetString(str::kAboutProgrammer, langId_)));
    about->setObjectName(QString::number(menu::kAbout));
    actions_[menu::kAbout] = about;
    connect(about, &QAction::triggered, this, &CProgrammerDlg::OnAbout);
}

void CProgrammerDlg::BuildSimulatorMenu() {
    simulatorMenu_ = menuBar()->addMenu(Tr(t::kMenuSimulator.english, t::kMenuSimulator.chinese));
    connect(simulatorMenu_, &QMenu::aboutToShow, this, [this] {
        // The menu is rebuilt each time it opens, from the bench's current instruments and plug
        // states.
        simulatorMenu_->clear();
        // The lock covers reading the instruments; the actions' handlers run later and take it
        // again themselves.
        std::lock_guard lock(simulator_->Mutex());
        for (CSimInstrument* instrument : simulator_->Instruments()) {
            char uid[8];
            // Bytes 10 and 11 of the UID as four hex digits; with the terminator they fit the
            // 8-byte buffer.
            std::snprintf(uid, sizeof uid, "%02X%02X", instrument->Uid()[10],
                          instrument->Uid()[11]);
            QAction* action = simulatorMenu_->addAction(
                QStringLiteral("%1 #%2 %3")
                    .arg(Q(instrument->KindText()), QString::fromLatin1(uid),
                         Tr(t::kPlugged.english, t::kPlugged.chinese)));
            action->setCheckable(true);
            // The check is set before the toggled handler is connected, so building the menu plugs
            // and unplugs nothing.
            action->setChecked(instrument->Plugged());
            connect(action, &QAction::toggled, this, [this, instrument](bool plugged) {
                {
                    std::lock_guard inner(simulator_->Mutex());
                    if (plugged)
                        simulator_->Plug(*instrument);
                    else
                        simulator_->Unplug(*instrument);
                }
                // The poll runs after the inner lock is released, so the change shows at once
                // instead of at the next tick.
                PollInstruments();
            });
        }
        simulatorMenu_->addSeparator();
        for (CSimInstrument* instrument : simulator_->Instruments()) {
            // Only instruments with an OTP handler get a "new chip" entry.
            if (OtpSimHandler(*instrument) == nullptr) continue;
            QAction* action = simulatorMenu_->addAction(QStringLiteral("%1: %2").arg(
                Q(instrument->KindText()), Tr(t::kNewChip.english, t::kNewChip.chinese)));
            connect(action, &QAction::triggered, this, [this, instrument] {
                std::lock_guard inner(simulator_->Mutex());
                // The handler is looked up again under the lock when the entry is chosen, not
                // taken from when the menu was built.
                if (CSimOtpHandler* handler = OtpSimHandler(*instrument)) handler->NewChip();
            });
        }
    });
}

void CProgrammerDlg::UpdateMenuStates() {
    for (const CMenuItemState& state : core_->MenuState()) {
        QAction* action = MenuAction(state.id);
        if (action == nullptr) continue;
        // An empty optional leaves the action's enabled state unchanged.
        if (state.enabled) action->setEnabled(*state.enabled);
        if (action->isCheckable()) action->setChecked(state.checked);
        // An empty text keeps the action's current text.
        if (!state.text.empty()) action->setText(Q(state.text));
    }
    if (operationRunning_) {
        for (auto& [id, action] : actions_) {
            // While an operation runs, this overrides the core's states for every action not
            // allowed beside a worker.
            if (!EnabledBesideAWorker(id)) action->setEnabled(false);
        }
    }
    UpdateGangAction();
}

void CProgrammerDlg::SetOperationRunning(bool running) {
    OnUi([&] {
        // A repeated call changes nothing, so the saved states are never overwritten by states
        // that are already disabled.
        if (running == operationRunning_) return;
        operationRunning_ = running;
        // The File group holds Open and Save; their own states (Save off in Production Mode)
        // come back with the group.
        Control(ctl::kFileGroup)->setEnabled(!running);
        if (running) {
            // The snapshot is taken before UpdateMenuStates below disables the actions.
            for (auto& [id, action] : actions_) enabledBeforeRun_[action] = action->isEnabled();
        } else {
            // The earlier states come back first, and UpdateMenuStates then applies the core's
            // current ones over them.
            for (auto& [action, enabled] : enabledBeforeRun_) action->setEnabled(enabled);
            enabledBeforeRun_.clear();
        }
        UpdateMenuStates();
    });
}

void CProgrammerDlg::UpdateGangAction() {
    // Shown only with a burner and more than one instrument, and enabled only when the core is
    // ready and idle.
    const bool several =
        core_->burner() != nullptr && GangInstruments(*core_, transport_).size() > 1;
    gangAction_->setVisible(several);
    gangAction_->setEnabled(several && core_->ready() && !core_->running());
}

CGangDlg* CProgrammerDlg::ShowGangPanel() {
    // While the panel exists, a second call only raises it.
    if (gangPanel_) {
        gangPanel_->raise();
        return gangPanel_;
    }
    CBurner* burner = core_->burner();
    // No panel without a burner or while an operation runs; the caller gets null.
    if (burner == nullptr || core_->running()) return nullptr;
    CGangSetup setup;
    setup.options = options_;
    const std::shared_ptr<CSimulator> simulator = simulator_;
    // The simulator pointer is copied into the factory; each call gives a new transport, either
    // over that same bench or over HID.
    setup.makeTransport = [simulator]() -> std::shared_ptr<IHidTransport> {
        if (simulator) return std::make_shared<SimTransport>(simulator);
        return std::make_shared<HidapiTransport>();
    };
    setup.deviceIndex = burner->deviceIndex;
    setup.chipModel = core_->chipModel();
    setup.burnMode = burner->burnMode;
    setup.files = core_->loadedFiles();
    gangPanel_ =
        new CGangDlg(std::move(setup), GangInstruments(*core_, transport_), *this, langId_, this);
    gangPanel_->setAttribute(Qt::WA_DeleteOnClose);
    // Window modality blocks input to the main window while the panel is open.
    gangPanel_->setWindowModality(Qt::WindowModal);
    gangPanel_->show();
    return gangPanel_;
}

CRecordDlg* CProgrammerDlg::ShowRecordWindow() {
    if (recordWindow_) {
        recordWindow_->raise();
        // An open record window is raised and refreshed rather than opened again.
        recordWindow_->Refresh();
        return recordWindow_;
    }
    std::shared_ptr<CRecordWriter> recorder = options_.recorder;
    // Without a configured recorder, one is made from the description folder's record settings for
    // this window alone.
    if (!recorder) {
        recorder = std::make_shared<CRecordWriter>(
            LoadRecordSettings(core_->folders().descriptionFolder, "", ""));
    }
    std::string error;
    // Store fills error when it fails; the dialog receives both the store and the error.
    std::shared_ptr<record::IRecordStore> store = recorder->Store(error);
    recordWindow_ = new CRecordDlg(std::move(store), error, langId_, this);
    recordWindow_->setAttribute(Qt::WA_DeleteOnClose);
    recordWindow_->show();
    return recordWindow_;
}

// ---------------------------------------------------------------------------------------------
// Commands

void CProgrammerDlg::StartOperation(uint8_t code) { core_->StartOperation(code); }

void CProgrammerDlg::OnMenuCommand(int id) {
    // Every menu id built with AddMenuItem is routed here; ids not listed fall through and only
    // refresh the states.
    switch (id) {
        case menu::kOpenFile:
            OnOpen();
            break;
        case menu::kSaveFile:
            OnSave();
            break;
        case menu::kErase:
            core_->EraseCommand();
            break;
        case menu::kBlank:
            StartOperation(op::kBlank);
            break;
        case menu::kProgram:
            StartOperation(op::kProgram);
            break;
        case menu::kVerify:
            StartOperation(op::kVerify);
            break;
        case menu::kOptionBytes:
            core_->OptionBytesCommand();
            break;
        case menu::kGetDeviceUid:
            StartOperation(op::kGetUid);
            break;
        case menu::kProgramExternFlash:
            StartOperation(op::kExternFlash);
            break;
        case menu::kRdMode:
            core_->ApplyBurnMode(kModeRnD);
            break;
        case menu::kExternFlash:
            core_->ApplyBurnMode(kModeExternFlash);
            break;
        case menu::kIspMode:
            core_->ApplyBurnMode(kModeIsp);
            break;
        case menu::kServiceMode:
            core_->ApplyBurnMode(kModeService);
            break;
        case menu::kProductionMode:
            core_->ApplyBurnMode(kModeProduction);
            break;
        case menu::kMassModeAfterLoad:
            core_->ToggleMassModeAfterLoad();
            break;
        case menu::kResetConfig:
            core_->ResetConfigCommand();
            break;
        case menu::kEditCode:
            core_->EditCode();
            break;
        case menu::kEditEeprom:
            core_->EditEeprom();
            break;
        case menu::kOfflineIspFirmware:
        case menu::kClearIsp:
        case menu::kClearPassword:
            // These three mode items are handed to the core by id alone.
            core_->FamilyMenuCommand(id);
            break;
        case menu::kUpdateFirmware:
            core_->StartFirmwareUpdate();
            break;
        case menu::kCheckForUpdates:
            // updateCheck_ is null after StopUpdateChecks.
            if (updateCheck_) {
                updateCheck_->Start(UpdateCheckSettingsFrom(core_->settings(), langId_));
            }
            break;
        case menu::kChinese:
            OnLanguage(kLangChinese);
            break;
        case menu::kEnglish:
            OnLanguage(kLangEnglish);
            break;
        case menu::kViewHelp:
            OnViewHelp();
            break;
        case menu::kPinAssignment:
            OnPinAssignment();
            break;
        case menu::kAutoLoad:
            core_->ToggleAutoLoad();
            // Toggling stops the timer either way; only a later successful open with auto reload
            // active starts it again.
            autoLoadTimer_->stop();
            break;
        default:
            break;
    }
    // The menu shows the new states the next time it opens; the mode items change the window
    // at once.
    UpdateMenuStates();
}

void CProgrammerDlg::OnOpen() {
    QStringList patterns;
    // For the extensions hex and bin the filter reads "Code and project files (*.hex *.bin);;All
    // files (*)".
    for (const std::string& ext : core_->OpenExtensions()) patterns << "*." + Q(ext);
    const QString filter = Tr(t::kCodeAndProjects.english, t::kCodeAndProjects.chinese) + " (" +
                           patterns.join(' ') + ");;" +
                           Tr(t::kAllFiles.english, t::kAllFiles.chinese);
    const QString path = QFileDialog::getOpenFileName(this, QString(), QString(), filter);
    if (path.isEmpty()) return;
    // The timer starts only when the open succeeded and auto reload is active.
    if (core_->OpenFile(path.toStdString()) && core_->autoReload().active())
        autoLoadTimer_->start();
    // A project may have changed the chip and the mode: the shortcuts follow at once.
    UpdateMenuStates();
}

void CProgrammerDlg::OnSave() {
    QStringList filters;
    std::vector<std::string> extensions = core_->SaveExtensions();
    for (const std::string& ext : extensions) filters << Q(ext) + " (*." + Q(ext) + ")";
    QString selected;
    // The proposed name is the burner's chip name, or the selected model when there is no burner.
    const QString proposed = Q(core_->burner() ? core_->burner()->chipName : core_->chipModel());
    QString path =
        QFileDialog::getSaveFileName(this, QString(), proposed, filters.join(";;"), &selected);
    if (path.isEmpty()) return;
    // A name typed without an extension takes the one of the chosen filter, so that it is
    // routed the way the user picked.
    if (QFileInfo(path).suffix().isEmpty() && !extensions.empty()) {
        // filters and extensions are parallel lists: "app" saved under the "bin (*.bin)" filter
        // becomes "app.bin"; a filter not found (index -1) falls back to the first extension.
        const int index = static_cast<int>(filters.indexOf(selected));
        path += "." + Q(extensions[index >= 0 ? static_cast<size_t>(index) : 0]);
    }
    core_->SaveFile(path.toStdString());
}

void CProgrammerDlg::OpenDocument(const std::string& path) {
    std::error_code ec;
    // The error_code form does not throw; an empty, missing or non-regular path is logged with a
    // time stamp and nothing opens.
    if (path.empty() || !std::filesystem::is_regular_file(path, ec)) {
        LogText(true, std::string(Pick(t::kFileMissing, langId_)) + path);
        return;
    }
    QDesktopServices::openUrl(QUrl::fromLocalFile(Q(path)));
}

void CProgrammerDlg::OnPinAssignment() {
    OpenDocument(core_->folders().PinSheetPath(core_->chipModel()).string());
}

CHelpDlg* CProgrammerDlg::HelpWindow() const { return helpWindow_; }

void CProgrammerDlg::OnViewHelp() {
    const std::filesystem::path manual = core_->folders().ManualPath(langId_);
    std::error_code ec;
    // A missing manual is only logged; no help window opens.
    if (!std::filesystem::is_regular_file(manual, ec)) {
        LogText(true, std::string(Pick(t::kFileMissing, langId_)) + manual.string());
        return;
    }
    if (!helpWindow_) {
        // Created on first use; later calls show and raise the same window.
        helpWindow_ = new CHelpDlg(manual, langId_, this);
        helpWindow_->setAttribute(Qt::WA_DeleteOnClose);
    }
    helpWindow_->show();
    helpWindow_->raise();
    helpWindow_->activateWindow();
}

void CProgrammerDlg::OnAbout() {
    // Both dialogs here are modal and live only for the exec call.
    CAboutDlg dlg(core_->settings().productName, core_->settings().productVersion, langId_, this);
    dlg.exec();
}

void CProgrammerDlg::OnToolDebugging() {
    CToolDebuggingDlg dlg(langId_, this);
    dlg.exec();
}

void CProgrammerDlg::OnLanguage(uint16_t langId) {
    // The language is stored before closing; CProgrammerApp::Close starts the new instance when
    // the window reports Restart.
    core_->SetLanguage(langId);
    close();
}

void CProgrammerDlg::ChooseChip() {
    // The chip cannot be changed while an operation runs.
    if (core_->running()) return;
    CMcuDlg dlg(core_->chipModel(), core_->chipList(), langId_, this);
    if (dlg.exec() != QDialog::Accepted) return;
    // The core is told only when the dialog is accepted, and it receives the chosen leaf's text.
    core_->SelectChip(dlg.Result());
    UpdateMenuStates();
}

void CProgrammerDlg::PollInstruments() {
    if (!transport_) return;
    std::string signature;
    // Paths are joined per vendor with a "|" after each, so one path "p1" under the first vendor
    // and none under the second gives "p1\n||".
    for (uint16_t vendor : {kVendorWr, kVendorEmul}) {
        for (const std::string& path : transport_->Enumerate(vendor, kProductId)) {
            signature += path;
            signature += '\n';
        }
        signature += '|';
    }
    // An unchanged list does nothing, so the core hears only of plugs and unplugs.
    if (signature == instrumentSignature_) return;
    const bool first = instrumentSignature_.empty();
    instrumentSignature_ = signature;
    // The start has filled the list already.
    if (!first) core_->OnDeviceChange();
    // The gang action follows every change to the instruments.
    UpdateGangAction();
}

// ---------------------------------------------------------------------------------------------
// Window events

bool CProgrammerDlg::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    // Only key presses and left presses or double clicks can be swallowed; every other event
    // passes.
    const bool key = type == QEvent::KeyPress;
    const bool click = type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick;
    if (!key && !click) return false;
    auto* widget = qobject_cast<QWidget*>(watched);
    // isAncestorOf holds only within the same window, so dialogs opened over this window get their
    // keys and clicks.
    if (widget == nullptr || (widget != this && !isAncestorOf(widget))) return false;
    if (menuBar() == widget || menuBar()->isAncestorOf(widget)) return false;
    if (key) {
        const int k = static_cast<QKeyEvent*>(event)->key();
        // Escape, Return and Enter are swallowed everywhere in the window outside the menu bar.
        return k == Qt::Key_Escape || k == Qt::Key_Return || k == Qt::Key_Enter;
    }
    if (static_cast<QMouseEvent*>(event)->button() != Qt::LeftButton) return false;
    // Left clicks are swallowed while the core is not ready or is updating.
    return !core_->ready() || core_->updating();
}

void CProgrammerDlg::closeEvent(QCloseEvent* event) {
    // The timers stop first, so no poll or reload starts during the wait below.
    hotPlugTimer_->stop();
    autoLoadTimer_->stop();
    StopUpdateChecks();
    while (core_->running()) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    // The close is always accepted.
    event->accept();
}

// ---------------------------------------------------------------------------------------------
// IMainWindow

void CProgrammerDlg::ApplyLogEdit(const LogEdit& edit) {
    // A clearing edit empties the log before its new text is appended.
    if (edit.cleared) log_->clear();
    if (edit.appended.empty()) return;
    QString text =
        QString::fromUtf8(edit.appended.data(), static_cast<qsizetype>(edit.appended.size()));
    // With the "\r" removed, "\r\n" becomes a single line break.
    text.remove(QLatin1Char('\r'));
    // A cursor on the document appends at the end whatever the user has selected.
    QTextCursor cursor(log_->document());
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(text);
    // The view follows the last line. Lines wrapped at the log's width are laid out only after
    // this returns, so the view is moved to the end once more when they are.
    log_->moveCursor(QTextCursor::End);
    log_->ensureCursorVisible();
    QTimer::singleShot(0, log_, [log = log_] {
        log->verticalScrollBar()->setValue(log->verticalScrollBar()->maximum());
    });
}

void CProgrammerDlg::LogLine(const std::string& text) {
    // logBuffer_ is used only inside OnUi, so only the window's thread touches it.
    OnUi([&] { ApplyLogEdit(logBuffer_.Line(text)); });
}

void CProgrammerDlg::LogText(bool timeStamp, const std::string& text) {
    OnUi([&] { ApplyLogEdit(logBuffer_.Print(timeStamp, text)); });
}

void CProgrammerDlg::SetProgressRange(int total) {
    // A negative total becomes 0; a range of 0 to 0 makes the bar show a busy indicator.
    OnUi([&] { progress_->setRange(0, std::max(0, total)); });
}

void CProgrammerDlg::SetProgressPos(int position) {
    OnUi([&] { progress_->setValue(position); });
}

void CProgrammerDlg::ResetProgress() {
    OnUi([&] { progress_->setValue(0); });
}

void CProgrammerDlg::SetResult(ResultKind kind) {
    OnUi([&] {
        switch (kind) {
            case ResultKind::Fail:
                indicator_->SetState(indicator::kFail, QStringLiteral("FAIL"));
                break;
            case ResultKind::Pass:
                indicator_->SetState(indicator::kPass, QStringLiteral("PASS"));
                // A family whose steps do not all move the bar still ends with it full.
                if (progress_->maximum() <= progress_->minimum()) progress_->setRange(0, 1);
                progress_->setValue(progress_->maximum());
                break;
            case ResultKind::Wait:
                indicator_->SetState(indicator::kWait, QStringLiteral("WAIT"));
                break;
            case ResultKind::Chip: {
                const std::string name =
                    core_->burner() ? core_->burner()->chipName : core_->chipModel();
                indicator_->SetChipName(Q(name));
                indicator_->SetState(indicator::kChip, Q(name));
                progress_->setValue(0);
                break;
            }
        }
    });
}

void CProgrammerDlg::SetReadyState(bool ready) {
    OnUi([&] {
        panes_[0]->setText(
            QString::fromUtf8(Pick(ready ? text::kStatusReady : text::kStatusWait, langId_)));
    });
}

void CProgrammerDlg::SetStatusPane(int pane, const std::string& text) {
    OnUi([&] {
        // A pane number outside the list is ignored.
        if (QLabel* label = StatusPane(pane)) label->setText(Q(text));
    });
}

void CProgrammerDlg::EnableControl(int id, bool enable) {
    OnUi([&] {
        if (QWidget* w = Control(id)) w->setEnabled(enable);
    });
}

bool CProgrammerDlg::IsControlEnabled(int id) const {
    return OnUi([&] {
        QWidget* w = Control(id);
        // An unknown id reads as disabled.
        return w != nullptr && w->isEnabled();
    });
}

void CProgrammerDlg::ShowControl(int id, bool show) {
    OnUi([&] {
        if (QWidget* w = Control(id)) w->setVisible(show);
    });
}

void CProgrammerDlg::SetControlText(int id, const std::string& text) {
    OnUi([&] {
        QWidget* w = Control(id);
        const QString value = Q(text);
        // The memory display is matched by pointer before any cast, and the indicator last, so it
        // is reached only when none of the casts match it.
        if (w == memory_) {
            memory_->SetText(text);
        } else if (auto* edit = qobject_cast<QLineEdit*>(w)) {
            edit->setText(value);
            edit->setCursorPosition(0);
        } else if (auto* combo = qobject_cast<QComboBox*>(w)) {
            if (combo->isEditable()) {
                // An editable combo box takes any text, whether or not it is one of its items.
                combo->setEditText(value);
            } else if (const int index = combo->findText(value); index >= 0) {
                // A drop-down list only selects one of its items.
                const QSignalBlocker block(combo);
                // Text that is not an item changes nothing.
                combo->setCurrentIndex(index);
            }
        } else if (auto* button = qobject_cast<QAbstractButton*>(w)) {
            button->setText(value);
        } else if (auto* box = qobject_cast<QGroupBox*>(w)) {
            box->setTitle(value);
        } else if (auto* label = qobject_cast<QLabel*>(w)) {
            label->setText(value);
        } else if (auto* plain = qobject_cast<QPlainTextEdit*>(w)) {
            plain->setPlainText(value);
        } else if (w == indicator_) {
            // The indicator keeps its current background and takes only the new text.
            indicator_->SetState(indicator_->Background(), value);
        }
    });
}

std::string CProgrammerDlg::GetControlText(int id) const {
    return OnUi([&]() -> std::string {
        QWidget* w = Control(id);
        if (w == memory_) return memory_->Text();
        if (auto* edit = qobject_cast<QLineEdit*>(w)) return edit->text().toStdString();
        if (auto* combo = qobject_cast<QComboBox*>(w)) return combo->currentText().toStdString();
        if (auto* button = qobject_cast<QAbstractButton*>(w)) return button->text().toStdString();
        if (auto* box = qobject_cast<QGroupBox*>(w)) return box->title().toStdString();
        if (auto* label = qobject_cast<QLabel*>(w)) return label->text().toStdString();
        if (auto* plain = qobject_cast<QPlainTextEdit*>(w))
            return plain->toPlainText().toStdString();
        if (w == indicator_) return indicator_->Text().toStdString();
        // An unknown id or an unhandled widget reads as an empty string.
        return {};
    });
}

void CProgrammerDlg::SetComboItems(int id, const std::vector<std::string>& items) {
    OnUi([&] {
        auto* combo = qobject_cast<QComboBox*>(Control(id));
        if (combo == nullptr) return;
        // Signals stay blocked while the items are cleared and refilled, so the changing index
        // notifies nobody.
        const QSignalBlocker block(combo);
        combo->clear();
        for (const std::string& item : items) combo->addItem(Q(item));
    });
}

void CProgrammerDlg::SelectComboItem(int id, int index) {
    OnUi([&] {
        auto* combo = qobject_cast<QComboBox*>(Control(id));
        if (combo == nullptr) return;
        const QSignalBlocker block(combo);
        // Index -1 leaves the combo box with no selection.
        combo->setCurrentIndex(index);
    });
}

int CProgrammerDlg::GetComboSelection(int id) const {
    return OnUi([&] {
        auto* combo = qobject_cast<QComboBox*>(Control(id));
        // -1 for an unknown id, a widget that is not a combo box, or a box with no selection.
        return combo == nullptr ? -1 : combo->currentIndex();
    });
}

void CProgrammerDlg::SetMemoryText(const std::string& text) {
    OnUi([&] { memory_->SetText(text); });
}

void CProgrammerDlg::SetMemoryHeader(const std::string& text) {
    OnUi([&] {
        header_->setText(Q(text));
        header_->setCursorPosition(0);
    });
}

void CProgrammerDlg::ClearInfoList() {
    OnUi([&] { infoList_->setRowCount(0); });
}

void CProgrammerDlg::AddInfoRow(const std::string& name, const std::string& value) {
    OnUi([&] {
        const int row = infoList_->rowCount();
        infoList_->insertRow(row);
        infoList_->setItem(row, 0, new QTableWidgetItem(Q(name)));
        infoList_->setItem(row, 1, new QTableWidgetItem(Q(value)));
        // Each row is the font height plus 4 pixels.
        infoList_->setRowHeight(row, infoList_->fontMetrics().height() + 4);
    });
}

void CProgrammerDlg::ShowReadBackView(std::span<const uint8_t> record) {
    OnUi([&] {
        // Any earlier read-back window is deleted first; when no family registered a view, only
        // the FAIL state is shown.
        delete readBackWindow_.data();
        if (const CFamilyViews::ReadBackView* view = CFamilyViews::FindReadBackView()) {
            readBackWindow_ = (*view)(record, langId_, this);
            if (readBackWindow_) readBackWindow_->show();
        }
        indicator_->SetState(indicator::kFail, QStringLiteral("FAIL"));
    });
}

MsgAnswer CProgrammerDlg::MessageBox(const std::string& text, const std::string& caption,
                                     MsgButtons buttons, MsgIcon icon) {
    return OnUi([&] {
        // The box lives on the stack and is run modally by exec.
        QMessageBox box(this);
        box.setWindowTitle(Q(caption));
        box.setText(Q(text));
        switch (icon) {
            case MsgIcon::None:
                box.setIcon(QMessageBox::NoIcon);
                break;
            case MsgIcon::Information:
                box.setIcon(QMessageBox::Information);
                break;
            case MsgIcon::Question:
                box.setIcon(QMessageBox::Question);
                break;
            case MsgIcon::Warning:
                box.setIcon(QMessageBox::Warning);
                break;
            case MsgIcon::Error:
                box.setIcon(QMessageBox::Critical);
                break;
        }
        auto add = [&](const TextPair& label, QMessageBox::ButtonRole role) {
            return box.addButton(Tr(label.english, label.chinese), role);
        };
        QAbstractButton* ok = nullptr;
        QAbstractButton* cancel = nullptr;
        QAbstractButton* yes = nullptr;
        QAbstractButton* no = nullptr;
        switch (buttons) {
            case MsgButtons::Ok:
                ok = add(t::kOk, QMessageBox::AcceptRole);
                break;
            case MsgButtons::OkCancel:
                ok = add(t::kOk, QMessageBox::AcceptRole);
                cancel = add(t::kCancel, QMessageBox::RejectRole);
                break;
            case MsgButtons::YesNo:
                yes = add(t::kYes, QMessageBox::YesRole);
                no = add(t::kNo, QMessageBox::NoRole);
                break;
            case MsgButtons::YesNoCancel:
                yes = add(t::kYes, QMessageBox::YesRole);
                no = add(t::kNo, QMessageBox::NoRole);
                cancel = add(t::kCancel, QMessageBox::RejectRole);
                break;
        }
        box.exec();
        QAbstractButton* clicked = box.clickedButton();
        // The clicked button is matched by pointer against the buttons added for this call.
        if (clicked != nullptr && clicked == ok) return MsgAnswer::Ok;
        if (clicked != nullptr && clicked == yes) return MsgAnswer::Yes;
        if (clicked != nullptr && clicked == no) return MsgAnswer::No;
        if (clicked != nullptr && clicked == cancel) return MsgAnswer::Cancel;
        // Closing the box counts as its cancelling answer.
        if (buttons == MsgButtons::Ok) return MsgAnswer::Ok;
        if (buttons == MsgButtons::YesNo) return MsgAnswer::No;
        return MsgAnswer::Cancel;
    });
}

bool CProgrammerDlg::AskPassword(const PasswordPrompt& prompt, std::string& text) {
    return OnUi([&] {
        CInputPasswordDlg dlg(prompt, langId_, this);
        // On cancel, text is left untouched and false is returned.
        if (dlg.exec() != QDialog::Accepted) return false;
        text = dlg.Text();
        return true;
    });
}

bool CProgrammerDlg::ChooseRegions(RegionPrompt& prompt) {
    return OnUi([&] {
        CPageDlg dlg(prompt, langId_, this);
        if (dlg.exec() != QDialog::Accepted) return false;
        // The prompt is changed only when the dialog is accepted.
        prompt.rows = dlg.States();
        prompt.keepOld = dlg.KeepOld();
        return true;
    });
}

int CProgrammerDlg::ChooseDataType() {
    return OnUi([&] { return CDataTypeDlg::Ask(langId_, this); });
}

bool CProgrammerDlg::EditData(std::vector<uint8_t>& data, int wordWidth) {
    return OnUi([&] {
        // The editor receives the vector's bytes; CopyBack writes them back only on accept.
        CEditHexBinDlg dlg(data.data(), static_cast<uint32_t>(data.size()), wordWidth, langId_,
                           this);
        if (dlg.exec() != QDialog::Accepted) return false;
        dlg.CopyBack(data);
        return true;
    });
}

bool CProgrammerDlg::ShowSettingsSheet(ISettingsSheet& sheet) {
    return OnUi([&] {
        const CFamilyViews::SettingsView* view =
            CFamilyViews::FindSettingsView(sheet.Family(), sheet.DialogId());
        // False when no settings view is registered for the sheet's family and dialog id.
        return view != nullptr && (*view)(sheet, langId_, this);
    });
}

void CProgrammerDlg::SetWindowTitle(const std::string& title) {
    OnUi([&] { setWindowTitle(Q(title)); });
}

void CProgrammerDlg::SetMemoryMasked(bool masked) {
    OnUi([&] {
        // The display is hidden while the mask changes and shown again only if it was visible
        // before.
        const bool hidden = memory_->isHidden();
        memory_->hide();
        memory_->SetMasked(masked);
        if (!hidden) memory_->show();
    });
}

void CProgrammerDlg::SetToolDebuggingItem(bool present) {
    // Only the entry's visibility changes; whether it is enabled still comes from the menu states.
    OnUi([&] { toolDebugging_->setVisible(present); });
}

}  // namespace qk
