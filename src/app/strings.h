// The tool's texts: the numbered string table (English and Simplified Chinese) and the texts
// built in code, which come as pairs chosen by the language id.
#pragma once

#include <cstdint>
#include <string>

#include "burner/burner.h"
#include "burner/burner_texts.h"

namespace qk {

// Language ids as the profile stores them (Settings/LANGID); kLangChinese is the burner's.
inline constexpr uint16_t kLangEnglish = 1033;

// Ids of the numbered texts.
namespace str {
constexpr int kPasswordWrong = 11;
constexpr int kErase = 29;
constexpr int kBlank = 30;
constexpr int kProgram = 31;
constexpr int kVerify = 32;
constexpr int kAutomaticOperation = 33;
constexpr int kRead = 34;
constexpr int kReadOption = 35;
constexpr int kStart = 36;
constexpr int kSuccess = 38;
constexpr int kCodeSizeExceedsRom = 41;
constexpr int kOpenProgramFileFailed = 42;
constexpr int kReadProgramInfoFailed = 49;
constexpr int kConnectChipFailedCheck = 54;
constexpr int kConnectChipNamedFailed = 55;
constexpr int kConnectChipFailedArm = 56;
constexpr int kWriteOptionFailed = 60;
constexpr int kReadOptionFailed = 61;
constexpr int kWriteCodeFailed = 63;
constexpr int kReadCodeFailed = 65;
constexpr int kConnectProgrammerFailed = 72;
constexpr int kFirmwareFileMissing = 76;
constexpr int kDownloadsLeft = 77;
constexpr int kConnectEmulatorFailed = 79;
constexpr int kAboutProgrammer = 101;
constexpr int kDownloadLimitReachedCount = 142;
constexpr int kEraseFlashFailed = 200;
constexpr int kEraseWriteFlashFailed = 201;
constexpr int kWriteFailedAt = 203;
constexpr int kVerifyFailedAt = 204;
constexpr int kReadFailedAt = 206;
constexpr int kUidNotInProject = 207;
constexpr int kDownloadLimitReached = 208;
constexpr int kDownloadsLeftArm = 209;
constexpr int kOptionDownloaded = 212;
constexpr int kTabBasic = 400;
constexpr int kTabAdvanced = 401;
constexpr int kTabBurn = 402;
constexpr int kTabChip = 403;
constexpr int kTabRestriction = 404;
constexpr int kFileFormatIncorrect = 405;
constexpr int kBurnFileChipUnsupported = 406;
constexpr int kSelectSpecificChip = 407;
constexpr int kPaneReady = 408;
constexpr int kPaneFamily = 409;
constexpr int kPaneInterface = 410;
constexpr int kPaneVoltage = 411;
constexpr int kToolDebugging = 424;
constexpr int kFirmwareTooLarge = 425;
constexpr int kFirmwareUpdateStart = 426;
constexpr int kWaitDeviceReset = 427;
constexpr int kNoRegionSelected = 428;
constexpr int kDeviceResetOk = 430;
constexpr int kDeviceResetFailed = 431;
constexpr int kFileTooOld = 432;
constexpr int kNewVersionOffer = 433;
}  // namespace str

// The numbered text `id` in the language `langId` (2052 Chinese, any other English).
// An id the table does not hold gives the empty text.
const char* GetString(int id, uint16_t langId);

// True when the table holds `id`.
bool HasString(int id);

// printf-style formatting into a std::string (for the texts above that carry %s, %d, %X ...).
std::string FormatText(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Texts of the main window and its commands that are built in code.
namespace text {
inline constexpr TextPair kDownloadFailed{"Download failed", "下载失败"};
inline constexpr TextPair kFirmwareUpdateFailed{"Firmware update failed", "固件更新失败"};
inline constexpr TextPair kStatisticsFailed{"Programming statistics failed", "烧录统计失败"};
// The instrument refused or did not answer "OnLine".
inline constexpr TextPair kOnlineFailed{"The instrument did not go online.",
                                        "仪器未能进入联机状态。"};
inline constexpr TextPair kConfigFileMissing{"The configuration file does not exist",
                                             "配置文件不存在"};
inline constexpr TextPair kConfirmErase{"Please confirm whether to erase the chip",
                                        "请确认是否擦除芯片"};
inline constexpr TextPair kTipCaption{"Tip", "提示"};
inline constexpr TextPair kConfirmResetConfig{
    "Are you sure to replace the code and options with default settings?",
    "将重置数据和设置，是否继续"};
inline constexpr TextPair kTips{"Tips", "提示"};
inline constexpr TextPair kConfirmModeDiscards{
    "Changing the burning mode loads the chip description again: the loaded project, code and "
    "chip settings are discarded. Continue?",
    "切换烧录模式将重新加载芯片描述，已加载的工程、代码和芯片设置将被丢弃，是否继续？"};
inline constexpr TextPair kMenuProgram{"Program", "烧录"};
inline constexpr TextPair kMenuProgramVerify{"Program & Verify", "烧录校验"};
inline constexpr TextPair kMenuAuto{"Auto", "自动"};
inline constexpr TextPair kMenuOptionBytes{"OPTION BYTES", "OPTION BYTES"};
inline constexpr TextPair kMenuOtpTest{"OTP TEST", "OTP TEST"};
inline constexpr TextPair kStatusReadyStart{"Ready", "就绪"};
inline constexpr TextPair kStatusReady{"ready", "就绪"};
inline constexpr TextPair kStatusWait{"wait", "等待"};
inline constexpr TextPair kPaneFlash{"FLASH Program", "FLASH 烧录"};
inline constexpr TextPair kPaneOtp{"OTP Program", "OTP 烧录"};
inline constexpr TextPair kPaneArm{"ARM Program", "ARM 烧录"};
inline constexpr TextPair kPaneMtp{"MTP Program", "MTP 烧录"};
inline constexpr TextPair kPaneRsicv{"RSICV Program", "RSICV 烧录"};
inline constexpr TextPair kProgramExternFlash{"Program extern flash", "Program extern flash"};
inline constexpr TextPair kUpdateCheckFailed{
    "Failed to get the version number from the official website, please check the network "
    "connection",
    "获取官网版本号失败，请检查网络连接"};
// Each is followed by the file's path.
inline constexpr TextPair kSaveSucceeded{"Saved: ", "保存成功"};
inline constexpr TextPair kSaveFailed{"Failed to save the file: ", "保存文件失败"};
inline constexpr TextPair kAutoLoadedFile{"Loaded automatically: ", "自动加载文件:"};
inline constexpr TextPair kIcpReadProtectionOn{"ICP read protection is enabled", "ICP读保护已使能"};
}  // namespace text

// The status-bar family text for a family code (empty for an unknown family).
const char* FamilyPaneText(uint8_t family, uint16_t langId);

}  // namespace qk
