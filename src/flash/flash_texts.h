#pragma once

// Texts the FLASH family shows, as English/Chinese pairs chosen by the language id (2052 gives
// the Chinese text). Texts that also live in the application's numbered string table carry their
// number in the comment.

#include "burner/burner_texts.h"

namespace qk {

namespace ftext {
inline constexpr TextPair kErase{"Erase ", "擦除"};        // 29
inline constexpr TextPair kBlank{"Blank ", "查空"};        // 30
inline constexpr TextPair kProgram{"Program ", "烧录"};    // 31
inline constexpr TextPair kVerify{"Verify ", "校验"};      // 32
inline constexpr TextPair kStart{"Start ", "开始"};        // 36
inline constexpr TextPair kSuccess{"Success", "Success"};  // 38
inline constexpr TextPair kCodeTooLarge{"Code size is 0x%04X, exceed the rom size!",
                                        "Code size is 0x%04X, exceed the rom size!"};  // 41
inline constexpr TextPair kWriteInfoFail{"Failed to write the program information!",
                                         "Failed to write the program information!"};  // 48
inline constexpr TextPair kReadInfoFail{"Failed to read the program information!",
                                        "读烧录信息失败！"};  // 49
inline constexpr TextPair kVerifyInfoFail{"Failed to verify the program information!",
                                          "Failed to verify the program information!"};  // 50
inline constexpr TextPair kConnectFail{
    "Failed to connect the chip! Please check the password,external reset and chip model.",
    "芯片连接失败！请检查密码是否正确、外部复位是否有效、芯片型号是否匹配。"};                 // 54
inline constexpr TextPair kConnectChipFail{"Failed to connect chip %s!", "连接芯片%s失败！"};  // 55
inline constexpr TextPair kWriteOptionFail{"Failed to write OPTION!", "写OPTION失败！"};       // 60
inline constexpr TextPair kReadOptionFail{"Failed to read OPTION!", "读OPTION失败！"};         // 61
inline constexpr TextPair kVerifyOptionFail{"Failed to verify OPTION!",
                                            "Failed to verify OPTION!"};            // 62
inline constexpr TextPair kWriteCodeFail{"Failed to write CODE!", "写CODE失败！"};  // 63
inline constexpr TextPair kReadCodeFail{"Failed to read CODE!", "读CODE失败！"};    // 65
inline constexpr TextPair kVerifyCodeFail{"Failed to verify CODE!",
                                          "Failed to verify CODE!"};  // 67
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
inline constexpr TextPair kOptionKeptInMemory{
    "The OPTION page of chip %s could not be stored in the profile; it is kept only in memory and "
    "is lost when the program closes or another chip family is selected.",
    "芯片%s的OPTION页无法保存到配置文件，只保留在内存中，程序关闭或选择其他芯片系列后将丢失。"};
inline constexpr TextPair kOptionWrittenBack{"The OPTION page kept for chip %s was written back.",
                                             "为芯片%s保存的OPTION页已写回。"};
inline constexpr TextPair kOptionAlreadyBack{"The OPTION page kept for chip %s is on the chip.",
                                             "为芯片%s保存的OPTION页已在芯片上。"};
inline constexpr TextPair kOptionOtherChip{
    "The connected chip holds other OPTION bytes than the %d page(s) kept for %s chips; nothing "
    "was written and the pages stay kept.",
    "所连接芯片的OPTION字节与保存的%d个%s芯片OPTION页都不同；未写入，这些页仍保留。"};
inline constexpr TextPair kOptionWhichChip{
    "Each of the %d OPTION pages kept for %s chips could belong to the connected chip; none was "
    "written and they stay kept.",
    "保存的%d个%s芯片OPTION页都可能属于所连接的芯片；均未写入，仍然保留。"};
inline constexpr TextPair kCommModeSwd{"Communication mode:SWD", "通讯方式:SWD"};
inline constexpr TextPair kCommModeJtag{"Communication mode:JTAG", "通讯方式:JTAG"};

// Status-pane texts of the supply selection 1-13.
inline constexpr TextPair kSupply[13] = {
    {"POR, WR/EMUL 3.3V PoE", "上电复位，WR/EMUL 3.3V供电"},
    {"POR, WR/EMUL 5.0V PoE", "上电复位，WR/EMUL 5.0V供电"},
    {"POR, External 3.3V/5.0V PoE", "上电复位，外部3.3V/5.0V供电"},
    {"ERST HIGH LEV, EMUL 3.3V PoE", "外部高电平复位，EMUL 3.3V供电"},
    {"ERST HIGH LEV, EMUL 5.0V PoE", "外部高电平复位，EMUL 5.0V供电"},
    {"ERST HIGH LEV, External 3.3V/5.0V PoE", "外部高电平复位，外部3.3V/5.0V供电"},
    {"ERST HIGH LEV, EMUL PoE independent, Target Board 3.3V External PoE independent",
     "外部高电平复位，EMUL 独立供电、目标板独立3.3V外部供电"},
    {"ERST HIGH LEV, EMUL PoE independent, Target Board 5.0V External PoE independent",
     "外部高电平复位，EMUL 独立供电、目标板独立5.0V外部供电"},
    {"ERST LOW LEV, EMUL 3.3V PoE", "外部低电平复位，EMUL 3.3V供电"},
    {"ERST LOW LEV, EMUL 5.0V PoE", "外部低电平复位，EMUL 5.0V供电"},
    {"ERST LOW LEV, External 3.3V/5.0V PoE", "外部低电平复位，外部3.3V/5.0V供电"},
    {"ERST LOW LEV, EMUL PoE independent, Target Board 3.3V External PoE independent",
     "外部低电平复位，EMUL 独立供电、目标板独立3.3V外部供电"},
    {"ERST LOW LEV, EMUL PoE independent, Target Board 5.0V External PoE independent",
     "外部低电平复位，EMUL 独立供电、目标板独立5.0V外部供电"},
};

// The IAP erase/write protection warning of "ZF102"/"ZF103" (one language only).
inline constexpr const char* kIapEwpWarning =
    "已勾选IAP_EWP（影响IAP擦写功能）\r\n               请确认是否继续";
inline constexpr const char* kIapEwpCaption = "提示";
inline constexpr const char* kIcpReadProtected = "ICP读保护已使能";
}  // namespace ftext

}  // namespace qk
