#pragma once

#include <cstdarg>
#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace qk {

// Control ids of the main window; burners address controls by these numbers.
namespace ctl {
inline constexpr int kDeviceKind = 1001;      // drop-down: "EMUL", "WR"
inline constexpr int kPortList = 1002;        // drop-down: instrument list
inline constexpr int kChipIndicator = 1004;   // chip model and result indicator
inline constexpr int kDownload = 1008;        // button "Download"
inline constexpr int kOpen = 1009;            // button "Open"
inline constexpr int kSave = 1010;            // button "Save"
inline constexpr int kFileGroup = 1013;       // group "File"
inline constexpr int kProgram = 1014;         // button "Program"
inline constexpr int kOperateGroup = 1017;    // group "Operate"
inline constexpr int kSettings = 1018;        // button "Settings"
inline constexpr int kPinAssignment = 1019;   // button "Pin Assignment"
inline constexpr int kInfoList = 1022;        // two-column information list
inline constexpr int kMemoryDisplay = 1023;   // memory display text
inline constexpr int kRead = 1037;            // button "Read"
inline constexpr int kLog = 1041;             // log
inline constexpr int kMemoryGroup = 1064;     // group "Memory display"
inline constexpr int kAddressLabel = 1065;    // "Address:"
inline constexpr int kDisplayAddress = 1066;  // drop-down combo: display start address
inline constexpr int kDisplaySize = 1067;     // edit: display size
inline constexpr int kSizeLabel = 1070;       // "Size:"
inline constexpr int kWidthLabel = 1071;      // "Data Width:"
inline constexpr int kDataWidth = 1073;       // drop-down: "8 bits", "16 bits", "32 bits"
inline constexpr int kMemoryHeader = 1146;    // header line of the memory display
inline constexpr int kProgress = 1152;        // progress bar
}  // namespace ctl

// Result indicator kinds.
enum class ResultKind : int { Fail = 0, Pass = 1, Chip = 2, Wait = 3 };

enum class MsgButtons { Ok, OkCancel, YesNo, YesNoCancel };
enum class MsgIcon { None, Information, Question, Warning, Error };
enum class MsgAnswer { Ok, Cancel, Yes, No };

// A password prompt: the caption, how many characters the edit takes, the prefilled text and
// whether the edit keeps hexadecimal digits only (upper-cased).
struct PasswordPrompt {
    std::string caption;
    size_t maxChars = 6;
    std::string prefill;
    bool hexOnly = false;
};

// The region chooser: caption, the area size in bytes, units per region (1 or 4 KiB regions)
// and one check state per row, row 0 being the whole area.
struct RegionPrompt {
    std::string caption;
    uint32_t sizeBytes = 0;
    int unitsPerRegion = 1;
    std::vector<uint8_t> rows;
    // A check box under the list ("keep old data") when the caption is set; its state on OK.
    std::string keepOldCaption;
    bool keepOld = false;
};

// A family's settings sheet: the family keeps its page data in its own subclass; the window
// shows the view registered for that family and writes the accepted values back into it.
class ISettingsSheet {
public:
    virtual ~ISettingsSheet() = default;
    virtual uint8_t Family() const = 0;
    // Which of the family's dialogs shows the sheet (0: its settings sheet).
    virtual int DialogId() const { return 0; }
    // Name/value rows of what the sheet holds, for a front end without the dialog.
    virtual std::vector<std::pair<std::string, std::string>> Summary() const { return {}; }
};

// The one way a burner reaches the window: log, progress, result indicator, controls, memory
// display, information list, status panes, message boxes and prompts. Any thread may call it;
// the desktop window marshals the calls and blocks a calling worker until a prompt is answered.
class IMainWindow {
public:
    virtual ~IMainWindow() = default;

    // LogPrintf: printf into at most 1023 characters, then the log rules ("CLEAR", the
    // 4095-character limit, the "%H:%M:%S " stamp).
    void LogPrintf(bool timeStamp, const char* format, ...) __attribute__((format(printf, 3, 4)));
    // LogLine: local time, "：", the text and "\r\n".
    virtual void LogLine(const std::string& text) = 0;
    // The already formatted text of a LogPrintf.
    virtual void LogText(bool timeStamp, const std::string& text) = 0;

    // Progress bar: range 0..total, position, position back to 0.
    virtual void SetProgressRange(int total) = 0;
    virtual void SetProgressPos(int position) = 0;
    virtual void ResetProgress() = 0;
    virtual void SetResult(ResultKind kind) = 0;
    // Status pane 0 "Ready"/"Wait" (the ready-state message).
    virtual void SetReadyState(bool ready) = 0;
    virtual void SetStatusPane(int pane, const std::string& text) = 0;

    // Controls by id.
    virtual void EnableControl(int id, bool enable) = 0;
    virtual bool IsControlEnabled(int id) const = 0;
    virtual void ShowControl(int id, bool show) = 0;
    virtual void SetControlText(int id, const std::string& text) = 0;
    virtual std::string GetControlText(int id) const = 0;
    virtual void SetComboItems(int id, const std::vector<std::string>& items) = 0;
    virtual void SelectComboItem(int id, int index) = 0;
    virtual int GetComboSelection(int id) const = 0;

    // Memory display (1023) text, scrolled to the top, and its header line (1146).
    virtual void SetMemoryText(const std::string& text) = 0;
    virtual void SetMemoryHeader(const std::string& text) = 0;
    // Information list (1022).
    virtual void ClearInfoList() = 0;
    virtual void AddInfoRow(const std::string& name, const std::string& value) = 0;
    // The read-back comparison view of a family (the record's layout belongs to the family).
    virtual void ShowReadBackView(std::span<const uint8_t> record) = 0;

    virtual MsgAnswer MessageBox(const std::string& text, const std::string& caption,
                                 MsgButtons buttons, MsgIcon icon) = 0;
    // Prompts; each returns false when cancelled. Secrets typed into a password prompt are
    // never logged.
    virtual bool AskPassword(const PasswordPrompt& prompt, std::string& text) = 0;
    virtual bool ChooseRegions(RegionPrompt& prompt) = 0;
    // CODE/EEPROM choice of a code file being loaded: 0 CODE, 1 EEPROM, -1 cancelled.
    virtual int ChooseDataType() = 0;
    // The edit-data dialog over `data` with the given word width (16 or 14); on OK `data`
    // holds the edited bytes.
    virtual bool EditData(std::vector<uint8_t>& data, int wordWidth) = 0;
    virtual bool ShowSettingsSheet(ISettingsSheet& sheet) = 0;
};

}  // namespace qk
