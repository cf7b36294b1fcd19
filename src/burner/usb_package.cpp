/*
 * Builds the HID reports a burner exchanges with its instrument and sends them through the shared
 * device link. Configuration, MCU and most memory slots hand their arguments straight to the link.
 * The rest build a report here, write it with WriteReport and read the answer with ReadReport.
 * Three report shapes are used: ASCII commands moved behind report id 0 by WithReportId,
 * boot-loader reports with a big-endian address, and 0xF2 block reports with a 16-bit offset.
 */
#include "burner/usb_package.h"

#include <cstdio>
#include <cstring>

namespace qk {

namespace {

// These are fixed time-outs in milliseconds: one for writing a report, one for an ordinary reply,
// and longer reply waits for Choice and for OnLine/OffLine.
constexpr uint32_t kWriteMs = 1000;
constexpr uint32_t kReplyMs = 1000;
constexpr uint32_t kChoiceMs = 10000;
constexpr uint32_t kOnlineMs = 4000;

}  // namespace

CUsbPackage::CUsbPackage(CDeviceLink& link) : link_(link) {}

CUsbPackage::~CUsbPackage() = default;

HidReport CUsbPackage::AsciiPayload(std::string_view command) {
    HidReport payload{};
    // The command is cut at the payload size, and the rest of the payload stays zero, so shorter
    // text is followed by NUL bytes.
    std::memcpy(payload.data(), command.data(), std::min(command.size(), payload.size()));
    return payload;
}

HidReport CUsbPackage::AsciiPayload(std::string_view command, uint8_t argument) {
    HidReport payload = AsciiPayload(command);
    // The argument lands right behind the text: "Choice" with 0x12 puts 0x12 at payload[6]. A
    // command that fills the whole payload gets no argument.
    if (command.size() < payload.size()) {
        payload[command.size()] = argument;
    }
    return payload;
}

HidOutReport CUsbPackage::WithReportId(const HidReport& payload) {
    HidOutReport report{};
    // Byte 0 of the outgoing report stays 0 as the report id, so payload byte n goes out as report
    // byte n+1.
    std::memcpy(report.data() + 1, payload.data(), payload.size());
    return report;
}

HidOutReport CUsbPackage::BootReport(uint8_t command, uint32_t address) {
    HidOutReport report{};
    report[1] = command;
    // The address goes out highest byte first: 0x08001234 fills bytes 2..5 with 08 00 12 34.
    for (size_t i = 0; i < 4; ++i) {
        report[kBootAddress + i] = static_cast<uint8_t>(address >> (24 - 8 * i));
    }
    return report;
}

HidOutReport CUsbPackage::BlockReport(uint8_t kind, uint16_t offset) {
    HidOutReport report{};
    report[1] = kBlockPrefix;
    report[2] = kind;
    report[3] = kBlockFill;
    // Offset 0x0120 goes out as report[4] = 0x01 and report[5] = 0x20. Bytes 6 on stay zero unless
    // the caller fills them.
    report[4] = static_cast<uint8_t>(offset >> 8);
    report[5] = static_cast<uint8_t>(offset);
    return report;
}

bool CUsbPackage::WriteReport(const HidOutReport& report, uint32_t timeoutMs) {
    return link_.HidWrite(report.data(), static_cast<uint32_t>(report.size()), timeoutMs);
}

bool CUsbPackage::ReadReport(HidReport& reply, uint32_t timeoutMs) {
    // The reply is cleared first, so whatever HidRead does not write stays zero.
    reply.fill(0);
    return link_.HidRead(reply.data(), static_cast<uint32_t>(reply.size()), timeoutMs);
}

bool CUsbPackage::CommandOk(const HidReport& payload, uint32_t replyTimeoutMs) {
    HidReport reply{};
    // Evaluation stops at the first failure: no read is tried when the write fails, and the status
    // byte is checked only after a reply arrived.
    return SendReport(payload, kWriteMs) && ReceiveReport(reply, replyTimeoutMs) &&
           reply[0] == kStatusOk;
}

std::string CUsbPackage::CommandText(std::string_view command, uint32_t replyTimeoutMs) {
    HidReport reply{};
    // A failed write skips the read, and a failed read is not checked. Either way the text is
    // whatever the reply holds, which is empty when nothing was written into it.
    if (SendReport(AsciiPayload(command), kWriteMs)) {
        ReceiveReport(reply, replyTimeoutMs);
    }
    return ReplyText(reply);
}

std::string CUsbPackage::ReplyText(const HidReport& reply) {
    const auto* begin = reinterpret_cast<const char*>(reply.data());
    // strnlen stops at the report size, so a reply with no NUL gives all its bytes as text.
    return std::string(begin, strnlen(begin, reply.size()));
}

std::string CUsbPackage::FormatUid(const HidReport& reply) {
    std::string text = "U_ID:";
    char group[4];
    // Each group holds a blank, two hex digits and the NUL. Bytes 1A 02 … give "U_ID: 1A 02 …", 41
    // characters for the twelve bytes.
    for (size_t i = 0; i < 12; ++i) {
        std::snprintf(group, sizeof group, " %02X", reply[i]);
        text += group;
    }
    return text;
}

bool CUsbPackage::Open(uint16_t vendorId, uint16_t productId, const std::string& path,
                       uint32_t timeoutMs) {
    return link_.Open(vendorId, productId, path, timeoutMs);
}

void CUsbPackage::Close() { link_.Close(); }

void CUsbPackage::GetPortInfo(uint16_t vendorId, uint16_t productId, PortPaths& paths) {
    link_.GetPortInfo(vendorId, productId, paths);
}

bool CUsbPackage::ConfigureVdd(std::span<const uint8_t> supply) {
    return link_.ConfigureVdd(supply);
}

bool CUsbPackage::ConfigureAlgorithm(std::span<const uint8_t> algorithm, uint8_t mode,
                                     std::span<const uint8_t> param1,
                                     std::span<const uint8_t> param2) {
    return link_.ConfigureAlgorithm(algorithm, mode, param1, param2);
}

bool CUsbPackage::InitMCU() { return link_.InitMCU(); }

bool CUsbPackage::UnInitMCU() { return link_.UnInitMCU(); }

bool CUsbPackage::CheckVersion(uint32_t value) { return link_.CheckVersion(value); }

bool CUsbPackage::EraseMcu(uint32_t parameter, uint8_t mode) {
    return link_.EraseMcu(parameter, mode);
}

bool CUsbPackage::EraseFlash(uint32_t word, uint8_t byte) { return link_.EraseFlash(word, byte); }

bool CUsbPackage::WriteFlash(uint32_t address, const uint8_t* source, uint32_t length,
                             uint32_t timeoutMs) {
    return link_.WriteFlash(address, source, length, timeoutMs);
}

bool CUsbPackage::WriteBlock(uint16_t offset, std::span<const uint8_t, kWriteBlockBytes> source,
                             uint32_t /*length*/, uint32_t /*timeoutMs*/) {
    // The instrument always takes 32 bytes per block; length and time-out are not used.
    HidOutReport report = BlockReport(kBlockWrite, offset);
    // The 32 data bytes follow the six header bytes and fill report bytes 6..37.
    std::memcpy(report.data() + 6, source.data(), source.size());
    HidReport reply;
    return WriteReport(report, kWriteMs) && ReadReport(reply, kReplyMs) &&
           reply[0] == kWriteBlockOk;
}

bool CUsbPackage::WriteCode(uint32_t address, const uint8_t* source, uint32_t length,
                            uint32_t timeoutMs) {
    return link_.WriteCode(address, source, length, timeoutMs);
}

bool CUsbPackage::WriteOption(uint32_t address, const uint8_t* source, uint32_t length,
                              uint32_t timeoutMs) {
    return link_.WriteOption(address, source, length, timeoutMs);
}

bool CUsbPackage::ReadFlash(uint32_t address, uint8_t* destination, uint32_t length,
                            uint32_t timeoutMs) {
    return link_.ReadFlash(address, destination, length, timeoutMs);
}

bool CUsbPackage::ReadCode(uint32_t addressLow, uint32_t addressHigh, uint8_t* destination,
                           uint32_t length, uint32_t timeoutMs) {
    return link_.ReadCode(addressLow, addressHigh, destination, length, timeoutMs);
}

bool CUsbPackage::ReadOption(uint32_t address, uint8_t* destination, uint32_t length,
                             uint32_t timeoutMs) {
    return link_.ReadOption(address, destination, length, timeoutMs);
}

bool CUsbPackage::ReadData(uint32_t /*address*/, uint8_t* /*destination*/, uint32_t /*length*/,
                           uint32_t /*timeoutMs*/) {
    // Only the OTP packs read target memory here.
    return true;
}

bool CUsbPackage::ReadBlock(uint16_t offset, HidReport& reply) {
    // The block's bytes come back in reply; only the transfer is judged here, not its content.
    return WriteReport(BlockReport(kBlockRead, offset), kWriteMs) && ReadReport(reply, kReplyMs);
}

std::string CUsbPackage::GetBootVersion() {
    HidReport reply{};
    // An empty string means the request or its reply failed; otherwise the result is the reply
    // text up to the first NUL.
    if (!WriteReport(BootReport(kBootVersion, 0), kWriteMs) || !ReadReport(reply, kReplyMs)) {
        return std::string();
    }
    return ReplyText(reply);
}

bool CUsbPackage::BootCmd0() {
    HidReport reply;
    return WriteReport(BootReport(kBootCmd0, 0), kWriteMs) && ReadReport(reply, kReplyMs);
}

bool CUsbPackage::BootCmd1() {
    HidReport reply;
    return WriteReport(BootReport(kBootCmd1, 0), kWriteMs) && ReadReport(reply, kReplyMs);
}

bool CUsbPackage::BootErase(uint32_t address) {
    HidReport reply;
    // A reply byte 0 of 0x00 marks an accepted erase, unlike the kStatusOk of the ASCII commands.
    return WriteReport(BootReport(kBootErase, address), kWriteMs) && ReadReport(reply, kReplyMs) &&
           reply[0] == 0x00;
}

bool CUsbPackage::BootWrite(uint32_t address, const uint8_t* source, uint32_t length,
                            uint32_t writeTimeoutMs) {
    // The report holds 59 data bytes behind the address; more would run past its end.
    if (length > kBootMaxData || (source == nullptr && length != 0)) {
        return false;
    }
    HidOutReport report = BootReport(kBootWrite, address);
    // Length 0 sends the address with no data bytes.
    if (length != 0) {
        std::memcpy(report.data() + kBootData, source, length);
    }
    HidReport reply;
    // The caller's time-out applies to the write only; the reply still waits kReplyMs.
    return WriteReport(report, writeTimeoutMs) && ReadReport(reply, kReplyMs) && reply[0] == 0x00;
}

bool CUsbPackage::BootRead(uint32_t address, HidReport& reply, uint32_t /*length*/,
                           uint32_t writeTimeoutMs) {
    return WriteReport(BootReport(kBootRead, address), writeTimeoutMs) &&
           ReadReport(reply, kReplyMs);
}

// No reply is read after Run.
bool CUsbPackage::BootRun() { return WriteReport(BootReport(kBootRun, 0), kWriteMs); }

bool CUsbPackage::SendReport(const HidReport& payload, uint32_t /*timeoutMs*/) {
    // The given time-out is ignored, and the write uses kWriteMs.
    return WriteReport(WithReportId(payload), kWriteMs);
}

bool CUsbPackage::ReceiveReport(HidReport& buffer, uint32_t timeoutMs) {
    return ReadReport(buffer, timeoutMs);
}

bool CUsbPackage::OtherCmd(uint8_t command, const HidReport& buffer) {
    return link_.OtherCmd(command, buffer);
}

bool CUsbPackage::Choice(uint8_t familyCode) {
    // The family code rides as the argument byte behind "Choice", and its reply may take up to
    // kChoiceMs.
    return CommandOk(AsciiPayload("Choice", familyCode), kChoiceMs);
}

bool CUsbPackage::OnLine() { return CommandOk(AsciiPayload("OnLine"), kOnlineMs); }

bool CUsbPackage::OffLine() { return CommandOk(AsciiPayload("OffLine"), kOnlineMs); }

bool CUsbPackage::GetUidBytes(std::string& text, HidReport& reply) {
    reply.fill(0);
    const bool ok = SendReport(AsciiPayload("GetUid"), kWriteMs) && ReceiveReport(reply, kReplyMs);
    // The text is formatted even when the exchange fails, from the cleared reply, so only the
    // returned flag tells whether a UID was read.
    text = FormatUid(reply);
    return ok;
}

bool CUsbPackage::GetUid(std::string& text) {
    HidReport reply;
    return GetUidBytes(text, reply);
}

std::string CUsbPackage::GetVersion() { return CommandText("GetVersion", kReplyMs); }

bool CUsbPackage::FinishProgram(uint8_t /*value*/) {
    // Only the ARM pack ends an automatic program with a report of its own.
    return false;
}

std::string CUsbPackage::GetIapVersion() { return CommandText("GetIapVersion", kReplyMs); }

}  // namespace qk
