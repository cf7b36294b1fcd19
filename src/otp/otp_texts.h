/*
 * Holds the fixed messages of the OTP and MTP code as pairs. The callers shown pick a member with
 * Pick and langId, or feed it to a printf-style formatter such as Logf or CLogBuffer::FormatArgs.
 * So each pair's conversions must match, in order and type, the arguments its caller passes. The
 * groups follow where the texts appear: chip description loading, project reading and saving, mode
 * checks, option names, settings sheets, then download, read-back and burn results.
 */
#pragma once

// Texts the OTP and MTP families show, as English/Chinese pairs chosen by the language id
// (2052 gives the Chinese text). A few exist in one language only; both members hold it.

#include "burner/burner_texts.h"

namespace qk::otext {

// Description.
inline constexpr TextPair kConfigMissing{"The configuration file does not exist", "配置文件不存在"};
// The limits named in these warnings are counts of entries: 16 option words and 8 calibration
// items.
inline constexpr TextPair kTooManyOptions{
    "The chip description lists more than 16 option words; only the first 16 are used.",
    "芯片描述文件的配置字超过16个，只使用前16个。"};
inline constexpr TextPair kOptionOutOfRange{
    "The chip description names an option word outside the option area; it is ignored.",
    "芯片描述文件的配置字地址超出配置区，已忽略。"};
inline constexpr TextPair kTooManyCalibrations{
    "The chip description lists more than 8 calibration items; only the first 8 are used.",
    "芯片描述文件的校准项超过8个，只使用前8个。"};
// 0x8000 program words at two bytes each fill the 64 KB code image: 0x8000 × 2 = 0x10000 bytes.
inline constexpr TextPair kTooManyCodeWords{
    "The chip description gives more program words than the 64 KB code image holds; only the "
    "first 0x8000 are used.",
    "芯片描述文件的程序大小超过64KB代码区，只使用前0x8000字。"};
inline constexpr TextPair kCifFail{"Failed to read CIF file!", "读取CIF文件失败！"};

// Project file.
inline constexpr TextPair kFormatWrong{"The file format is incorrect", "此文件格式不正确"};
// Its %s takes the path, passed by LoadProject as a C string.
inline constexpr TextPair kOpenFail{"Failed to open file %s!", "打开文件%s失败！"};
inline constexpr TextPair kReadHead{"Failed to read HEAD!", "读取HEAD失败！"};
inline constexpr TextPair kReadCode{"Failed to read CODE!", "读取CODE失败！"};
inline constexpr TextPair kReadIdentity{"Failed to read lidentiy!", "读取Identiy失败！"};
// Takes two 16-bit values: first the value read from the file, then the one computed.
inline constexpr TextPair kCheckIdentity{
    "Failed to check Identity, read value = 0x%04X, calculated value = 0x%04X!",
    "检查Identity失败，读取值 = 0x%04X，计算值 = 0x%04X！"};
inline constexpr TextPair kReadCaliBrate{"Failed to read CaliBrate!", "读取CaliBrate失败！"};
inline constexpr TextPair kReadCalibItem{"Failed to read CaliBrate.byData!",
                                         "读取CalibrateInfo.byData失败！"};
inline constexpr TextPair kReadOpenShort{"Failed to read OpenShort!", "读取OpenShort失败！"};
inline constexpr TextPair kReadRolCode0{"Failed to read RolCode[0]!", "读取RolCode[0]失败！"};
inline constexpr TextPair kReadRolCode{"Failed to read RolCode!", "读取RolCode失败！"};
inline constexpr TextPair kReadCheckSum{"Failed to read CheckSum!", "读取CheckSum失败！"};
// Takes the same two arguments as kCheckIdentity: the value read first, then the value computed.
inline constexpr TextPair kCheckCheckSum{
    "Failed to check CheckSum, read value = 0x%04X, calculated value = 0x%04X!",
    "检查CheckSum失败，读取值 = 0x%04X，计算值 = 0x%04X！"};
inline constexpr TextPair kReadStamp{"Failed to read Current Time!", "读取Current Time失败！"};
inline constexpr TextPair kReadPassword{"Failed to read the program file password!",
                                        "读取烧录文件密码失败！"};
inline constexpr TextPair kReadUidCount{"Failed to read WR_ID_Count!", "读取WR_ID_Count失败！"};
inline constexpr TextPair kReadUids{"Failed to read WR_ID!", "读取WR_ID失败！"};
// Takes a size, then an address; it ends its own line with CR LF.
inline constexpr TextPair kSize{"Size=0x%04X, Addr=0x%04X!\r\n", "Size=0x%04X, Addr=0x%04X！\r\n"};
// LoadProject logs this as soon as it finds old-layout bytes, before converting them.
inline constexpr TextPair kOldVersion{
    "This is an old version of the file, saved as a new version of the file.",
    "这是一个旧版本的文件，保存为新版本的文件。"};
// Each of these old-layout texts ends its own line with CR LF.
inline constexpr TextPair kOldDataSumRead{"Failed to read the data area checksum!\r\n",
                                          "读取数据区校验码失败！\r\n"};
inline constexpr TextPair kOldSumMismatch{"The data area checksum does not match!\r\n",
                                          "匹配数据区校验码失败！\r\n"};
inline constexpr TextPair kOldFileSumRead{"Failed to read the file checksum!\r\n",
                                          "读取整个文件校验码失败！\r\n"};
inline constexpr TextPair kOldRolling{"Failed to read the rolling code!\r\n",
                                      "获取滚码内容失败！\r\n"};
inline constexpr TextPair kSaveFail{"Failed to save file!", "保存文件失败！"};
// Its argument is the byte count from MtpEepromBytes, passed as unsigned. SaveProject refuses the
// save when that count is above kMtpEepromImage.
inline constexpr TextPair kMtpEepromTooLarge{
    "The project's EEPROM size 0x%04X does not fit the 2048-byte EEPROM image!",
    "工程文件的EEPROM大小0x%04X超出2048字节！"};
// CheckRestrictionsKept logs this when a restriction is set but the burn limit is 0.
inline constexpr TextPair kRestrictionsNeedLimit{
    "A password, a U_ID binding or a download limit is kept only with a chip burn limit: set "
    "the burn limit or clear them.",
    "烧录文件密码、U_ID绑定或下载次数限制只在设置了芯片烧录次数限制时保存：请设置烧录次数限制或清除它们。"};

// Burn-mode checks.
inline constexpr TextPair kPasswordCaption{"Please enter the password of the burn file", "请输入密码"};
// CheckProjectPassword shows this after a wrong or empty entry, and only when a window exists.
inline constexpr TextPair kPasswordWrong{"Password is wrong!", "密码错误！"};
inline constexpr TextPair kAccessCaption{"Please input a password.", "请输入密码。"};
// CheckServiceCode shows this when the entered code does not match the stored hash.
inline constexpr TextPair kAccessWrong{"Wrong password!", "密码错误！"};
// Logged before any prompt when setting.ini has no service access line.
inline constexpr TextPair kNoAccessCode{
    "Service Mode needs an access code: put the line that \"qkprog service-hash\" makes into "
    "setting.ini, section SET.",
    "服务模式需要访问码：请把\"qkprog service-hash\"生成的行写入setting.ini的SET节。"};

// Names of the option model and of the chip descriptions that the program knows; the Chinese
// side is the name the description writes (and the model keeps).
inline constexpr TextPair kUndefinedRow{"Undefined", "未定义"};
inline constexpr TextPair kResetTimeRow{"Reset time selection", "复位时间选择"};
inline constexpr TextPair kFilePackage{"Package in the file", "文件中的封装"};
// The English member starts with a blank so it follows a name as a separate word. The Chinese
// member joins directly, so "IRC" plus it spells the first calibration name the settings code
// knows.
inline constexpr TextPair kCalibrationSuffix{" calibration", "校准"};

// Settings sheets.
inline constexpr TextPair kTwoWire{"Two-wire", "双线"};
inline constexpr TextPair kOneWire{"One-wire", "单线"};
inline constexpr TextPair kOtpCaption{"OTP chip burn settings", "OTP 芯片烧录设置"};
inline constexpr TextPair kMtpCaption{"MTP chip burn settings", "MTP 芯片烧录设置"};
// OtpTabCaptions returns these in this order. The order matches the sheet's pages: advanced, burn,
// chip, restriction.
inline constexpr TextPair kTabs[] = {{"Advanced Setting", "高级设置"},
                                     {"Burn Setting", "烧录设置"},
                                     {"Chip Setting", "芯片设置"},
                                     {"Burn Restriction", "烧录限制"}};
// Takes two %d field numbers, which Accept passes zero-based, and the shared 16-bit address.
inline constexpr TextPair kDuplicateAddress{
    "Rolling code address %d and rolling code address %d are the same: both are 0x%04X!",
    "滚码地址%d和滚码地址%d相同，都是0x%04X！"};
inline constexpr TextPair kUidFormat{"The format of U_ID is not correct", "U_ID格式不正确"};
// The restriction page asks this through its confirm callback, with the generic tip as caption.
// Declining keeps the sheet open with no message.
inline constexpr TextPair kUnprotectedUid{
    "U_ID has been set but no password: other users can change the U_ID at will. Please confirm.",
    "U_ID已设置但未设置密码，其他用户可以修改任意的U_ID，请确认"};
// Matches the page's check: empty, or exactly 8 hex digits.
inline constexpr TextPair kFilePasswordFormat{
    "The password of the burning file takes 8 hexadecimal digits.", "烧录文件密码为8位十六进制数。"};
// 4294967295 is 0xFFFFFFFF, the upper bound the burn-limit parse uses.
inline constexpr TextPair kBurnLimitRange{"Enter an integer between 0 and 4294967295.",
                                          "请输入一个介于 0 和 4294967295 之间的整数。"};
// 255 is kMaxDownloadLimit, the largest count the one-byte field holds.
inline constexpr TextPair kDownloadRange{"Enter an integer between 0 and 255.",
                                         "请输入一个介于 0 和 255 之间的整数。"};
inline constexpr TextPair kUnknownPackage{
    "Warning! The package in the current file is not defined, use it with care!",
    "警告！当前文件中的封装没有定义，请谨慎使用！"};
// What the unknown-package warning of a sheet adds: where the package is chosen.
inline constexpr TextPair kChoosePackage{
    "The Chip Setting page is open: choose the chip's package there, or keep \"%1\".",
    "已打开“芯片设置”页：请在此选择芯片封装，或保留“%1”。"};
inline constexpr TextPair kWarning{"Warning", "警告"};
// -65535 to 65535 spans a 16-bit magnitude either way.
inline constexpr TextPair kStepRange{"Please keep the step within -65535 ~ 65535",
                                     "请确保步长在范围 -65535 ~ 65535内"};
inline constexpr TextPair kStepZero{"The step cannot be 0", "步长不能为0"};
// Takes four addresses, printed as lower-case hex.
inline constexpr TextPair kSerialPlace{
    "Failed to set the rolling code, please check the addresses 0x%04x, 0x%04x, 0x%04x, 0x%04x",
    "滚码设置失败，请检查地址0x%04x、0x%04x、0x%04x、0x%04x"};
inline constexpr TextPair kHexFormat{"Wrong format, please enter hexadecimal digits",
                                     "格式错误，请输入十六进制"};
// 0x1FFF is 8191, the largest 13-bit value; both password checks share this range.
inline constexpr TextPair kNewPasswordRange{"Please keep the new password within 0 ~ 1FFF",
                                            "请确保新密码在范围 0 ~ 1FFF内"};
inline constexpr TextPair kOldPasswordRange{"Please keep the old password within 0 ~ 1FFF",
                                            "请确保旧密码在范围 0 ~ 1FFF内"};

// Download, statistics and online operations.
inline constexpr TextPair kFirmwareVersion{"Read firmware version: %s.", "读取固件版本：%s。"};
inline constexpr TextPair kNotBound{
    "The current program file is not available available for this programmer device, please "
    "reconfigure the program file!",
    "当前烧录文件不能用于此烧录器，请重新配置烧录文件！"};
// Takes the address first, then the size.
inline constexpr TextPair kReadAt{"Failed to read, address = 0x%04X, size = 0x%04X!",
                                  "读取失败，地址 = 0x%04X，大小 = 0x%04X！"};
inline constexpr TextPair kWriteAt{"Failed to write, address = 0x%04X, size = 0x%04X!",
                                   "写入失败，地址 = 0x%04X，大小 = 0x%04X！"};
// These three checks print the data as 2, 4 and 8 hex digits, to fit a byte, a word and a 32-bit
// table entry.
inline constexpr TextPair kVerifyByte{"Failed to verify, address = 0x%04X, data = 0x%02X!",
                                      "校验失败，地址 = 0x%04X，数据 = 0x%02X！"};
inline constexpr TextPair kVerifyWord{"Failed to verify, address = 0x%04X, data = 0x%04X.",
                                      "校验失败，地址 = 0x%04X，数据 = 0x%04X。"};
// Takes the address, then the written word, then the read word.
inline constexpr TextPair kVerifyTable{
    "Failed to verify, address = 0x%04X, wdata = 0x%08X, rdata = 0x%08X.",
    "校验失败，地址 = 0x%04X，写入 = 0x%08X，读出 = 0x%08X。"};
inline constexpr TextPair kLimitExceeded{
    "The number of downloads has exceeded the maximum limit %d, please regenerate the file!",
    "The number of downloads has exceeded the maximum limit %d, please regenerate the file!"};
inline constexpr TextPair kSoftResetFail{"SendCmd(CMD_SoftReset) fail!", "SendCmd(CMD_SoftReset) fail!"};
inline constexpr TextPair kOperNumFail{"SendCmd(CMD_GET_OPER_NUM) fail!",
                                       "SendCmd(CMD_GET_OPER_NUM) fail!"};
// Takes two counts and a percentage; the doubled % prints one percent sign.
inline constexpr TextPair kStatistics{
    "Total number of program: %d, number of successful program: %d, yield: %.2f%%.",
    "烧录总数：%d，成功数：%d，良率：%.2f%%。"};
// The two download limits here are 0x2000 program words and 1008 EEPROM bytes. The chip's own size
// is the argument.
inline constexpr TextPair kTooManyWords{
    "The chip has 0x%04X program words; a download holds at most 8192 (0x2000) words.",
    "芯片程序大小为0x%04X字，下载最多支持8192（0x2000）字。"};
inline constexpr TextPair kEepromTooLarge{
    "The EEPROM of this chip has 0x%04X bytes; a download holds at most 1008 bytes.",
    "芯片EEPROM大小为0x%04X字节，下载最多支持1008字节。"};

// These texts come in start and done pairs, one pair per download step.
inline constexpr TextPair kHeadStart{"Downloading file and configuration information...",
                                     "正在下载文件和配置信息..."};
inline constexpr TextPair kHeadDone{
    "File information and configuration information are successfully downloaded.",
    "文件信息和配置信息下载成功。"};
inline constexpr TextPair kCodeStart{"Downloading client programs...", "正在下载用户程序..."};
inline constexpr TextPair kCodeDone{"Client program was successfully downloaded.",
                                    "用户程序下载成功。"};
inline constexpr TextPair kSignatureStart{"Downloading chip signature...", "正在下载芯片特征码..."};
inline constexpr TextPair kSignatureDone{"Chip signature was successfully downloaded.",
                                         "芯片特征码下载成功。"};
inline constexpr TextPair kCalibStart{"Downloading calibration information...",
                                      "正在下载校准信息..."};
inline constexpr TextPair kCalibDone{"Calibration information was successfully downloaded.",
                                     "校准信息下载成功。"};
inline constexpr TextPair kOsStart{"Downloading OS...", "正在下载OS..."};
inline constexpr TextPair kOsDone{"OS information was successfully downloaded.", "OS信息下载成功。"};
inline constexpr TextPair kRollingStart{"Downloading rolling code...", "正在下载滚码..."};
inline constexpr TextPair kRollingDone{"Rolling code was successfully downloaded.", "滚码下载成功。"};
inline constexpr TextPair kChecksumStart{"Downloading file checksum...", "正在下载文件校验和..."};
inline constexpr TextPair kChecksumDone{"File checksum was successfully downloaded.",
                                        "文件校验和下载成功。"};
inline constexpr TextPair kCifStart{"Downloading CIF file...", "正在下载CIF文件..."};
inline constexpr TextPair kCifDone{"CIF file was successfully downloaded.", "CIF文件下载成功。"};
inline constexpr TextPair kOptionStart{"Downloading OPTION...", "正在下载OPTION..."};
inline constexpr TextPair kOptionDone{"OPTION was successfully downloaded.",
                                      "OPTION was successfully downloaded."};  // 212
inline constexpr TextPair kEepromStart{"Downloading EEPROM...", "正在下载EEPROM..."};
inline constexpr TextPair kEepromDone{"EEPROM was successfully downloaded.", "EEPROM下载成功。"};

inline constexpr TextPair kStartBurning{"Data download complete and then start burning",
                                        "数据下载完成，开始烧录"};
inline constexpr TextPair kProgramFail{"SendCmd(CMD_PROGRAM) fail!", "SendCmd(CMD_PROGRAM) fail!"};
inline constexpr TextPair kBurnCompleted{"Burn completed", "烧录完成"};
inline constexpr TextPair kEmulatorFail{"Failed to connect the emulator!", "仿真器连接失败！"};
inline constexpr TextPair kTimeout{"Download timeout!", "下载超时！"};
inline constexpr TextPair kFeatureFail{"Failed to SendCmd(m_byFeature)!",
                                       "Failed to SendCmd(m_byFeature)!"};
inline constexpr TextPair kPowerOnFail{"Failed to PowerOn!", "上电失败！"};
inline constexpr TextPair kPowerOffFail{"Failed to PowerOff!", "下电失败！"};
inline constexpr TextPair kGetStatusFail{"Failed to GetStatus!", "获取状态失败！"};
inline constexpr TextPair kReadCodeFail{"Failed to read CODE!", "读CODE失败！"};
inline constexpr TextPair kReadOptionFail{"Failed to read OPTION!", "读OPTION失败！"};
// 0x1000 words is half of 0x2000, the place the option words come back from.
inline constexpr TextPair kReadTooLarge{
    "The chip has 0x%04X program words: the instrument answers a code read from word 0x1000 on "
    "with the option words at 0x2000, so only chips of up to 0x1000 words can be read.",
    "芯片程序大小为0x%04X字：编程器对0x1000字起的代码读取返回0x2000处的配置字，只能读取不超过"
    "0x1000字的芯片。"};
inline constexpr TextPair kReadEepromFail{"Failed to read EEPROM!", "EEPROM读取失败！"};
inline constexpr TextPair kChipIdFail{"SendCmd(CMD_GET_CHIPID) fail!",
                                      "SendCmd(CMD_GET_CHIPID) fail!"};
inline constexpr TextPair kVersionFail{"SendCmd(CMD_GET_VERSION) fail!",
                                       "SendCmd(CMD_GET_VERSION) fail!"};
inline constexpr TextPair kCodeChecksum{"Code checksum: 0x%06X", "代码校验和：0x%04X"};
inline constexpr TextPair kChipSignature{"Chip signature: 0x%06X", "芯片特征码：0x%04X"};
inline constexpr TextPair kFtSignature{"FT signature: 0x%06X", "FT特征码：0x%04X"};
inline constexpr TextPair kCpSignature{"CP signature: 0x%06X", "CP特征码：0x%04X"};
inline constexpr TextPair kProgramLimitLog{"Program limit: 0x%04X.", "烧录限制：0x%04X。"};
inline constexpr TextPair kFourteenBit{"14-bit chips can't load 16-bit program code!",
                                       "14-bit chips can't load 16-bit program code!"};
inline constexpr TextPair kLoadCodeTitle{"Load CODE", "加载代码"};
inline constexpr TextPair kCodeOverflow{"The program code overflows: its size is 0x%04X bytes!",
                                        "程序代码溢出, 大小为0x%04X 字节！"};
// Ends with CR LF and prints the step as a zero-padded decimal of six digits.
inline constexpr TextPair kRollingStep{"Rolling code step: %06d\r\n", "滚码步长: %06d\r\n"};
inline constexpr TextPair kRollingInitial{"Rolling code initial value: 0x%02X",
                                          "滚码初始值: 0x%02X"};
// Prints two byte arguments side by side as one four-digit address, the first argument giving the
// high two digits. The text is framed by line breaks.
inline constexpr TextPair kRollingAddress{"\r\nRolling code start address: 0x%02X%02X\r\n",
                                          "\r\n滚码初始地址: 0x%02X%02X\r\n"};
// Starts with CR LF so it begins a new line after the previous message.
inline constexpr TextPair kZc101Signature{"\r\nChip signature (256-byte EEPROM): 0x%04X",
                                          "\r\n芯片特征码(256Byte EEPROM)：0x%04X"};
inline constexpr TextPair kSerialFlagCleared{
    "The rolling code download flag is cleared; to download the rolling code, set it again",
    "滚码下载标志取消，如需下载滚码，请重新设置"};
inline constexpr TextPair kEepromFileTooLarge{"The file is larger than the EEPROM",
                                              "文件超出EEPROM大小"};

// After Err.3 on a chip that was programmed before: what the user can do.
inline constexpr TextPair kNewChipHint{
    "An OTP chip takes its code once: put a new chip in the socket (on the simulator: "
    "Simulator -> Insert a new chip, or qkprog sim new-chip)",
    "OTP 芯片只能烧录一次：请放入新芯片（仿真器：Simulator -> 放入新芯片，或 qkprog sim new-chip）"};

// Result texts of CMD_PROGRAM, codes 0x00-0x0F.
inline constexpr TextPair kProgramResult[16] = {
    {"Err.0, self-test error: no program was downloaded, or the circuit self-test failed.",
     "Err.0, 自检错误，没有下载程序，或者电路自检失败。"},
    {"Err.1, placement error: no chip is placed, or the chip is damaged.",
     "Err.1, 放置错误，没有放置芯片，或者芯片损坏。"},
    {"Err.2, blank check error: the chip is not blank", "Err.2, 查空错误，芯片不是空片"},
    {"Err.3, burn error: burning the code failed.", "Err.3, 烧录错误，code 烧录失败。"},
    {"Err.4, verify error: Verify failed.", "Err.4, 校验错误，Verify 失败。"},
    {"Err.5, calibration error: the calibration failed, or differs too much from the last one.",
     "Err.5, 校准错误，校准失败，或者和上一次校准结果差别过大。"},
    {"Err.6, configuration error: burning or verifying the option words failed.",
     "Err.6, 配置错误，配置字烧录或校验失败。"},
    {"Err.7, open/short error: a chip pin is open or shorted, or the wrong package is chosen.",
     "Err.7, 开短路错误，芯片管脚开短路，或者封装选择错误。"},
    {"Err.8, rolling code error: the rolling code overflowed.", "Err.8, 滚码错误，滚码数据溢出。"},
    {"Err.9, hardware error: loading the burn file failed.", "Err.9, 硬件错误，载入烧录文件失败。"},
    {"Err.A", "Err.A"},
    {"Err.B", "Err.B"},
    {"Err.C, CHIP_ID error: the chip model check failed.",
     "Err.C, CHIP_ID 错误，芯片型号检查失败。"},
    {"Err.D", "Err.D"},
    {"Err.E", "Err.E"},
    {"Err.F, burn limit error: the burn limit is exceeded.",
     "Err.F, 烧录限制错误，超过烧录限制次数。"},
};

}  // namespace qk::otext
