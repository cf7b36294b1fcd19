/*
 * Holds the progress, failure and settings-sheet texts of the RISC-V family, each as an English
 * and Chinese pair from which Pick returns one by the language id. The entries named Name go into
 * the sheet's refusal messages, while those ending in "0x:" or ":" are field labels. Several pairs
 * are printf formats, so the arguments a caller passes must match their conversions in order and
 * kind.
 */
#pragma once

// Texts the RISC-V family shows: English/Chinese pairs chosen by the language id.

#include "burner/burner_texts.h"

namespace qk::rvtext {

// Progress texts come as start and success pairs for each step, with TEMP and test texts of their
// own.
inline constexpr TextPair kStartErase{"Start Erase", "开始擦除"};
inline constexpr TextPair kEraseSuccess{"Erase Success", "擦除成功"};
inline constexpr TextPair kStartDownload{"Start Download", "开始烧录"};
inline constexpr TextPair kDownloadSuccess{"Download Success", "烧录成功"};
inline constexpr TextPair kStartVerify{"Start Verify", "开始校验"};
inline constexpr TextPair kVerifySuccess{"Verify Success", "校验成功"};
inline constexpr TextPair kTempSuccess{"Write TEMP Success", "写TEMP成功"};
inline constexpr TextPair kTempFail{"Write TEMP Fail", "写TEMP失败"};
inline constexpr TextPair kStartUp{"StartUp", "启动"};
inline constexpr TextPair kStartTest{"Start Test", "开始测试"};
inline constexpr TextPair kTestEnd{"Test End", "测试完成"};

inline constexpr TextPair kCpIdReadFail{"Failed to read CP_ID", "读取CP_ID失败"};
// In this pair and the next few, both languages hold the same text, so the Chinese setting shows
// English here.
inline constexpr TextPair kCpIdError{"CP_ID Error!", "CP_ID Error!"};
inline constexpr TextPair kFileTooLarge{"File Size > 0x100000", "File Size > 0x100000"};
inline constexpr TextPair kFileAddressInvalid{"File Address Invalid", "File Address Invalid"};
inline constexpr TextPair kOverlap{
    "The code areas overlap, please change the files' start addresses",
    "代码区域重叠，请修改文件起始地址"};
inline constexpr TextPair kFilesFailed{"Failed to load the burn files", "多文件加载失败"};
inline constexpr TextPair kBootLoaderMissing{"The BOOTLOADER file does not exist",
                                             "BOOTLOADER文件不存在"};
inline constexpr TextPair kBootLoaderCrc{"The bootloader CRC check failed",
                                         "bootloader CRC检验失败"};
// Takes a string and then an unsigned number printed in upper-case hexadecimal, in that order.
inline constexpr TextPair kSupportTooLarge{"%s File Size > 0x%X", "%s File Size > 0x%X"};
// %08x pads to eight lower-case digits, the same form the settings sheet uses for addresses.
inline constexpr TextPair kProgramAddressPane{"Program address:0x%08x", "烧录地址:0x%08x"};
// %d expects an int, the code size in kilobytes.
inline constexpr TextPair kEmulLimit{"CODE size(%d K) exceeds 256K limit, download aborted",
                                     "CODE 大小(%d K)超过 256K 限制，下载中止"};

// Failures the steps report in words of their own.
inline constexpr TextPair kConnectFail{"Failed to connect the chip's boot loader",
                                       "连接芯片引导程序失败"};
inline constexpr TextPair kQueryFail{
    "The chip does not answer: check the chip, its wiring and the selected port",
    "芯片无应答：请检查芯片、连线和所选端口"};
inline constexpr TextPair kBaudSwitchFail{"Failed to switch the chip's line to 256000 baud",
                                          "芯片串口切换到 256000 波特率失败"};
inline constexpr TextPair kBootLoaderWriteFail{"Failed to write the boot loader",
                                               "写入 BOOTLOADER 失败"};
inline constexpr TextPair kBootLoaderVerifyFail{"The boot loader read back differs",
                                                "BOOTLOADER 校验失败"};
inline constexpr TextPair kEraseFail{"Erase Fail", "擦除失败"};
inline constexpr TextPair kDownloadFail{"Download Fail", "烧录失败"};
inline constexpr TextPair kVerifyFail{"Verify Fail", "校验失败"};
inline constexpr TextPair kRollingVerifyFail{"The rolling code read back differs",
                                             "滚动码校验失败"};
inline constexpr TextPair kReadFail{"Failed to read the chip", "读取芯片失败"};
// %X takes the requested read size as an unsigned int.
inline constexpr TextPair kReadTooLarge{"Read size 0x%X exceeds the 1 MB read buffer",
                                        "读取大小 0x%X 超过 1 MB 读缓冲区"};
inline constexpr TextPair kNoCode{"No code is loaded: open a code file or a project first",
                                  "未加载代码：请先打开代码文件或工程"};
inline constexpr TextPair kProjectSizes{
    "The project is damaged: its code, boot loader or test image size is larger than the image",
    "工程文件已损坏：代码、BOOTLOADER 或测试镜像大小超出镜像"};
inline constexpr TextPair kBootLoaderNotLoaded{
    "The chosen boot loader is not loaded: check its file under RSICV/Burnfiles",
    "所选 BOOTLOADER 未加载：请检查 RSICV/Burnfiles 下的文件"};
inline constexpr TextPair kStartUpFail{"StartUp Fail", "启动失败"};

// The Settings sheet.
inline constexpr TextPair kEncryptName{"Encrypted BIN", "加密BIN"};
inline constexpr TextPair kProgramAddressName{"Program address", "烧录地址"};
inline constexpr TextPair kEraseAddressName{"Erase address", "擦除地址"};
// Ends with a colon because the program page puts it in front of kBlockRange, whose English text
// follows %s after a space and whose Chinese text follows with none.
inline constexpr TextPair kEraseCountName{"Erase blocks:", "擦除块数:"};
inline constexpr TextPair kFileStartName{"Start address", "起始地址"};
// Entry 0 of the boot-loader box; its other two entries are not translated.
inline constexpr TextPair kNoBootLoader{"None", "无"};
inline constexpr TextPair kWriteTemp{"Write TEMP", "写TEMP"};
inline constexpr TextPair kTest24g{"24G test", "24G测试"};
// Field labels whose box follows a trailing "0x:", so the user types bare digits, the only form
// the sheet's hexadecimal parser accepts.
inline constexpr TextPair kEncrypt{"Encrypted BIN 0x:", "加密BIN 0x:"};
inline constexpr TextPair kProgramAddress{"Program address:0x", "烧录地址:0x"};
inline constexpr TextPair kEraseAddress{"Erase address:0x", "擦除地址:0x"};
inline constexpr TextPair kBootLoader{"Program a bootloader file:", "是否烧录bootloader文件:"};
inline constexpr TextPair kFileColumn{"Burn file", "烧录文件"};
inline constexpr TextPair kAddFile{"Add burn file", "添加烧录文件"};
inline constexpr TextPair kClearFiles{"Clear burn files", "清空烧录文件"};

}  // namespace qk::rvtext
