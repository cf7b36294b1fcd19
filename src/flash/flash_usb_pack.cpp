/*
 * Builds the fixed-size HID output reports of the FLASH instrument commands and exchanges them
 * over the device link inherited from CUsbPackage. Each command starts from Request, which zeroes
 * a report and puts the command code in byte 1; the parameters follow in the bytes after it. Most
 * commands pass the report to Exchange, which writes it once and then retries the read of a reply
 * through RetryWithin. StatusExchange and ResultExchange read a one- or two-byte reply whose first
 * byte must equal kStatusOk, and the attempt count given with each command bounds how long a slow
 * operation is polled. Storage and EEPROM transfers are cut into pieces of at most fcmd::kChunk
 * bytes, one request per piece.
 */
#include "flash/flash_usb_pack.h"

#include <algorithm>
#include <cstring>

#include "burner/wait_bound.h"

namespace qk {
namespace {

// Timeouts in milliseconds; kLongMs is used where a chunk transfer carries a full kChunk piece
// (see ChunkedWrite and ChunkedRead).
constexpr uint32_t kWriteMs = 1000;
constexpr uint32_t kLongMs = 2000;

void PutLe16(HidOutReport& r, size_t at, uint16_t v) { WriteLe16(&r[at], v); }

// Area layout: map from byte 2, address word at 10, data word at 12, sector size at 16, then
// sector count, timeOrBlank and area at 18-20; bytes 14-15 stay zero from Request.
void FillArea(HidOutReport& r, const AreaRequest& a) {
    std::copy(a.map.begin(), a.map.end(), r.begin() + 2);
    PutLe16(r, 10, a.addressWord);
    PutLe16(r, 12, a.dataWord);
    PutLe16(r, 16, a.sectorSize);
    r[18] = a.sectorCount;
    r[19] = a.timeOrBlank;
    r[20] = a.area;
}

// Program/verify layout: the 8 map bytes at 2-9, the three program-info bytes starting at
// kPvDboFlag at 10-12, and the area at 13.
void FillProgramArea(HidOutReport& r, std::span<const uint8_t, 8> map, const CProgramInfo& info,
                     uint8_t area) {
    std::copy(map.begin(), map.end(), r.begin() + 2);
    for (size_t i = 0; i < 3; ++i) r[10 + i] = info.U8(pinfo::kPvDboFlag + i);
    r[13] = area;
}

}  // namespace

CFlashUsbPack::CFlashUsbPack(CDeviceLink& link) : CUsbPackage(link) {}

HidOutReport CFlashUsbPack::Request(uint8_t command) {
    HidOutReport r{};
    r[1] = command;
    return r;
}

// Returns false without reading when the write fails; otherwise RetryWithin repeats the read up to
// attempts times, using the link's wait settings, and its outcome is returned.
bool CFlashUsbPack::Exchange(const HidOutReport& request, uint32_t writeTimeoutMs, uint8_t* reply,
                             uint32_t replyLength, int attempts, uint32_t readTimeoutMs) {
    if (!link_.HidWrite(request.data(), kHidOutSize, writeTimeoutMs)) return false;
    return RetryWithin(link_.Waits(), attempts,
                       [&] { return link_.HidRead(reply, replyLength, readTimeoutMs); });
}

// True only when the exchange succeeds and its single reply byte equals kStatusOk; && skips the
// comparison when the exchange fails.
bool CFlashUsbPack::StatusExchange(const HidOutReport& request, int attempts,
                                   uint32_t writeTimeoutMs) {
    uint8_t status = 0;
    return Exchange(request, writeTimeoutMs, &status, 1, attempts) && status == kStatusOk;
}

// Reply byte 0 is the status and byte 1 the result. result is written whenever the exchange
// succeeds, even when the status is not kStatusOk and false is returned; a failed exchange leaves
// result untouched.
bool CFlashUsbPack::ResultExchange(const HidOutReport& request, int attempts, uint8_t& result) {
    uint8_t reply[2] = {};
    if (!Exchange(request, kWriteMs, reply, 2, attempts)) return false;
    result = reply[1];
    return reply[0] == kStatusOk;
}

// Each request carries the address low byte first (three bytes when wideAddress is set, else two),
// then the piece length, then the piece data. Example with wideAddress and a length of kChunk + 3:
// the first request goes to address with kChunk bytes and a kLongMs write timeout, the second to
// address + kChunk with 3 bytes and kWriteMs. Only the low 24 or 16 address bits are sent. A zero
// length sends nothing and returns true, and a failing piece stops the loop after the earlier
// pieces have been written.
bool CFlashUsbPack::ChunkedWrite(uint8_t command, bool wideAddress, uint32_t address,
                                 const uint8_t* data, uint32_t length) {
    for (uint32_t done = 0; done < length;) {
        const uint32_t piece = std::min(fcmd::kChunk, length - done);
        HidOutReport r = Request(command);
        const uint32_t at = address + done;
        size_t p = 2;
        r[p++] = static_cast<uint8_t>(at);
        r[p++] = static_cast<uint8_t>(at >> 8);
        if (wideAddress) r[p++] = static_cast<uint8_t>(at >> 16);
        r[p++] = static_cast<uint8_t>(piece);
        std::memcpy(&r[p], data + done, piece);
        if (!StatusExchange(r, 4, piece == fcmd::kChunk ? kLongMs : kWriteMs)) return false;
        done += piece;
    }
    return true;
}

// Uses the same header as ChunkedWrite, without data; each reply lands directly in data + done
// after a single read. Wide (storage) reads send with kWriteMs and read with kLongMs for every
// piece. Narrow (EEPROM) reads use kLongMs for both steps on a full piece and kWriteMs on a
// shorter last piece. On failure, the bytes of the earlier pieces are already in data.
bool CFlashUsbPack::ChunkedRead(uint8_t command, bool wideAddress, uint32_t address, uint8_t* data,
                                uint32_t length) {
    for (uint32_t done = 0; done < length;) {
        const uint32_t piece = std::min(fcmd::kChunk, length - done);
        HidOutReport r = Request(command);
        const uint32_t at = address + done;
        size_t p = 2;
        r[p++] = static_cast<uint8_t>(at);
        r[p++] = static_cast<uint8_t>(at >> 8);
        if (wideAddress) r[p++] = static_cast<uint8_t>(at >> 16);
        // No post-increment here, because nothing follows the length byte in a read request.
        r[p] = static_cast<uint8_t>(piece);
        const uint32_t timeout = piece == fcmd::kChunk ? kLongMs : kWriteMs;
        if (!Exchange(r, wideAddress ? kWriteMs : timeout, data + done, piece, 1,
                      wideAddress ? kLongMs : timeout)) {
            return false;
        }
        done += piece;
    }
    return true;
}

bool CFlashUsbPack::StorageWrite(uint32_t address, const uint8_t* data, uint32_t length) {
    return ChunkedWrite(fcmd::kStorageWrite, true, address, data, length);
}
bool CFlashUsbPack::StorageRead(uint32_t address, uint8_t* data, uint32_t length) {
    return ChunkedRead(fcmd::kStorageRead, true, address, data, length);
}
bool CFlashUsbPack::EepromWrite(uint16_t address, const uint8_t* data, uint32_t length) {
    return ChunkedWrite(fcmd::kEepromWrite, false, address, data, length);
}
bool CFlashUsbPack::EepromRead(uint16_t address, uint8_t* data, uint32_t length) {
    return ChunkedRead(fcmd::kEepromRead, false, address, data, length);
}

// The reply is read up to four times and then discarded, so the caller learns nothing of the
// outcome.
void CFlashUsbPack::FinishDownloadWr() {
    HidOutReport r = Request(fcmd::kFinishDownloadWr);
    r[2] = 0x42;
    uint8_t reply = 0;
    Exchange(r, kWriteMs, &reply, 1, 4);
}

// Only writes the request: no reply is read, and a failed write goes unreported.
void CFlashUsbPack::FinishDownloadEmul() {
    const HidOutReport r = Request(fcmd::kFinishDownloadEmul);
    link_.HidWrite(r.data(), kHidOutSize, kWriteMs);
}

bool CFlashUsbPack::LeaveOnlineWr() { return StatusExchange(Request(fcmd::kLeaveOnlineWr), 4); }
bool CFlashUsbPack::SetOnlineMode() { return StatusExchange(Request(fcmd::kSetOnlineMode), 4); }

// Bytes 2-3 take the tck and POR-time bytes, 4-5 the DACK maximum count and 6-7 the constant 1.
// The result byte is discarded, and success depends only on the status byte.
bool CFlashUsbPack::SetParameterForOnLine(const CProgramInfo& info) {
    HidOutReport r = Request(fcmd::kSetParameterForOnLine);
    r[2] = info.U8(pinfo::kTck);
    r[3] = info.U8(pinfo::kPorTime);
    PutLe16(r, 4, info.U16(pinfo::kDackMaxCount));
    PutLe16(r, 6, 1);
    uint8_t result = 0;
    return ResultExchange(r, 4, result);
}

// Returns true whenever a three-byte reply arrives, whatever it says, so the caller must judge
// status (reply byte 0) and detail (byte 2); byte 1 is ignored. Request layout: chip id at 2-5,
// chip password at 6-13, power select at 14 and power-down time at 15.
bool CFlashUsbPack::ConnectChipWr(const CProgramInfo& info, uint8_t& status, uint8_t& detail) {
    HidOutReport r = Request(fcmd::kConnectChipWr);
    std::memcpy(&r[2], &info.bytes[pinfo::kJtagChipId], 4);
    std::memcpy(&r[6], &info.bytes[pinfo::kChipPassword], 8);
    r[14] = info.U8(pinfo::kPowerSelect);
    r[15] = info.U8(pinfo::kPowerDownTime);
    uint8_t reply[3] = {};
    if (!Exchange(r, kWriteMs, reply, 3, 5)) return false;
    status = reply[0];
    detail = reply[2];
    return true;
}

// The area commands allow 100 reply reads, against 4 to 20 for most short commands.
bool CFlashUsbPack::EraseArea(const AreaRequest& request, uint8_t& result) {
    HidOutReport r = Request(fcmd::kEraseArea);
    FillArea(r, request);
    return ResultExchange(r, 100, result);
}

bool CFlashUsbPack::BlankCheckArea(const AreaRequest& request, uint8_t& result) {
    HidOutReport r = Request(fcmd::kBlankCheckArea);
    FillArea(r, request);
    return ResultExchange(r, 100, result);
}

bool CFlashUsbPack::ProgramArea(std::span<const uint8_t, 8> map, const CProgramInfo& info,
                                uint8_t area, uint8_t& result) {
    HidOutReport r = Request(fcmd::kProgramArea);
    FillProgramArea(r, map, info, area);
    return ResultExchange(r, 100, result);
}

bool CFlashUsbPack::VerifyArea(std::span<const uint8_t, 8> map, const CProgramInfo& info,
                               uint8_t area, uint8_t& result) {
    HidOutReport r = Request(fcmd::kVerifyArea);
    FillProgramArea(r, map, info, area);
    return ResultExchange(r, 100, result);
}

// Layout: selector at 2, serial bytes at 3-10 and the serial step at 11-12, id bytes at 13-20 and
// the id step at 21-22.
bool CFlashUsbPack::ProgramSnId(uint8_t selector, std::span<const uint8_t, 8> sn, uint16_t snStep,
                                std::span<const uint8_t, 8> id, uint16_t idStep, uint8_t& result) {
    HidOutReport r = Request(fcmd::kProgramSnId);
    r[2] = selector;
    std::copy(sn.begin(), sn.end(), r.begin() + 3);
    PutLe16(r, 11, snStep);
    std::copy(id.begin(), id.end(), r.begin() + 13);
    PutLe16(r, 21, idStep);
    return ResultExchange(r, 100, result);
}

bool CFlashUsbPack::EndOperationWr() { return StatusExchange(Request(fcmd::kEndOperationWr), 100); }

bool CFlashUsbPack::SetCommTypeEmul(uint8_t commType) {
    HidOutReport r = Request(fcmd::kSetCommTypeEmul);
    r[2] = commType;
    return StatusExchange(r, 20);
}

// Allows up to 20 reply reads and discards the outcome.
void CFlashUsbPack::RunAfterProgramEmul() {
    uint8_t reply = 0;
    Exchange(Request(fcmd::kRunAfterProgramEmul), kWriteMs, &reply, 1, 20);
}

bool CFlashUsbPack::TargetControl(uint8_t control) {
    HidOutReport r = Request(fcmd::kTargetControl);
    r[2] = control;
    return StatusExchange(r, 20);
}

// Three words at bytes 2, 4 and 6, then the four control bytes at 8-11.
bool CFlashUsbPack::PowerCheck(uint16_t tckWord, uint16_t porTime, uint16_t dackMaxCount,
                               const std::array<uint8_t, 4>& control) {
    HidOutReport r = Request(fcmd::kPowerCheck);
    PutLe16(r, 2, tckWord);
    PutLe16(r, 4, porTime);
    PutLe16(r, 6, dackMaxCount);
    std::copy(control.begin(), control.end(), r.begin() + 8);
    return StatusExchange(r, 20);
}

// Writes one byte: the address at 2-3, the count 1 at 4 and the value at 5.
bool CFlashUsbPack::MemoryWriteData(uint16_t address, uint8_t value) {
    HidOutReport r = Request(fcmd::kMemoryWriteData);
    PutLe16(r, 2, address);
    r[4] = 1;
    r[5] = value;
    return StatusExchange(r, 10);
}

// Sends a fixed address and a length of 8 but reads only the status byte, so no data comes back
// through this call.
bool CFlashUsbPack::ReadChipInfoEmul() {
    HidOutReport r = Request(fcmd::kReadChipInfoEmul);
    PutLe16(r, 2, 0xFFD0);
    r[4] = 8;
    return StatusExchange(r, 4);
}

// A length above kIndirectReadMax is refused before anything is sent. Each register value is
// followed by its register number. The reply goes into a 33-byte buffer: byte 0 must be kStatusOk,
// and the next length bytes are copied to data. Up to 10000 reply reads are allowed.
bool CFlashUsbPack::IndirectRead(uint8_t reg94, uint8_t reg95, uint16_t address, uint8_t* data,
                                 uint8_t length) {
    if (length > fcmd::kIndirectReadMax) return false;
    HidOutReport r = Request(fcmd::kIndirectRead);
    r[2] = reg94;
    r[3] = 0x94;
    r[4] = reg95;
    r[5] = 0x95;
    PutLe16(r, 6, address);
    r[8] = length;
    uint8_t reply[33] = {};
    if (!Exchange(r, kWriteMs, reply, 33, 10000) || reply[0] != kStatusOk) return false;
    std::memcpy(data, reply + 1, length);
    return true;
}

// Same header as IndirectRead, with the data from byte 9; a length above kIndirectWriteMax is
// refused before anything is sent.
bool CFlashUsbPack::IndirectWrite(uint8_t reg94, uint8_t reg95, uint16_t address,
                                  const uint8_t* data, uint8_t length) {
    if (length > fcmd::kIndirectWriteMax) return false;
    HidOutReport r = Request(fcmd::kIndirectWrite);
    r[2] = reg94;
    r[3] = 0x94;
    r[4] = reg95;
    r[5] = 0x95;
    PutLe16(r, 6, address);
    r[8] = length;
    std::memcpy(&r[9], data, length);
    return StatusExchange(r, 10000);
}

// Same register header as IndirectRead; bytes 8-9 carry a fixed pair, and only the status byte is
// read.
bool CFlashUsbPack::FlashOpEmul(uint8_t reg94, uint8_t reg95, uint16_t address) {
    HidOutReport r = Request(fcmd::kFlashOpEmul);
    r[2] = reg94;
    r[3] = 0x94;
    r[4] = reg95;
    r[5] = 0x95;
    PutLe16(r, 6, address);
    r[8] = 0x01;
    r[9] = 0x88;
    return StatusExchange(r, 10);
}

bool CFlashUsbPack::FlashReadModeSet(uint16_t address, uint8_t mode, uint8_t& value) {
    HidOutReport r = Request(fcmd::kFlashReadModeSet);
    PutLe16(r, 2, address);
    r[4] = mode;
    return ResultExchange(r, 100, value);
}

// Reads a whole kHidInSize reply: status at byte 0, value at 1, data from 2. At most 32 bytes are
// copied whatever length asks for, so data needs room for only min(length, 32) bytes.
bool CFlashUsbPack::ReadBlock32(uint8_t length, uint8_t* data, uint8_t& value) {
    HidOutReport r = Request(fcmd::kReadBlock32);
    r[2] = length;
    HidReport reply{};
    if (!Exchange(r, kWriteMs, reply.data(), kHidInSize, 100) || reply[0] != kStatusOk) {
        return false;
    }
    value = reply[1];
    std::memcpy(data, &reply[2], std::min<size_t>(length, 32));
    return true;
}

// Byte 2 holds the length 32 and the block fills bytes 3-34; the result byte becomes value.
bool CFlashUsbPack::WriteBlock32(std::span<const uint8_t, 32> data, uint8_t& value) {
    HidOutReport r = Request(fcmd::kWriteBlock32);
    r[2] = 0x20;
    std::copy(data.begin(), data.end(), r.begin() + 3);
    return ResultExchange(r, 100, value);
}

// Laid out like IndirectWrite with 32 data bytes, but the register values at bytes 2 and 4 stay
// zero; only the register numbers are set.
bool CFlashUsbPack::ProgramPageEmul(uint16_t address, std::span<const uint8_t, 32> data) {
    HidOutReport r = Request(fcmd::kProgramPageEmul);
    r[3] = 0x94;
    r[5] = 0x95;
    PutLe16(r, 6, address);
    r[8] = 32;
    std::copy(data.begin(), data.end(), r.begin() + 9);
    return StatusExchange(r, 10000);
}

// Maps power selections 0-13 to the byte ConnectChipEmul sends. For example, 4 gives kTable[4],
// which is 0xC1, and any selection of 14 or more gives 0.
uint8_t CFlashUsbPack::SupplyByte(uint8_t powerSelect) {
    static constexpr uint8_t kTable[14] = {0x00, 0x01, 0x02, 0x00, 0xC1, 0xC2, 0xC0,
                                           0xC1, 0xC2, 0x81, 0x82, 0x80, 0x81, 0x82};
    return powerSelect < 14 ? kTable[powerSelect] : 0x00;
}

// Same layout as ConnectChipWr, with four differences: the supply goes through SupplyByte, the
// power-down time is sent as 0 when powerSelect() is 3, up to 500 reply reads are allowed, and
// only a kStatusOk status counts as success.
bool CFlashUsbPack::ConnectChipEmul(const CProgramInfo& info) {
    HidOutReport r = Request(fcmd::kConnectChipEmul);
    std::memcpy(&r[2], &info.bytes[pinfo::kJtagChipId], 4);
    std::memcpy(&r[6], &info.bytes[pinfo::kChipPassword], 8);
    r[14] = SupplyByte(info.powerSelect());
    r[15] = info.powerSelect() == 3 ? 0 : info.U8(pinfo::kPowerDownTime);
    return StatusExchange(r, 500);
}

// The count byte at 2 is followed by three bytes per instruction, in the order operand2, operand1,
// opcode. If an instruction would run past the report end, false is returned before anything is
// sent. Exactly two instructions take the result path (100 reads, with the result stored in value
// when value is not null); any other count reads only a status byte with 20 attempts and leaves
// value untouched.
bool CFlashUsbPack::RunInstruct(std::span<const Instruction> instructions, uint8_t* value) {
    HidOutReport r = Request(fcmd::kRunInstruct);
    r[2] = static_cast<uint8_t>(instructions.size());
    size_t p = 3;
    for (const Instruction& in : instructions) {
        if (p + 3 > r.size()) return false;
        r[p++] = in.operand2;
        r[p++] = in.operand1;
        r[p++] = in.opcode;
    }
    if (instructions.size() != 2) return StatusExchange(r, 20);
    uint8_t result = 0;
    if (!ResultExchange(r, 100, result)) return false;
    if (value != nullptr) *value = result;
    return true;
}

// Builds the first instruction from the two bytes of the kIndSfrAddr1 word, and the second from
// the high byte of the kIndSfrData1 word and value; the low byte of data1 is not used. Because
// there are exactly two instructions, RunInstruct always takes its result path here.
bool CFlashUsbPack::RunInstructPair(const CProgramInfo& info, uint8_t value, uint8_t* result) {
    const uint16_t addr1 = info.U16(pinfo::kIndSfrAddr1);
    const uint16_t data1 = info.U16(pinfo::kIndSfrData1);
    const Instruction pair[2] = {
        {0x75, static_cast<uint8_t>(addr1 >> 8), static_cast<uint8_t>(addr1)},
        {0x75, static_cast<uint8_t>(data1 >> 8), value},
    };
    return RunInstruct(pair, result);
}

}  // namespace qk
