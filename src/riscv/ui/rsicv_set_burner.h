// The RISC-V settings sheet as a window: the ARM basic page with the start-up address, the ARM
// advanced and restriction pages, and the RISC-V program page, over a CRsicvSettingsSheet. The
// "Chip Setting" tab has no page on RISC-V and is disabled.
#pragma once

#include <QString>

#include <functional>

#include "arm/ui/arm_set_burner.h"
#include "riscv/rsicv_settings.h"

class QButtonGroup;
class QLineEdit;
class QTableWidget;

namespace qk {

// Basic page: communication "UART", the ARM supply and check boxes, "Startup address:0x".
class CRsicvSetBurnerDlg : public CArmSetBurnerDlg {
    Q_OBJECT

public:
    static constexpr int kStartAddressEdit = 1250;

    CRsicvSetBurnerDlg(CRsicvBasicPage& page, uint16_t langId, QWidget* parent = nullptr);
    void Collect();

private:
    CRsicvBasicPage& page_;
};

// Program page: steps, region, encryption, addresses, erase blocks, boot loader, burn files.
class CRsicvProgramSettingDlg : public CProgramSettingDlg {
    Q_OBJECT

public:
    // Controls of the page besides the shared step boxes (1080 erase, 1082 program, 1081 verify,
    // 1160 option, 1083 write TEMP, 1085 2.4 GHz test).
    static constexpr int kRegionRadio = 1260;  // + region code
    static constexpr int kEncryptBox = 1263;
    static constexpr int kEncryptEdit = 1264;
    static constexpr int kProgramAddressEdit = 1265;
    static constexpr int kEraseAddressEdit = 1266;
    static constexpr int kEraseCountEdit = 1267;
    static constexpr int kBootLoaderBox = 1268;
    static constexpr int kFileList = 1269;
    static constexpr int kAddFileButton = 1270;
    static constexpr int kClearFilesButton = 1271;

    CRsicvProgramSettingDlg(CRsicvSettingsSheet& sheet, QWidget* parent = nullptr);
    void Collect();
    QTableWidget* FileList() const;

    // Asks for the file "添加烧录文件" adds; an empty path adds nothing. An open-file dialog by
    // default.
    std::function<QString()> chooseFile;

private:
    void OnAddFile();
    void OnClearFiles();
    void CollectFiles();
    void FillFiles();

    CRsicvSettingsSheet& sheet_;
    QButtonGroup* regions_;
};

class CRsicvSetBurner : public CSetBurner {
    Q_OBJECT

public:
    explicit CRsicvSetBurner(CRsicvSettingsSheet& sheet, QWidget* parent = nullptr);

    CRsicvSetBurnerDlg* BasicPage() const { return basic_; }
    CArmSeniorSettingDlg* AdvancedPage() const { return advanced_; }
    CRsicvProgramSettingDlg* ProgramPage() const { return program_; }
    CArmLimitSettingDlg* LimitPage() const { return limit_; }

    // How a refusing page's message reaches the user; a message box by default.
    std::function<void(const QString& text)> showMessage;

protected:
    bool AcceptSettings() override;

private:
    CRsicvSettingsSheet& sheet_;
    CRsicvSetBurnerDlg* basic_;
    CArmSeniorSettingDlg* advanced_;
    CRsicvProgramSettingDlg* program_;
    CArmLimitSettingDlg* limit_;
};

// Makes the main window open CRsicvSetBurner for the RISC-V settings sheet.
void RegisterRsicvSettingsView();

}  // namespace qk
