#pragma once

// The "Program extern QSPI flash" dialog as core state: the file to write, the load buffer the
// caller supplies, the status text, the progress and which buttons are enabled. The Qt dialog
// (arm/ui) chooses the file and closes on Start; the device worker then runs Start, which writes
// through CArmBurner::WriteExternFlash. qkprog drives it on the worker alone.

#include <cstdint>
#include <string>
#include <vector>

#include "burner/main_window.h"

namespace qk {

class CArmBurner;

class CArmExternFlashDialog {
public:
    // `buffer` is the caller's load buffer (2 MB in the main window).
    CArmExternFlashDialog(CArmBurner* burner, std::vector<uint8_t>* buffer, uint16_t langId);

    void OnInitDialog();
    // The browse result: fills the buffer with 0xFF and reads the file into it from offset 0.
    void LoadFile(const std::string& path);
    // The Start button; true when the write succeeded.
    bool Start();

    std::string Title() const;
    std::string StartText() const;
    std::string CancelText() const;
    std::string FileFilter() const;
    const std::string& Path() const { return path_; }
    const std::string& Status() const { return status_; }
    int Progress() const { return progress_; }
    bool StartEnabled() const { return startEnabled_; }
    bool CancelEnabled() const { return cancelEnabled_; }
    uint32_t Loaded() const { return loaded_; }
    bool Succeeded() const { return succeeded_; }

private:
    CArmBurner* burner_;
    std::vector<uint8_t>* buffer_;
    uint16_t langId_;
    std::string path_;
    std::string status_;
    uint32_t loaded_ = 0;
    int progress_ = 0;
    bool startEnabled_ = false;
    bool cancelEnabled_ = true;
    bool succeeded_ = false;
};

// The dialog as a sheet the main window shows (dialog 241 of the ARM family).
class CArmExternFlashSheet : public ISettingsSheet {
public:
    static constexpr int kDialogId = 241;
    CArmExternFlashSheet(CArmBurner& burner, std::vector<uint8_t>& buffer);
    uint8_t Family() const override;
    int DialogId() const override { return kDialogId; }
    std::vector<std::pair<std::string, std::string>> Summary() const override;
    CArmExternFlashDialog& Dialog() { return dialog_; }

private:
    CArmExternFlashDialog dialog_;
};

}  // namespace qk
