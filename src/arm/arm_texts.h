/*
 * Defines, as constant English/Chinese pairs, the messages, captions and dialog texts of the ARM
 * family. The burner code picks one half of a pair by language id. Many halves are printf-style
 * formats, so the caller must pass arguments that match their conversions in number, order and
 * type. Both halves of a pair use the same conversions in the same order, so one argument list
 * serves either language.
 */
#pragma once

// Texts the ARM family shows, as English/Chinese pairs chosen by the language id. Texts that also
// live in the application's numbered string table carry their number in the comment.

#include "burner/burner_texts.h"

namespace qk::atext {

// These three texts name the operation that starts and take no arguments.
inline constexpr TextPair kStartProgram{"Start programming", "开始烧录"};
inline constexpr TextPair kStartErase{"Start erasing", "开始擦除"};
inline constexpr TextPair kStartWriteVerify{"Start writing and verifying", "开始写入校验"};
// The quotes around OnLine are escaped in both halves, so the word is shown in quotes.
inline constexpr TextPair kOnlineFailed{
    "The instrument did not answer \"OnLine\": the chip is not reached",
    "烧录器未应答 \"OnLine\"，无法访问芯片"};
inline constexpr TextPair kSupplyFailed{"The instrument did not set the chip's supply",
                                        "烧录器未能设置芯片电源"};
inline constexpr TextPair kInitMcuError{"Error:init mcu", "Error:init mcu"};
// Takes the start address for %08X and the byte count for %u, both as 32-bit unsigned values.
inline constexpr TextPair kWriteCodeError{"Error:write code at 0x%08X (%u bytes)",
                                          "Error:写代码失败，地址 0x%08X（%u 字节）"};
// Takes only the option area's address.
inline constexpr TextPair kEraseOptionError{"Error:erase option area at 0x%08X",
                                            "Error:擦除 OPTION 区失败，地址 0x%08X"};
// Takes the address and the byte count, in the same order as the code-write error.
inline constexpr TextPair kEraseChipError{"Error:erase chip at 0x%08X (%u bytes)",
                                          "Error:整片擦除失败，地址 0x%08X（%u 字节）"};
inline constexpr TextPair kEraseSectorError{"Error:erase sector at 0x%08X (%u bytes)",
                                            "Error:扇区擦除失败，地址 0x%08X（%u 字节）"};
// Takes the address and byte count, in that order. The English half puts a space after "Error:",
// unlike the other error texts.
inline constexpr TextPair kIspWriteError{"Error: Write failed at 0x%08X (%u bytes)",
                                         "Error: 写入失败，地址 0x%08X（%u 字节）"};
inline constexpr TextPair kWriteOptionError{"Error:write option", "Error:write option"};
// Takes no arguments and reports that the option bytes are left unchanged.
inline constexpr TextPair kNoOptionModel{
    "This chip has no option model: its option bytes are left as they are",
    "此芯片没有 OPTION 模型：OPTION 字节保持不变"};
// Takes no arguments. The command bytes are part of the text itself.
inline constexpr TextPair kFinishProgramFail{
    "The instrument did not accept the end of the programming run (F2 E7)",
    "烧录器未接受烧录结束命令(F2 E7)"};
inline constexpr TextPair kConnectChipFail{
    "Failed to connect chip! Please check whether the chip is connected properly.",
    "Failed to connect chip! Please check whether the chip is connected properly."};                                        // 56
// Takes no arguments. The trailing number is the entry's index in the application's string table.
inline constexpr TextPair kReadCodeFail{"Failed to read CODE!", "读CODE失败！"};          // 65
inline constexpr TextPair kWriteOptionFail{"Failed to write OPTION!", "写OPTION失败！"};  // 60
inline constexpr TextPair kOptionDownloaded{"OPTION was successfully downloaded.",
                                            "OPTION was successfully downloaded."};  // 212
inline constexpr TextPair kOptionEraseFail{"Failed to erase the option area at 0x%08X",
                                           "擦除 0x%08X 处的 OPTION 区失败"};
inline constexpr TextPair kReadOption{"Read OPTION ", "读OPTION"};                      // 35
inline constexpr TextPair kReadOptionFail{"Failed to read OPTION!", "读OPTION失败！"};  // 61
// The link carries no checksum: what is read is read twice, and two reads that differ are not
// taken for the chip's or the instrument's bytes.
inline constexpr TextPair kReadsDiffer{
    "Two reads at 0x%08X (%u bytes) differ: the read is not trusted",
    "0x%08X 处两次读取(%u 字节)不一致，读取结果不可信"};
// The verify and blank-check texts take no arguments and explain why the operation is not run.
inline constexpr TextPair kVerifyNothing{"No code is loaded: there is nothing to verify",
                                         "未加载代码，没有可校验的内容"};
inline constexpr TextPair kVerifyOnChipOnly{
    "Verify compares the chip's own flash: it is not offered in ISP or Extern Flash mode",
    "校验只比较芯片内部 flash：ISP 和外挂 Flash 模式下不提供"};
inline constexpr TextPair kBlankOnChipOnly{
    "Blank check reads the chip's own flash: it is not offered in ISP or Extern Flash mode",
    "查空只读取芯片内部 flash：ISP 和外挂 Flash 模式下不提供"};
inline constexpr TextPair kBlankNoFlash{
    "The chip description gives no flash size: there is nothing to check",
    "芯片描述未给出 flash 容量，无可查空的内容"};
// Takes the first non-blank address for %08X and the byte found there for %02X.
inline constexpr TextPair kNotBlankAt{"The chip is not blank: address 0x%08X holds 0x%02X",
                                      "芯片非空：地址 0x%08X 的数据为 0x%02X"};
// This pair and the next are alternative status texts: one is shown when OPTION is configured, the
// other when it is not.
inline constexpr TextPair kConfigured{"OPTION: configured", "OPTION：已配置"};
inline constexpr TextPair kNotConfigured{"OPTION: not configured", "OPTION：未配置"};
// Takes no arguments and asks for the chip-settings tab to be confirmed before a code file is
// loaded.
inline constexpr TextPair kConfigureFirst{
    "Please configure OPTION on the chip-settings tab and click OK before loading a HEX/BIN file!",
    "请先在 OPTION 设置界面的“芯片设置”页配置并确定后，再加载 HEX/BIN 文件！"};
// %llu needs an unsigned long long file size and %d an int capacity. Passing other types to these
// conversions is undefined in printf.
inline constexpr TextPair kBinTooLarge{
    "The BIN file is too large (%llu bytes): the CODE holds at most %d bytes",
    "BIN 文件过大(%llu 字节)，超过最大 CODE 容量(%d 字节)"};
// Takes two %u values: the bytes from the code start first, then the flash size.
inline constexpr TextPair kCodeBeyondFlash{
    "The code file holds %u bytes from the code start, more than the chip's flash of %u bytes: "
    "it is not loaded",
    "代码文件自代码起始地址起有 %u 字节，超过芯片 flash 容量 %u 字节，未加载"};
inline constexpr TextPair kLoadCode{"Load CODE", "加载代码"};
inline constexpr TextPair kKeepOldData{"Keep the old data", "保留旧数据"};
// Takes two %d values: the chip's sector count first, then the number of sectors the erase map
// holds.
inline constexpr TextPair kSectorWarning{
    "Warning: the chip has %d sectors, more than the erase map holds (%d sectors): only some "
    "sectors can be erased one by one",
    "警告：芯片扇区数(%d)超出擦除位图可表示范围(%d 扇区)，仅支持部分扇区擦除"};

// External flash.
inline constexpr TextPair kExternBinTooLarge{
    "The BIN file is too large (%llu bytes): the external flash holds at most %d bytes",
    "BIN 文件过大(%llu 字节)，超过外挂 flash 最大容量(%d 字节)"};
// The external-flash errors take no arguments, except where a conversion appears.
inline constexpr TextPair kExternEmpty{"Error:extern flash data empty",
                                       "Error:extern flash data empty"};
inline constexpr TextPair kExternJedecFail{"Error:read extern flash jedec id",
                                           "Error:read extern flash jedec id"};
// Takes the JEDEC ID as a value printed with six hex digits.
inline constexpr TextPair kExternUnknown{"Warning:unknown extern flash JEDEC ID:0x%06X",
                                         "Warning:未知外挂 Flash JEDEC ID:0x%06X"};
// Takes the JEDEC ID and then the size as an int. This text is for sizes in kilobytes, and the
// next one for megabytes.
inline constexpr TextPair kExternSizeKb{"Extern Flash JEDEC ID:0x%06X, Size:%d KB",
                                        "外挂 Flash JEDEC ID:0x%06X, 容量:%d KB"};
inline constexpr TextPair kExternSizeMb{"Extern Flash JEDEC ID:0x%06X, Size:%d MB",
                                        "外挂 Flash JEDEC ID:0x%06X, 容量:%d MB"};
// Takes the file size first and the flash size second, both printed in hex without padding.
inline constexpr TextPair kExternTooLarge{"Error:file size 0x%X exceed extern flash size 0x%X",
                                          "Error:文件长度 0x%X 超过外挂 flash 容量 0x%X"};
// Takes the address in hex and then the byte count as %u.
inline constexpr TextPair kExternEraseFail{"Error:erase extern flash at 0x%X (%u bytes)",
                                           "Error:擦除外挂 flash 失败，地址 0x%X（%u 字节）"};
inline constexpr TextPair kExternWriteFail{"Error:write extern flash at 0x%X (%u bytes)",
                                           "Error:写外挂 flash 失败，地址 0x%X（%u 字节）"};
inline constexpr TextPair kExternReadFail{"Error:read extern flash", "Error:读取外挂 flash 失败"};

// The "Program extern QSPI flash" dialog.
inline constexpr TextPair kExternTitle{"Program extern QSPI flash", "烧录外挂QSPI FLASH"};
// These texts are the labels and captions of the external-flash dialog and take no arguments.
inline constexpr TextPair kExternStart{"Start", "开始"};
inline constexpr TextPair kExternCancel{"Cancel", "取消"};
inline constexpr TextPair kExternSelect{"Select a Bin/Hex file", "请选择 Bin/Hex 文件"};
// The filter is a list of caption and pattern pairs separated by '|' and closed by "||". Each half
// must keep that layout to be read as a filter.
inline constexpr TextPair kExternFilter{
    "Burn file(*.bin;*.hex)|*.bin;*.hex|BIN file(*.bin)|*.bin|HEX file(*.hex)|*.hex|All "
    "file(*.*)|*.*||",
    "烧录文件(*.bin;*.hex)|*.bin;*.hex|BIN 文件(*.bin)|*.bin|HEX 文件(*.hex)|*.hex|所有文件(*.*)|*.*||"};
// Takes the loaded byte count as an int.
inline constexpr TextPair kExternLoaded{"File loaded, %d bytes", "文件加载成功，大小 %d 字节"};
inline constexpr TextPair kExternLoadFailed{"File load failed", "文件加载失败"};
// Takes no arguments and reports that nothing was written because Start was not clicked.
inline constexpr TextPair kExternNotStarted{
    "The dialog was closed without Start: nothing was written to the external flash",
    "对话框未点击开始即关闭：外挂 flash 未写入"};
inline constexpr TextPair kExternInvalid{"Invalid data", "无效数据，无法烧录"};
inline constexpr TextPair kExternProgramming{"Programming...", "烧录中..."};
inline constexpr TextPair kExternSuccess{"Program success", "烧录成功"};
inline constexpr TextPair kExternFailed{"Program failed", "烧录失败"};

// Project files and download.
inline constexpr TextPair kFormatIncorrect{"The file format is incorrect",
                                           "The file format is incorrect"};  // 405
inline constexpr TextPair kOldFile{"This file is old and the content format is incompatible",
                                   "This file is old and the content format is incompatible"};  // 432
// Takes no arguments. It explains why a project is not saved in Extern Flash mode.
inline constexpr TextPair kProjectExternRefused{
    "A project file cannot hold the external flash image: it is not saved in Extern Flash mode "
    "(program the external flash with \"Program extern flash\" or in this mode)",
    "工程文件无法保存外挂 flash 映像：外挂 Flash 模式下不保存工程文件（请用“Program extern "
    "flash”或在此模式下烧录外挂 flash）"};
// Takes the model name as a C string for %s.
inline constexpr TextPair kProjectModelUnknown{
    "The project is made for %s, a chip that has no description here: it is not loaded",
    "工程文件适用的芯片 %s 没有描述文件，未加载"};
// Takes the file's size in bytes as an unsigned long long.
inline constexpr TextPair kProjectSize{"The project file has an invalid size (%llu bytes)",
                                       "工程文件大小无效(%llu 字节)"};
inline constexpr TextPair kProjectUnscrambled{"The project file is not a scrambled project file",
                                              "工程文件不是加扰的工程文件"};
// Takes two C strings: the file name first, then the reason.
inline constexpr TextPair kProjectOpenFailed{"Cannot read the project file %s: %s",
                                             "无法读取工程文件 %s：%s"};
// Takes the saved item's name and then the reason, both as C strings.
inline constexpr TextPair kProjectSaveFailed{"Failed to save %s: %s", "保存%s失败：%s"};
inline constexpr TextPair kPasswordCaption{"Please enter the password of the burn file", "请输入密码"};
inline constexpr TextPair kPasswordWrong{"Password is wrong!", "Password is wrong!"};  // 11
inline constexpr TextPair kStartDownload{"Start downloading...", "开始下载..."};
inline constexpr TextPair kDownloadFinished{"Download finished", "下载完成"};
inline constexpr TextPair kFinishDownloadFail{
    "The instrument did not confirm the end of the download (command 0xE8)",
    "烧录器未确认下载结束(命令 0xE8)"};
// Takes the code size in kilobytes as an int.
inline constexpr TextPair kEmulLimit{"CODE size(%d K) exceeds (EMUL)256K limit, download aborted",
                                     "CODE 大小(%d K)超过 (EMUL)256K 限制，下载中止"};
// Takes the density byte for %02X and then the code size in kilobytes for %d.
inline constexpr TextPair kExternTooSmall{
    "Extern FLASH too small(Density=0x%02X), CODE size(%d K) exceeds 1MB, download aborted",
    "外挂 FLASH 容量不足(Density=0x%02X)，CODE 大小(%d K)超过 1MB，下载中止"};
inline constexpr TextPair kEraseStorageFail{"Failed to earse FLASH!",
                                            "Failed to earse FLASH!"};  // 200
inline constexpr TextPair kWriteStorageFail{"Failed to earse write FLASH!",
                                            "Failed to earse write FLASH!"};  // 201
// Takes the address and the size, both printed in hex with at least four digits.
inline constexpr TextPair kWriteAtFail{"Failed to write, address = 0x%04X, size = 0x%04X!",
                                       "Failed to write, address = 0x%04X, size = 0x%04X!"};  // 203
// Takes the address, then the written word, then the word read back, each as a hexadecimal value.
inline constexpr TextPair kVerifyAtFail{
    "Failed to verify, address = 0x%04X, W-Data = 0x%08X, R-Data = 0x%08X!",
    "Failed to verify, address = 0x%04X, W-Data = 0x%08X, R-Data = 0x%08X!"};  // 204
inline constexpr TextPair kReadAtFail{"Failed to read, address = 0x%04X, size = 0x%04X!",
                                      "Failed to read, address = 0x%04X, size = 0x%04X!"};  // 206
inline constexpr TextPair kUidNotBound{
    "U_ID is not included in the current program file, please reconfigure the file!",
    "U_ID is not included in the current program file, please reconfigure the file!"};  // 207
inline constexpr TextPair kDownloadsExceeded{
    "The number of downloads has exceeded the maximum limit, please regenerate the file!",
    "The number of downloads has exceeded the maximum limit, please regenerate the file!"};  // 208
// Takes no arguments. The download is not started when the instrument's U_ID cannot be read.
inline constexpr TextPair kUidReadFail{
    "Failed to read the instrument's U_ID: the download is not started",
    "读取烧录器 U_ID 失败，未开始下载"};
// This pair and the next report where the download counters came from or are kept. They take no
// arguments.
inline constexpr TextPair kCountersTaken{
    "The download counters kept since an interrupted download to this instrument are used",
    "使用此烧录器上次中断下载前保存的下载计数"};
inline constexpr TextPair kCountersInMemory{
    "The profile did not take the download counters: until this download ends they are kept "
    "only while the program runs",
    "配置文件未能保存下载计数：本次下载结束前仅在程序运行期间保留"};

}  // namespace qk::atext
