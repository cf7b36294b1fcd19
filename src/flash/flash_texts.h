/*
 * Holds the FLASH family's user-visible texts as constant English/Chinese pairs: step names,
 * connect and area failures, the notices about a kept OPTION page, instrument-storage and EEPROM
 * failures, the supply descriptions and the IAP_EWP confirmation. Several entries are printf-style
 * formats, so the caller's arguments must match their placeholders. In each pair both texts take
 * the same placeholders in the same order, so one argument list serves either language. Nothing
 * here is computed; the pairs are only read.
 */
#pragma once

// Texts the FLASH family shows, as English/Chinese pairs chosen by the language id (2052 gives
// the Chinese text). Texts that also live in the application's numbered string table carry their
// number in the comment.

#include "burner/burner_texts.h"

namespace qk {

namespace ftext {
// The English step names end in a space and the Chinese ones do not, so text placed right after
// one of them is spaced only in English.
inline constexpr TextPair kErase{"Erase ", "擦除"};        // 29
inline constexpr TextPair kBlank{"Blank ", "查空"};        // 30
inline constexpr TextPair kProgram{"Program ", "烧录"};    // 31
inline constexpr TextPair kVerify{"Verify ", "校验"};      // 32
inline constexpr TextPair kStart{"Start ", "开始"};        // 36
inline constexpr TextPair kSuccess{"Success", "成功"};     // 38
// Both slots hold the same English text, so this message shows in English under either language
// id; the same holds for 202, 206, 214 and 218. The argument is the code size, printed as at least
// four hex digits: 0x800 prints as 0x0800 and 0x12345 as 0x12345.
inline constexpr TextPair kCodeTooLarge{"Code size is 0x%04X, exceed the rom size!",
                                        "Code size is 0x%04X, exceed the rom size!"};  // 41
inline constexpr TextPair kWriteInfoFail{"Failed to write the program information!",
                                         "Failed to write the program information!"};  // 48
// Among the three program-information messages at 202-206, only this read failure has a Chinese
// text.
inline constexpr TextPair kReadInfoFail{"Failed to read the program information!",
                                        "读烧录信息失败！"};  // 49
inline constexpr TextPair kVerifyInfoFail{"Failed to verify the program information!",
                                          "Failed to verify the program information!"};  // 50
inline constexpr TextPair kConnectFail{
    "Failed to connect the chip! Please check the password,external reset and chip model.",
    "芯片连接失败！请检查密码是否正确、外部复位是否有效、芯片型号是否匹配。"};                 // 54
// Takes the chip name as a C string for %s; unlike kConnectFail above, it carries no advice on
// what to check.
inline constexpr TextPair kConnectChipFail{"Failed to connect chip %s!", "连接芯片%s失败！"};  // 55
inline constexpr TextPair kWriteOptionFail{"Failed to write OPTION!", "写OPTION失败！"};       // 60
inline constexpr TextPair kReadOptionFail{"Failed to read OPTION!", "读OPTION失败！"};         // 61
inline constexpr TextPair kVerifyOptionFail{"Failed to verify OPTION!",
                                            "Failed to verify OPTION!"};            // 62
inline constexpr TextPair kWriteCodeFail{"Failed to write CODE!", "写CODE失败！"};  // 63
inline constexpr TextPair kReadCodeFail{"Failed to read CODE!", "读CODE失败！"};    // 65
inline constexpr TextPair kVerifyCodeFail{"Failed to verify CODE!",
                                          "Failed to verify CODE!"};  // 67
// These two have no number in the application's string table, unlike the entries above them.
inline constexpr TextPair kStartDownload{"Start downloading...", "开始下载..."};
inline constexpr TextPair kDownloadFinished{"Download finished", "下载完成"};
// The instruments' sector maps and addresses reach 64 KiB of CODE; a larger chip is refused
// rather than programmed in part.
inline constexpr TextPair kCodeAreaTooLarge{
    "The CODE area of %s is 0x%X bytes; the instruments work on at most 0x10000 bytes.",
    "%s的CODE区为0x%X字节，仪器最多只能操作0x10000字节。"};
// The option page that a read or verify erases and writes back (chip name, then the cause).
inline constexpr TextPair kOptionNotRestored{
    "The OPTION page of chip %s is not restored (%s). It is kept and will be written back at the "
    "next connect to this chip.",
    "芯片%s的OPTION页未恢复（%s）。该页已保存，下次连接该芯片时写回。"};
// Takes only the chip name, as do the written-back and already-on-chip notices at 236 and 238.
inline constexpr TextPair kOptionKeptInMemory{
    "The OPTION page of chip %s could not be stored in the profile; it is kept only in memory and "
    "is lost when the program closes or another chip family is selected.",
    "芯片%s的OPTION页无法保存到配置文件，只保留在内存中，程序关闭或选择其他芯片系列后将丢失。"};
inline constexpr TextPair kOptionWrittenBack{"The OPTION page kept for chip %s was written back.",
                                             "为芯片%s保存的OPTION页已写回。"};
inline constexpr TextPair kOptionAlreadyBack{"The OPTION page kept for chip %s is on the chip.",
                                             "为芯片%s保存的OPTION页已在芯片上。"};
// The arguments are the count of kept pages for %d, as an int, and then the chip name;
// kOptionWhichChip at 244 takes the same two arguments in the same order.
inline constexpr TextPair kOptionOtherChip{
    "The connected chip holds other OPTION bytes than the %d page(s) kept for %s chips; nothing "
    "was written and the pages stay kept.",
    "所连接芯片的OPTION字节与保存的%d个%s芯片OPTION页都不同；未写入，这些页仍保留。"};
inline constexpr TextPair kOptionWhichChip{
    "Each of the %d OPTION pages kept for %s chips could belong to the connected chip; none was "
    "written and they stay kept.",
    "保存的%d个%s芯片OPTION页都可能属于所连接的芯片；均未写入，仍然保留。"};
// Instrument storage and the chip's EEPROM.
inline constexpr TextPair kUidNotListed{
    "U_ID is not included in the current program file, please reconfigure the file!",
    "当前烧录文件不包括此U_ID，请重新配置烧录文件！"};
// The address and size print as at least four hex digits each; kStorageWriteAt at 254 takes the
// same two arguments.
inline constexpr TextPair kStorageReadAt{"Failed to read, address = 0x%04X, size = 0x%04X!",
                                         "读取失败，地址0x%04X，大小0x%04X！"};
inline constexpr TextPair kStorageWriteAt{"Failed to write, address = 0x%04X, size = 0x%04X!",
                                          "写入失败，地址0x%04X，大小0x%04X！"};
// Takes the address, then the written value and the read value, the last two printed as eight hex
// digits.
inline constexpr TextPair kStorageVerifyAt{
    "Failed to verify, address = 0x%04X, W-Data = 0x%08X, R-Data = 0x%08X.",
    "校验失败，地址0x%04X，W数据0x%08X，R数据0x%08X。"};
inline constexpr TextPair kWriteDataFail{"Failed to write DATA!", "写DATA失败！"};
inline constexpr TextPair kReadDataFail{"Failed to read DATA!", "读DATA失败！"};
inline constexpr TextPair kVerifyDataFail{"Failed to verify DATA!", "校验DATA失败！"};
inline constexpr TextPair kWriteEepromFail{"Failed to write EEPROM!", "写EEPROM失败!"};
inline constexpr TextPair kReadEepromFail{"Failed to read EEPROM!", "读EEPROM失败!"};
// Takes the address in four hex digits, then the written byte and the read byte in two hex digits
// each.
inline constexpr TextPair kVerifyEepromAt{
    "EEPROM verify failed, address 0x%04X, written 0x%02X, read 0x%02X",
    "EEPROM校验失败，地址0x%04X, 写数据0x%02X, 读数据0x%02X"};
inline constexpr TextPair kRunInstructFail{"The MCU failed to run the single instruction!",
                                           "MCU运行独立指令失败!"};
inline constexpr TextPair kTargetModeFail{"Failed to set the target IC's read/write mode!",
                                          "目标IC读写模式设置失败!"};
inline constexpr TextPair kIspEnabled{"The chip's ISP enable is on.", "芯片ISP使能已打开。"};
inline constexpr TextPair kEepromFileTooLarge{"The file is larger than the EEPROM",
                                              "文件超出EEPROM大小"};
// A fixed note with no placeholder; its bounds are the full 32-bit unsigned range.
inline constexpr TextPair kRange{"Range: 0x00000000-0xFFFFFFFF", "范围：0x00000000-0xFFFFFFFF"};

// The two communication-mode texts take no argument.
inline constexpr TextPair kCommModeSwd{"Communication mode: SWD", "通讯方式:SWD"};
inline constexpr TextPair kCommModeJtag{"Communication mode: JTAG", "通讯方式:JTAG"};

// Status-pane texts of the supply selection 1-13.
inline constexpr TextPair kSupply[13] = {
    {"Power-on reset, WR/EMUL 3.3V supply", "上电复位，WR/EMUL 3.3V供电"},
    {"Power-on reset, WR/EMUL 5.0V supply", "上电复位，WR/EMUL 5.0V供电"},
    {"Power-on reset, external 3.3V/5.0V supply", "上电复位，外部3.3V/5.0V供电"},
    {"External reset high, EMUL 3.3V supply", "外部高电平复位，EMUL 3.3V供电"},
    {"External reset high, EMUL 5.0V supply", "外部高电平复位，EMUL 5.0V供电"},
    {"External reset high, external 3.3V/5.0V supply", "外部高电平复位，外部3.3V/5.0V供电"},
    {"External reset high, EMUL supplied on its own, target board on its own external 3.3V",
     "外部高电平复位，EMUL 独立供电、目标板独立3.3V外部供电"},
    {"External reset high, EMUL supplied on its own, target board on its own external 5.0V",
     "外部高电平复位，EMUL 独立供电、目标板独立5.0V外部供电"},
    {"External reset low, EMUL 3.3V supply", "外部低电平复位，EMUL 3.3V供电"},
    {"External reset low, EMUL 5.0V supply", "外部低电平复位，EMUL 5.0V供电"},
    {"External reset low, external 3.3V/5.0V supply", "外部低电平复位，外部3.3V/5.0V供电"},
    {"External reset low, EMUL supplied on its own, target board on its own external 3.3V",
     "外部低电平复位，EMUL 独立供电、目标板独立3.3V外部供电"},
    {"External reset low, EMUL supplied on its own, target board on its own external 5.0V",
     "外部低电平复位，EMUL 独立供电、目标板独立5.0V外部供电"},
};

// The IAP erase/write protection warning of "ZF102"/"ZF103".
inline constexpr TextPair kIapEwpWarning{
    "IAP_EWP is checked (it affects IAP erase and write).\r\nPlease confirm whether to continue.",
    "已勾选IAP_EWP（影响IAP擦写功能）\r\n               请确认是否继续"};
// The caption for kIapEwpWarning, whose English text breaks its line with \r\n.
inline constexpr TextPair kIapEwpCaption{"Tip", "提示"};
}  // namespace ftext

}  // namespace qk
