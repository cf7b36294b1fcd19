// Texts of qkprog itself, in English and Chinese (Pick chooses by the language id).
#pragma once

#include "burner/burner_texts.h"

namespace qk::clitext {

// The one %s is the file name. Both languages list the same suffixes, so a change to the accepted
// names needs both strings changed alike.
inline constexpr TextPair kNotCodeFile{
    "%s: not a code file (Intel HEX, S-record, ELF or BIN: the name contains \"hex\" or "
    "\"bin\", or ends in .srec/.s19/.s28/.s37/.mot/.elf/.axf/.out)",
    "%s：不是代码文件（Intel HEX、S-record、ELF 或 BIN：文件名含 \"hex\" 或 \"bin\"，或以 "
    ".srec/.s19/.s28/.s37/.mot/.elf/.axf/.out 结尾）"};
inline constexpr TextPair kNeedFile{"One of --file or --project is required",
                                    "需要 --file 或 --project 之一"};
inline constexpr TextPair kNoCode{"%s holds no code", "%s 不含代码"};
// %08X prints the requested base as eight hex digits with leading zeros; for example, 0x1000
// prints as 0x00001000.
inline constexpr TextPair kExtendedBase{
    "the extended HEX form is written at base 0x08000000 or 0, not 0x%08X",
    "扩展 HEX 格式只能以 0x08000000 或 0 为基址写出，不能为 0x%08X"};
// The arguments come in order: the file name (%s), then the end address of a HEX file read from 0
// (%X, not padded).
inline constexpr TextPair kNeedsBase{
    "%s: its data lies above 0x%X, where a HEX file read from address 0 ends: give the address "
    "its code starts at with --base (0x08000000 for the usual ARM flash)",
    "%s：数据位于 0x%X 以上，超出从地址 0 读取的 HEX 文件范围：请用 --base 给出代码起始地址"
    "（通常的 ARM flash 为 0x08000000）"};
// %u needs the byte count passed as unsigned int, followed by the input name and then the output
// name.
inline constexpr TextPair kConverted{"%u bytes: %s -> %s", "%u 字节：%s -> %s"};
// Both values are printed in hex: first the --size given, then the length of the code.
inline constexpr TextPair kSizeTooSmall{"--size 0x%X is smaller than the code (0x%X bytes)",
                                        "--size 0x%X 小于代码长度（0x%X 字节）"};
inline constexpr TextPair kUnknownFamily{"Unknown family \"%s\" (see qkprog chips)",
                                         "未知芯片系列“%s”（见 qkprog chips）"};
inline constexpr TextPair kPortNotFound{"No instrument \"%s\" in the list (see qkprog list)",
                                        "列表中没有设备“%s”（见 qkprog list）"};
inline constexpr TextPair kPortAmbiguous{
    "Several instruments are named \"%s\": give their labels or device paths",
    "有多个设备名为“%s”：请给出其标签或设备路径"};
inline constexpr TextPair kNoInstruments{"No instrument of this kind is attached",
                                         "没有连接此类设备"};
// The list of gang commands is written out in both languages, so adding a command to it means
// editing both strings.
inline constexpr TextPair kNotForGang{
    "--port all or several --port: only program, verify, erase, blank, read, uid and download "
    "run on several instruments",
    "--port all 或多个 --port：只有 program、verify、erase、blank、read、uid 和 download "
    "可在多台设备上运行"};
// Both are signed ints: the number passed first, then the number failed.
inline constexpr TextPair kGangSummary{"%d passed, %d failed", "%d 个通过，%d 个失败"};
inline constexpr TextPair kUnknownChip{"unknown chip model %s; `qkprog chips` lists them",
                                       "未知芯片型号 %s；`qkprog chips` 列出所有型号"};
inline constexpr TextPair kNoSuchPath{"%s does not exist", "%s 不存在"};
inline constexpr TextPair kNotProjectFile{
    "%s: not a project file (.qkf, .qk, .arx, .rvx or the suffixes setting.ini names)",
    "%s：不是工程文件（.qkf、.qk、.arx、.rvx 或 setting.ini 指定的后缀）"};
inline constexpr TextPair kNoInstrumentFound{"No instrument was found (WR or EMUL, USB or simulated)",
                                             "未找到设备（WR 或 EMUL，USB 或仿真）"};
// Three %s in order: the project file, the project's chip, then the chip that --chip named.
inline constexpr TextPair kProjectChipMismatch{
    "%s is a project for %s, not for %s: leave out --chip to use the project's chip",
    "%s 是 %s 的工程，不是 %s 的：去掉 --chip 即使用工程的芯片"};
inline constexpr TextPair kNoChip{"No chip model is selected and the catalogue is empty",
                                  "未选择芯片型号且芯片列表为空"};
inline constexpr TextPair kModeRefused{"The burning mode \"%s\" was refused", "烧录模式“%s”被拒绝"};
inline constexpr TextPair kNotAvailable{
    "\"%s\" is not available for this chip, instrument and burning mode",
    "当前芯片、设备和烧录模式下不能执行“%s”"};
// CCliWindow::Refuse passes the question text first and then the option that answers it.
inline constexpr TextPair kPromptNeedsFlag{"\"%s\" asks for an answer: give it with %s",
                                           "“%s”需要回答：请用 %s 给出"};
// Refuse picks this text when it has no option to name; the only argument is the question text.
inline constexpr TextPair kPromptRefused{"\"%s\" needs an answer that qkprog cannot give",
                                         "“%s”需要 qkprog 无法给出的回答"};
inline constexpr TextPair kUnknownStep{"Unknown step \"%s\" (erase, blank, program, verify)",
                                       "未知步骤“%s”（erase、blank、program、verify）"};
inline constexpr TextPair kStepsFamily{"--steps applies to FLASH chips only",
                                       "--steps 只适用于 FLASH 芯片"};
inline constexpr TextPair kNothingRead{"The read gave no code bytes", "读取未得到代码数据"};
// Three hex values: the --address, the --size, then the number of bytes read.
inline constexpr TextPair kReadRange{"--address 0x%X --size 0x%X lies outside the 0x%X bytes read",
                                     "--address 0x%X --size 0x%X 超出读取的 0x%X 字节"};
inline constexpr TextPair kOptionsUnconfirmed{
    "The chip settings (OPTION) are not confirmed: --accept-options confirms them with the values "
    "the description or the project gives",
    "芯片设置（OPTION）未确认：--accept-options 以芯片描述或工程中的值确认"};
inline constexpr TextPair kExternFlashFailed{"Extern flash write failed: %s",
                                             "外挂 flash 写入失败：%s"};
inline constexpr TextPair kSimulatorState{"Simulator state: %s", "仿真状态：%s"};
// The simulated bench could not be made (its state file, or a QK_SIM_* variable).
inline constexpr TextPair kSimulatorSetUp{"Simulator: %s", "仿真器：%s"};
inline constexpr TextPair kFlashOnly{"\"%s\" is for FLASH chips only", "“%s”只适用于 FLASH 芯片"};
// The option name comes first, then a second text.
inline constexpr TextPair kBadValue{"Bad value for %s: %s", "%s 的值无效：%s"};
// This text has no format specifier, so it prints as written.
inline constexpr TextPair kUidWithoutPassword{
    "U_ID has been set but no password: other users can change the U_ID at will. Please confirm.",
    "U_ID已设置但未设置密码，其他用户可以修改任意的U_ID，请确认"};

}  // namespace qk::clitext
