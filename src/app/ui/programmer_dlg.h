// The main window: the Device / Port / Chip Model groups, the result indicator, the information
// list, the File and Operate buttons, progress, log, memory display, status bar and menu. It is
// a view over CProgrammerCore and the IMainWindow every burner reports to; calls from the worker
// thread are carried over to the window's thread, and prompts block the worker until answered.
#pragma once

#include <QMainWindow>
#include <QPointer>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/app_window.h"
#include "app/programmer_core.h"
#include "burner/log_buffer.h"

class QAction;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QTableWidget;
class QTimer;

namespace qk {

class CColorStatic;
class CGangDlg;
class CRecordDlg;
class CHelpDlg;
class CMemoryDisplay;
class CSimulator;
class CUpdateCheck;

class CProgrammerDlg : public QMainWindow, public IAppWindow {
    Q_OBJECT

public:
    // `simulator` is the bench behind a simulated transport: it adds the "Simulator" menu.
    CProgrammerDlg(CCoreOptions options, std::shared_ptr<CSimulator> simulator = {},
                   QWidget* parent = nullptr);
    ~CProgrammerDlg() override;

    // The start of the main window: settings, catalogue, chip model, burner, instruments.
    void Start();

    CProgrammerCore& Core() { return *core_; }
    uint16_t LangId() const { return langId_; }
    bool Restart() const { return core_->restart(); }

    // The control with a dialog id (ctl::...), or null.
    QWidget* Control(int id) const;
    // The menu item with a menu id (menu::..., and the "Tool debugging" item), or null.
    QAction* MenuAction(int id) const;
    CColorStatic* Indicator() const { return indicator_; }
    CMemoryDisplay* MemoryDisplay() const { return memory_; }
    QPlainTextEdit* LogView() const { return log_; }
    const CLogBuffer& LogBuffer() const { return logBuffer_; }
    QProgressBar* Progress() const { return progress_; }
    QLabel* StatusPane(int pane) const;
    QMenu* SimulatorMenu() const { return simulatorMenu_; }
    // Operate menu "Program All Instruments...": shown while several instruments of the kind
    // are attached.
    QAction* GangAction() const { return gangAction_; }
    // Opens the gang panel over the attached instruments of the kind (window-modal).
    CGangDlg* ShowGangPanel();
    // Tools -> "Production record": the record window of the program's store (one at a time).
    CRecordDlg* ShowRecordWindow();
    // The manual window of Help -> View Help while it is open, or null.
    CHelpDlg* HelpWindow() const;
    // Bytes per line of the memory display, from the last layout.
    int LineWidth() const { return lineWidth_; }

    // What opening a menu does: every item takes the state the rules give it.
    void UpdateMenuStates();
    // Shows the gang item when several instruments of the kind are attached.
    void UpdateGangAction();
    // The hot-plug poll: refreshes the instrument list when instruments came or went.
    void PollInstruments();
    // The chip dialog and, on OK, the chip change.
    void ChooseChip();

    // --- IMainWindow ---
    void LogLine(const std::string& text) override;
    void LogText(bool timeStamp, const std::string& text) override;
    void SetProgressRange(int total) override;
    void SetProgressPos(int position) override;
    void ResetProgress() override;
    void SetResult(ResultKind kind) override;
    void SetReadyState(bool ready) override;
    void SetStatusPane(int pane, const std::string& text) override;
    void EnableControl(int id, bool enable) override;
    bool IsControlEnabled(int id) const override;
    void ShowControl(int id, bool show) override;
    void SetControlText(int id, const std::string& text) override;
    std::string GetControlText(int id) const override;
    void SetComboItems(int id, const std::vector<std::string>& items) override;
    void SelectComboItem(int id, int index) override;
    int GetComboSelection(int id) const override;
    void SetMemoryText(const std::string& text) override;
    void SetMemoryHeader(const std::string& text) override;
    void ClearInfoList() override;
    void AddInfoRow(const std::string& name, const std::string& value) override;
    void ShowReadBackView(std::span<const uint8_t> record) override;
    MsgAnswer MessageBox(const std::string& text, const std::string& caption, MsgButtons buttons,
                         MsgIcon icon) override;
    bool AskPassword(const PasswordPrompt& prompt, std::string& text) override;
    bool ChooseRegions(RegionPrompt& prompt) override;
    int ChooseDataType() override;
    bool EditData(std::vector<uint8_t>& data, int wordWidth) override;
    bool ShowSettingsSheet(ISettingsSheet& sheet) override;
    // --- IAppWindow ---
    void SetWindowTitle(const std::string& title) override;
    void SetMemoryMasked(bool masked) override;
    void SetToolDebuggingItem(bool present) override;
    void SetOperationRunning(bool running) override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    friend class CDialogArea;

    // Runs `f` on the window's thread and waits for it when called from another thread.
    template <class F>
    auto OnUi(F&& f) const -> decltype(f());

    void BuildControls(QWidget* area);
    void BuildMenu();
    void BuildStatusBar();
    void BuildSimulatorMenu();
    void ApplyFonts();
    void LayoutControls(const QSize& size);
    void ApplyLogEdit(const LogEdit& edit);
    QAction* AddMenuItem(QMenu* menu, int id, const char* english, const char* chinese,
                         bool checkable = false);
    QString Tr(const char* english, const char* chinese) const;

    void OnOpen();
    void OnSave();
    void OnPinAssignment();
    void OnViewHelp();
    void OnAbout();
    void OnToolDebugging();
    void OnLanguage(uint16_t langId);
    void OnMenuCommand(int id);
    void OpenDocument(const std::string& path);
    void StartOperation(uint8_t code);
    // Waits for the update checks while the window keeps answering their prompts.
    void StopUpdateChecks();

    std::shared_ptr<IHidTransport> transport_;
    std::shared_ptr<CSimulator> simulator_;
    // What the core was made with: a gang run gives every instrument a core like it.
    CCoreOptions options_;
    std::unique_ptr<CProgrammerCore> core_;
    uint16_t langId_ = kLangChinese;
    CLogBuffer logBuffer_;
    std::map<int, QWidget*> controls_;
    std::map<int, QAction*> actions_;
    std::vector<QMenu*> menus_;
    CColorStatic* indicator_ = nullptr;
    CMemoryDisplay* memory_ = nullptr;
    QPlainTextEdit* log_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QTableWidget* infoList_ = nullptr;
    QLineEdit* header_ = nullptr;
    QGroupBox* memoryGroup_ = nullptr;
    std::vector<QLabel*> panes_;
    QMenu* simulatorMenu_ = nullptr;
    QAction* toolDebugging_ = nullptr;
    QAction* gangAction_ = nullptr;
    QPointer<CGangDlg> gangPanel_;
    QPointer<CRecordDlg> recordWindow_;
    QPointer<CHelpDlg> helpWindow_;
    QTimer* hotPlugTimer_ = nullptr;
    QTimer* autoLoadTimer_ = nullptr;
    QPointer<QWidget> readBackWindow_;
    std::string instrumentSignature_;
    std::unique_ptr<CUpdateCheck> updateCheck_;
    int lineWidth_ = 16;
    // A worker runs: the menu items that wait for it are off, and their states from before the
    // start come back when it ends.
    bool operationRunning_ = false;
    std::map<QAction*, bool> enabledBeforeRun_;
};

}  // namespace qk
