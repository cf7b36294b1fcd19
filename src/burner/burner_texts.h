/*
 * Bilingual message pairs for the burner's user log, English first and Chinese second, covering
 * connection checks, firmware mismatch, instrument firmware update and boot-loader steps. The %s,
 * %d, %u and %08X placeholders are filled by the caller in printf style, and the two sides of a
 * pair use the same placeholders in the same order, so one argument list serves either language.
 * Two helpers choose a pair from their inputs and let Pick return one side of it by language id.
 */
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "formats/text_pair.h"

namespace qk {

namespace txt {
// Connection and device-check texts; none has a placeholder, so each can be logged as it stands.
inline constexpr TextPair kConnectWrFailed{"Failed to connect the progarmmer device!",
                                           "烧录设备连接失败！"};
inline constexpr TextPair kConnectEmulFailed{"Failed to connect the emulator!", "仿真器连接失败！"};
inline constexpr TextPair kExitUpdateState{
    "Please exit the lower computer from the firmware update state", "请将下位机退出固件更新状态"};
// The single %s takes the current firmware version string in both languages.
inline constexpr TextPair kFirmwareMismatch{
    "The firmware version does not match, please update the firmware. Current firmware "
    "version: %s",
    "固件版本不匹配，请更新固件。当前固件：%s"};
inline constexpr TextPair kChoiceFailed{"Failed to connect the serial port", "串口连接失败"};
inline constexpr TextPair kDeviceMismatch{"The device does not match", "设备不匹配"};
inline constexpr TextPair kNoRegionSelected{"No region was selected for data import",
                                            "未选择任何一块区域进行数据导入"};
// %d takes the family number as an int.
inline constexpr TextPair kFamilyUnavailable{"family %d is not available", "芯片系列 %d 不可用"};
inline constexpr TextPair kTip{"Tip", "提示"};
// %s takes one string naming the code file that failed.
inline constexpr TextPair kCodeFileUnreadable{"Failed to read the code file: %s",
                                              "读取代码文件失败：%s"};
// A whole wait for the instrument ran out (wait_bound.h); the argument is in seconds.
inline constexpr TextPair kNoAnswerWithin{"The device did not answer within %u seconds",
                                          "设备在%u秒内无应答"};

// Instrument firmware update.
inline constexpr TextPair kOldHardware{
    "The software does not support current hardware devices, please use QK-Programmer V1.0.5.4 "
    "or earlier to do so",
    "软件不支持当前硬件设备,请使用QK-Programmer V1.0.5.4或更早版本进行此操作"};
// Long guidance shown when the instrument is not in update mode; it has no placeholder.
inline constexpr TextPair kNotInUpdateState{
    "Currently, the lower computer is not in the firmware update state, Please follow the old "
    "version operation method to enter firmware update mode, and refer to the help documentation "
    "for the operation procedure",
    "当前下位机不处于固件更新状态，请按照旧版本操作方式进入固件更新模式，操作步骤参照帮助文档"};
inline constexpr TextPair kUnrecognizedFirmware{"Unrecognized firmware", "无法识别的固件"};
inline constexpr TextPair kStatusInit{"Status initialization, waiting for firmware to download...",
                                      "状态初始化中，等待固件下载..."};
// Ends in a colon with no placeholder, so the caller adds whatever follows after it.
inline constexpr TextPair kFirmwareFileMissing{"Firmware file not found:", "固件文件不存在:"};
inline constexpr TextPair kFirmwareEmpty{"The firmware file is empty", "固件文件为空"};
inline constexpr TextPair kFirmwareTooLarge{"The firmware size exceeds the upper limit",
                                            "固件大小超出上限"};
inline constexpr TextPair kUpdateCommandFailed{"update command failed", "update指令发送失败"};
inline constexpr TextPair kEnterBootFailed{"Failed to enter bootloader update",
                                           "进入bootloader update失败"};
inline constexpr TextPair kDownloadStarting{"The firmware file is starting to download",
                                            "固件文件开始下载中"};
// Like kFirmwareFileMissing, it ends in a colon and has no placeholder, so the version is added
// after it.
inline constexpr TextPair kStartUpdating{
    "Start updating the firmware, the current BOOTLOADER version:",
    "开始更新固件，当前BOOTLOADER版本："};
inline constexpr TextPair kVerifyError{"Verify error", "校验失败"};
// Each boot-loader step that fails ends the update with the step's own line.
inline constexpr TextPair kBootStartFailed{"The bootloader did not accept the start of the update",
                                           "bootloader未接受更新开始指令"};
// %08X prints the page address as eight zero-padded upper-case hex digits, so 0x1000 shows as
// 0x00001000. The argument must be an unsigned 32-bit value.
inline constexpr TextPair kBootEraseFailed{"Failed to erase the firmware page at 0x%08X",
                                           "擦除固件页0x%08X失败"};
inline constexpr TextPair kBootWriteFailed{"Failed to write the firmware at 0x%08X",
                                           "写入固件0x%08X失败"};
inline constexpr TextPair kBootReadFailed{"No answer when reading back the firmware at 0x%08X",
                                          "回读固件0x%08X无应答"};
inline constexpr TextPair kBootFinishFailed{"The bootloader did not accept the end of the update",
                                            "bootloader未接受更新结束指令"};
inline constexpr TextPair kBootRunFailed{"Failed to start the new firmware", "启动新固件失败"};
inline constexpr TextPair kWaitReset{"Wait for the device to reset", "等待设备复位"};
inline constexpr TextPair kResetDone{"The device is reset successfully", "设备复位成功"};
inline constexpr TextPair kResetFailed{"The device reset failed", "设备复位失败"};

// What follows the time stamp of a log line that stands on its own.
inline constexpr TextPair kLineStamp{": ", "："};

// The download-limit line. The Chinese side keeps the English wording the instrument line always
// had; the English side says "1 time" for a limit of one. Arguments: the limit, the downloads left.
inline constexpr TextPair kDownloadsLeft{
    "The number of file downloads is limited to %d times; downloads left: %d.",
    "The number of file downloads is limited to %d times, and there is %d left."};
// The Chinese side is identical to kDownloadsLeft's, so only English output changes with the
// limit.
inline constexpr TextPair kDownloadsLeftOnce{
    "The number of file downloads is limited to %d time; downloads left: %d.",
    "The number of file downloads is limited to %d times, and there is %d left."};
// Chooses the pair by limit: a limit of 1 with 0 left formats as "limited to 1 time; downloads
// left: 0.", and a limit of 3 with 2 left as "limited to 3 times; downloads left: 2."
inline const char* DownloadsLeftFormat(int limit, uint16_t langId) {
    return Pick(limit == 1 ? kDownloadsLeftOnce : kDownloadsLeft, langId);
}

// The line that ends an operation: the Chinese appends 完成/失败 to the operation's name
// ("擦除完成"); the English says "Erase finished", "Automatic operation failed".
inline constexpr TextPair kEnded{"finished", "完成"};
inline constexpr TextPair kEndFailed{"failed", "失败"};
// For langId 2052 the word is appended directly to the name as given. For any other id, trailing
// spaces are trimmed and exactly one space is inserted, so ("Erase  ", true) gives "Erase
// finished".
inline std::string OperationEnded(std::string_view name, bool ok, uint16_t langId) {
    const char* word = Pick(ok ? kEnded : kEndFailed, langId);
    if (langId == 2052) return std::string(name) + word;
    while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
    return std::string(name) + " " + word;
}
}  // namespace txt

}  // namespace qk
