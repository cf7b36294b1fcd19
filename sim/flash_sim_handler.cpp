/*
 * Simulates a flash microcontroller behind a programming instrument. Each HID output report is
 * first checked by Accepts and refused with a status reply if malformed; otherwise it goes in turn
 * to Storage (project storage and EEPROM), HighLevel (WR chip steps that work from the downloaded
 * project) and LowLevel (EMUL register, pointer and instruction access). A command none of them
 * knows makes HandleReport return false so another handler can take it. Chip contents live in
 * chip_, while connected_, onlineMode_, openStep_, registers_ and the pointer fields carry the
 * session across reports. A WR session needs 0x21 before 0x24 connects, and only then the steps
 * 0x25-0x28/0x2D; an EMUL session starts with 0x90.
 */
#include "sim/flash_sim_handler.h"

#include <algorithm>
#include <cstring>

#include "formats/crc16.h"
#include "sim/state_codec.h"

namespace qk {
namespace {

// Status byte placed in byte 0 of a reply: kOk for success, kRefused for a rejected or failed
// command.
constexpr uint8_t kOk = 0x03;
constexpr uint8_t kRefused = 0x05;

// Where the download leaves the project in the instrument's storage, and the fields of the
// stored parameter block the instrument works from.
constexpr uint32_t kStoredInfo = 0x18000;
constexpr uint32_t kStoredData = 0x1A000;
constexpr uint32_t kStoredOption = 0x1E000;
constexpr uint32_t kStoredCode = 0x20000;
// The kInfo values are byte offsets into the parameter block at kStoredInfo, not storage
// addresses.
constexpr uint32_t kInfoRomSize = 0x040;
constexpr uint32_t kInfoSerialFlags = 0x03B;
constexpr uint32_t kInfoSnAddress = 0x198;
constexpr uint32_t kInfoIdAddress = 0x19A;
constexpr uint32_t kInfoSnSize = 0x19C;
constexpr uint32_t kInfoIdSize = 0x19D;
constexpr uint32_t kInfoPvSectorMap = 0x0B0;
constexpr uint32_t kInfoPvDboFlag = 0x0C3;
constexpr uint32_t kInfoSnStep = 0x194;
constexpr uint32_t kInfoIdStep = 0x196;
constexpr uint32_t kInfoChecksum = 0x1B2;

// Values of controller register 0x95 that select the option or data window; AreaOf maps any other
// value to the code area.
constexpr uint8_t kOptionWindow = 0xA5;
constexpr uint8_t kDataWindow = 0x5A;
// In erase mode (registers 0x94/0x95 set to 0x0D/0xD2), a one-byte 0x87 write of this value erases
// the page instead of programming it.
constexpr uint8_t kEraseCommand = 0x88;
// Version 1 held the whole code area; version 2 leaves out its erased (zero) pages.
constexpr uint8_t kStateVersion = 2;

// Little-endian 16-bit read: bytes {0x34, 0x12} give 0x1234.
uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
// Little-endian 32-bit read; the top byte is shifted as uint32_t so that it cannot reach the sign
// bit of int.
uint32_t Le32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0] | (p[1] << 8) | (p[2] << 16)) |
           (static_cast<uint32_t>(p[3]) << 24);
}

// Queues a zero-filled report whose first bytes are head, so {kRefused, 0} sends 0x05 followed by
// zeros.
void Reply(std::deque<HidReport>& replies, std::initializer_list<uint8_t> head) {
    HidReport r{};
    std::copy(head.begin(), head.end(), r.begin());
    replies.push_back(r);
}

// Widening to 64 bits keeps address + length from wrapping: 0xFFFFFFF0 + 0x20 would wrap to 0x10
// in 32 bits and pass the check.
bool InStorage(CSimInstrument& instrument, uint32_t address, uint32_t length) {
    return address + static_cast<uint64_t>(length) <= instrument.Storage().size();
}

}  // namespace

// Maps the value of register 0x95 to the memory window that reads and writes go to.
CSimFlashHandler::Area CSimFlashHandler::AreaOf(uint8_t reg95) {
    if (reg95 == kOptionWindow) return Area::Option;
    if (reg95 == kDataWindow) return Area::Data;
    return Area::Code;
}

// Reads one byte of the simulated chip; an address outside an area reads as 0 instead of failing.
// The option window also shows chipId from offset 0x100, and the whole code area reads as 0 while
// readProtected is set.
uint8_t CSimFlashHandler::Peek(Area area, uint32_t address) const {
    switch (area) {
        case Area::Option:
            if (address < chip_.option.size()) return chip_.option[address];
            if (address >= 0x100 && address < 0x100 + chip_.chipId.size()) {
                return chip_.chipId[address - 0x100];
            }
            return 0;
        case Area::Data:
            return address < chip_.data.size() ? chip_.data[address] : 0;
        case Area::Code:
            if (chip_.readProtected) return 0;
            return address < chip_.code.size() ? chip_.code[address] : 0;
    }
    return 0;
}

// Raw write with no erase semantics. Out-of-range addresses are dropped, and chipId cannot be
// written here even though Peek shows it in the option window.
void CSimFlashHandler::Poke(Area area, uint32_t address, uint8_t value) {
    switch (area) {
        case Area::Option:
            if (address < chip_.option.size()) chip_.option[address] = value;
            break;
        case Area::Data:
            if (address < chip_.data.size()) chip_.data[address] = value;
            break;
        case Area::Code:
            if (address < chip_.code.size()) chip_.code[address] = value;
            break;
    }
}

// Erased flash is 0 here, so programming a code byte can only set bits: writing 0x0F over 0xF0
// leaves 0xFF. Option and data bytes are overwritten as given.
void CSimFlashHandler::Program(Area area, uint32_t address, uint8_t value) {
    if (area == Area::Code && address < chip_.code.size()) {
        value = static_cast<uint8_t>(value | chip_.code[address]);
    }
    Poke(area, address, value);
}

// Rounds the address down to its page start and clears the whole page to the erased value 0; Poke
// drops any part beyond the area.
void CSimFlashHandler::ErasePage(Area area, uint32_t address) {
    const uint32_t start = address / kSimFlashPage * kSimFlashPage;
    for (uint32_t i = 0; i < kSimFlashPage; ++i) Poke(area, start + i, 0);
}

// With no password set every attempt matches; otherwise the first 8 bytes must equal the stored
// password.
bool CSimFlashHandler::PasswordMatches(const uint8_t* bytes) const {
    return !chip_.passwordSet || std::memcmp(bytes, chip_.password.data(), 8) == 0;
}

// Starts a fresh session: no step open, registers cleared and the pointer reset, so nothing from
// an earlier connection carries over.
void CSimFlashHandler::Connect() {
    connected_ = true;
    openStep_ = 0;
    registers_.fill(0);
    pointer_ = 0;
    pointerMode_ = 0;
}

// Malformed reports are answered here and count as handled. The short-circuit order means Storage
// sees a command first, then HighLevel, then LowLevel; false only when none of them knows the
// command.
bool CSimFlashHandler::HandleReport(CSimInstrument& instrument, const HidOutReport& request,
                                    std::deque<HidReport>& replies) {
    if (!Accepts(instrument, request)) {
        Refuse(request[1], replies);
        return true;
    }
    return Storage(instrument, request, replies) || HighLevel(instrument, request, replies) ||
           LowLevel(request, replies);
}

// Every answer carries its status in byte 0 except the storage and EEPROM reads, which are data
// alone; the indirect and pointer reads and the ISP-enable instruction carry data after it.
void CSimFlashHandler::FaultAnswer(const HidOutReport& request, SimAnswerFault fault,
                                   std::deque<HidReport>& replies) {
    // The form defaults to a refusal status in byte 0. Apply edits replies.front(), so at least
    // one reply must already be queued.
    SimReplyForm form{0, kRefused, std::nullopt};
    switch (request[1]) {
        case 0x13:
        case 0x15:
            form = kSimDataReply;
            break;
        case 0x86:
            // The indirect read (0x86) puts data from byte 1, the pointer read (0x8A) from byte 2,
            // and the two-instruction 0x98 puts the ISP flag in byte 1.
            form.data = 1;
            break;
        case 0x8A:
            form.data = 2;
            break;
        case 0x98:
            if (request[2] == 2) form.data = 1;
            break;
        default:
            break;
    }
    form.Apply(replies.front(), fault);
}

// 0x24 gets a three-byte refusal because its normal reply also has a third byte.
void CSimFlashHandler::Refuse(uint8_t command, std::deque<HidReport>& replies) {
    switch (command) {
        case 0x13:
        case 0x15:
        case 0x35:
            // Data replies carry no status: a bad read request gets no answer at all.
            return;
        case 0x24:
            Reply(replies, {kRefused, 0, 0});
            return;
        default:
            Reply(replies, {kRefused, 0});
            return;
    }
}

// Every byte a command does not name must be 0; named fields hold what the instrument and the
// chip take. Unknown command codes are left to the other handlers (false means refuse).
bool CSimFlashHandler::Accepts(CSimInstrument& instrument, const HidOutReport& r) const {
    const SimFlashModel& model = chip_.model;
    const bool wr = instrument.Kind() == InstrumentKind::WR;
    // True when every byte from index first to the end is zero; a first past the report size
    // counts as not zero, so a length that overruns the report is refused.
    auto zeroFrom = [&](size_t first) {
        return first <= r.size() &&
               std::all_of(r.begin() + static_cast<long>(std::min(first, r.size())), r.end(),
                           [](uint8_t b) { return b == 0; });
    };
    auto timings = [&](size_t at) {
        // tck, power-on reset time and the acknowledge count: no faster clock and no shorter
        // reset than the chip takes, at least one acknowledge.
        return Le16(&r[at]) >= model.minTck && Le16(&r[at]) <= 0xFF &&
               Le16(&r[at + 2]) >= model.minPorTime && Le16(&r[at + 4]) != 0;
    };
    // An all-zero four-byte identity stands for "any chip"; any other value must equal the model's
    // JTAG id.
    auto identity = [&](size_t at) {
        const bool named = std::any_of(&r[at], &r[at + 4], [](uint8_t b) { return b != 0; });
        return !named || std::equal(model.jtagId.begin(), model.jtagId.end(), &r[at]);
    };
    // The indirect commands name register 0x94 at byte 3 and 0x95 at byte 5, with the values for
    // them at bytes 2 and 4.
    auto registerPair = [&] { return r[3] == 0x94 && r[5] == 0x95; };
    switch (r[1]) {
        case 0x01:
            // 0x12 is a storage write: the 24-bit address is at bytes 2-4, the length at 5 and the
            // data from 6, so a 4-byte write must be zero from byte 10; a read (0x13) must be zero
            // after its length.
            return r[2] == 0x42 && zeroFrom(3);
        case 0x12:
        case 0x13: {
            const uint8_t length = r[5];
            if (length == 0 || length > 32) return false;
            return zeroFrom(r[1] == 0x12 ? 6u + length : 6u);
        }
        case 0x14:
        case 0x15: {
            // EEPROM commands use a 16-bit address, so their length sits one byte earlier than for
            // the storage commands.
            const uint8_t length = r[4];
            if (length == 0 || length > 32) return false;
            return zeroFrom(r[1] == 0x14 ? 5u + length : 5u);
        }
        case 0x20:
        case 0x21:
        case 0x2F:
        case 0x35:
        case 0x5A:
            return zeroFrom(2);
        case 0x22:
            // The timing setup needs online mode and is accepted only from a WR; tck and reset
            // time are single bytes here, unlike the 16-bit fields of 0x71.
            return wr && onlineMode_ && r[2] >= model.minTck && r[3] >= model.minPorTime &&
                   Le16(&r[4]) != 0 && r[6] == 1 && r[7] == 0 && zeroFrom(8);
        case 0x24:
            // The identity is at bytes 2-5, the password at 6-13 (what PasswordMatches reads), and
            // byte 14 must lie in 1-13.
            return wr && onlineMode_ && identity(2) && r[14] >= 1 && r[14] <= 13 && r[15] != 0 &&
                   zeroFrom(16);
        case 0x25:
        case 0x26: {
            // A step may repeat the one already open, but a different step is refused until 0x2F
            // sets openStep_ back to 0.
            if (!wr || !connected_ || (openStep_ != 0 && openStep_ != r[1])) return false;
            const uint16_t sectorSize = Le16(&r[16]);
            const uint8_t count = r[18];
            // Bytes 3-9 of the sector map must be zero for the data and option areas; only byte 2
            // is used there.
            const bool mapTailZero = std::all_of(&r[3], &r[10], [](uint8_t b) { return b == 0; });
            bool geometry = false;
            switch (r[20]) {
                case 0x0C:
                    geometry =
                        sectorSize == model.codeSectorSize && count == model.codeSectorsPerBlock;
                    break;
                case 0x0D:
                    geometry = sectorSize != 0 && sectorSize <= kSimFlashDataSize && count != 0 &&
                               sectorSize * count <= kSimFlashDataSize && r[2] != 0 && mapTailZero;
                    break;
                case 0x20:
                    geometry = sectorSize == model.optionSectorSize && count != 0 &&
                               count <= model.optionSectors && r[2] != 0 &&
                               r[2] < (1u << model.optionSectors) && mapTailZero;
                    break;
                default:
                    return false;
            }
            // Byte 19 carries the blank value for 0x26 and is not checked here.
            return geometry && r[14] == 0 && r[15] == 0 && zeroFrom(21);
        }
        case 0x27:
        case 0x28:
            if (!wr || !connected_ || (openStep_ != 0 && openStep_ != r[1])) return false;
            // Byte 13 selects the area: 1 for code, 2 for data, 8 for option bytes, the same cases
            // ProgramOrVerify handles.
            if (r[13] != 1 && r[13] != 2 && r[13] != 8) return false;
            return MatchesStoredProject(instrument, r) && zeroFrom(14);
        case 0x2D:
            // The SN/ID step is accepted only right after a program step (0x27) has opened.
            if (!wr || !connected_ || openStep_ != 0x27) return false;
            // The high nibble chooses 0x10 to write or 0x20 to verify, as ProgramSnId reads it.
            if ((r[2] & 0xF0) != 0x10 && (r[2] & 0xF0) != 0x20) return false;
            return MatchesStoredProject(instrument, r) && zeroFrom(23);
        case 0x30:
            return r[2] <= 1 && zeroFrom(3);
        case 0x70:
            return (r[2] == 3 || r[2] == 4 || (r[2] >= 8 && r[2] <= 10)) && zeroFrom(3);
        case 0x71: {
            static constexpr std::array<std::array<uint8_t, 4>, 6> kControls = {{
                {0x00, 0x00, 0x0A, 0x31},
                {0x00, 0x00, 0x0A, 0xB1},
                {0x00, 0x1B, 0x32, 0x0A},
                {0x80, 0x00, 0x37, 0x00},
                {0xC0, 0x00, 0x37, 0x00},
                {0x20, 0x00, 0x37, 0x00},
            }};
            // Bytes 8-11 must match one of the listed control patterns exactly; any other
            // combination is refused.
            const bool known = std::any_of(kControls.begin(), kControls.end(), [&](const auto& c) {
                return std::equal(c.begin(), c.end(), &r[8]);
            });
            if (!known || !zeroFrom(12)) return false;
            // The power check before a probe's verify or read runs at the instrument's own clock:
            // bytes 2-3 are 0, or carry the EEPROM clock sum on a series-3 chip's second check.
            if (r[8] == 0x20) {
                return Le16(&r[4]) >= model.minPorTime && Le16(&r[6]) != 0 &&
                       (Le16(&r[2]) == 0 || Le16(&r[2]) >= model.minTck);
            }
            return timings(2);
        }
        case 0x81:
            // Writes one byte to register 0x94 or 0x95, with the value at byte 5.
            return (Le16(&r[2]) == 0x94 || Le16(&r[2]) == 0x95) && r[4] == 1 && zeroFrom(6);
        case 0x84:
            return Le16(&r[2]) == 0xFFD0 && r[4] == 8 && zeroFrom(5);
        case 0x86:
            return registerPair() && r[8] >= 1 && r[8] <= 32 && zeroFrom(9);
        case 0x87:
            // Up to 56 data bytes follow from byte 9, so a 10-byte write must be zero from byte
            // 19.
            return registerPair() && r[8] >= 1 && r[8] <= 56 && zeroFrom(9u + r[8]);
        case 0x88:
            return registerPair() && r[8] == 0x01 && r[9] == 0x88 && zeroFrom(10);
        case 0x89:
            // Pointer modes 2, 4 and 5 are accepted: 2 allows 0x8B block writes and 5 makes 0x8A
            // read the chip id.
            return (r[4] == 2 || r[4] == 4 || r[4] == 5) && zeroFrom(5);
        case 0x8A:
            return r[2] >= 1 && r[2] <= 32 && zeroFrom(3);
        case 0x8B:
            // Exactly 32 data bytes from byte 3, so the report must be zero from byte 35.
            return r[2] == 0x20 && zeroFrom(35);
        case 0x8C:
            return r[2] == 0 && r[3] == 0x94 && r[4] == 0 && r[5] == 0x95 && r[8] == 32 &&
                   Le16(&r[6]) % 32 == 0 && zeroFrom(41);
        case 0x90: {
            // 0x90 is the EMUL connect, refused from a WR. Its supply byte must be one of these
            // values; the identity and password sit at the same offsets as in 0x24.
            static constexpr std::array<uint8_t, 9> kSupply = {0x00, 0x01, 0x02, 0xC0, 0xC1,
                                                               0xC2, 0x80, 0x81, 0x82};
            return !wr && identity(2) &&
                   std::find(kSupply.begin(), kSupply.end(), r[14]) != kSupply.end() &&
                   zeroFrom(16);
        }
        case 0x98: {
            // Instructions are three bytes each from byte 3, so four instructions end at byte 14
            // and the rest must be zero from byte 15.
            const uint8_t count = r[2];
            if (count != 2 && count != 4) return false;
            // The two-instruction form is two "MOV direct, #immediate".
            if (count == 2 && (r[5] != 0x75 || r[8] != 0x75)) return false;
            return zeroFrom(3u + 3u * count);
        }
        default:
            return true;
    }
}

// Checks that a WR step names the same layout as the stored project, so a step fails when the
// download is missing or different.
bool CSimFlashHandler::MatchesStoredProject(CSimInstrument& instrument,
                                            const HidOutReport& r) const {
    const auto& storage = instrument.Storage();
    const uint8_t* info = &storage[kStoredInfo];
    // Only a whole project is worked from: the download's last write puts the checksum of the
    // stored parameter block's bytes 0x000-0x1B1 behind them.
    if (Crc16Xmodem(info, kInfoChecksum) != Le16(&info[kInfoChecksum])) return false;
    if (r[1] == 0x2D) {
        // The selector's low bits are the project's SN/ID flags, the words its steps.
        return (r[2] & 0x0F) == (info[kInfoSerialFlags] & 0x0F) &&
               Le16(&r[11]) == Le16(&info[kInfoSnStep]) && Le16(&r[21]) == Le16(&info[kInfoIdStep]);
    }
    // Program and verify work on the stored project's sector map (as far as its ROM reaches) and
    // its DATA/BOOT/OPTION map bytes.
    const uint32_t rom = std::min<uint32_t>(Le32(&info[kInfoRomSize]), kSimFlashCodeSize);
    // One map byte covers eight 1024-byte sectors, which is 8192 bytes: a rom of 0x5000 needs 3
    // map bytes, so request bytes 2-4 must equal the stored map and bytes 5-9 must be zero.
    const uint32_t mapBytes = (rom + 8191) / 8192;
    for (uint32_t i = 0; i < 8; ++i) {
        const uint8_t expected = i < mapBytes ? info[kInfoPvSectorMap + i] : 0;
        if (r[2 + i] != expected) return false;
    }
    // Request bytes 10-12 must equal the stored DATA/BOOT/OPTION bytes at 0x0C3-0x0C5.
    return std::equal(&r[10], &r[13], &info[kInfoPvDboFlag]);
}

// ---------------------------------------------------------------------------------------------
// Project storage and instrument EEPROM (0x12-0x15), download end (0x01, 0x35).

bool CSimFlashHandler::Storage(CSimInstrument& instrument, const HidOutReport& request,
                               std::deque<HidReport>& replies) {
    // 0x01 ends a download with an OK status; 0x35 is handled but gets no reply.
    const uint8_t command = request[1];
    switch (command) {
        case 0x01:
            Reply(replies, {kOk});
            return true;
        case 0x35:
            return true;
        case 0x12:
        case 0x13: {
            // 24-bit little-endian storage address; length and range are checked again here
            // because the write goes straight into the storage buffer.
            const uint32_t address = request[2] | (request[3] << 8) | (request[4] << 16);
            const uint8_t length = request[5];
            if (length > 32 || !InStorage(instrument, address, length)) {
                Reply(replies, {kRefused});
                return true;
            }
            auto& storage = instrument.Storage();
            if (command == 0x12) {
                std::memcpy(storage.data() + address, &request[6], length);
                Reply(replies, {kOk});
            } else {
                HidReport r{};
                std::memcpy(r.data(), storage.data() + address, length);
                // The corruptReads fault inverts each returned byte, for example 0x5A becomes
                // 0xA5, so host-side read checks can be exercised.
                if (instrument.Faults().corruptReads) {
                    for (uint8_t i = 0; i < length; ++i) r[i] = static_cast<uint8_t>(~r[i]);
                }
                replies.push_back(r);
            }
            return true;
        }
        case 0x14:
        case 0x15: {
            const uint32_t address = Le16(&request[2]);
            const uint8_t length = request[4];
            auto& eeprom = instrument.Eeprom();
            // The range is checked in 32-bit arithmetic, where a 16-bit address plus a length of
            // at most 32 cannot wrap.
            if (length > 32 || address + length > eeprom.size()) {
                Reply(replies, {kRefused});
                return true;
            }
            if (command == 0x14) {
                std::memcpy(eeprom.data() + address, &request[5], length);
                Reply(replies, {kOk});
            } else {
                HidReport r{};
                std::memcpy(r.data(), eeprom.data() + address, length);
                replies.push_back(r);
            }
            return true;
        }
        default:
            return false;
    }
}

// ---------------------------------------------------------------------------------------------
// WR high-level chip commands.

uint8_t CSimFlashHandler::EraseArea(const HidOutReport& request) {
    // Bytes 2-9 form a 64-bit sector map, one bit per 1024-byte code sector, least significant bit
    // first.
    const uint8_t* map = &request[2];
    switch (request[20]) {
        case 0x0C:
            // The 0x0C/0xC3 pair at bytes 10 and 12 asks for a whole-chip erase instead of erasing
            // by the map.
            if ((request[10] == 0x0C && request[12] == 0xC3)) {
                std::fill(chip_.code.begin(), chip_.code.end(), 0);
                return 1;
            }
            for (uint32_t sector = 0; sector < 64; ++sector) {
                // The sector number picks the map byte and bit: sector 10 is bit 2 of map byte 1,
                // so bytes 0x2800-0x2BFF are cleared.
                if (map[sector / 8] & (1u << (sector % 8))) {
                    std::fill_n(chip_.code.begin() + sector * 1024, 1024, 0);
                }
            }
            return 1;
        case 0x0D:
            // The data area is cleared whole; its sector map is not consulted.
            chip_.data.fill(0);
            return 1;
        case 0x20:
            // Bits 0 and 1 of map byte 0 select the two option pages.
            for (uint32_t page = 0; page < 2; ++page) {
                if (map[0] & (1u << page)) ErasePage(Area::Option, page * kSimFlashPage);
            }
            return 1;
        default:
            return 0;
    }
}

// Returns 1 when every selected byte equals the blank value in byte 19 and 0 on the first
// mismatch. It reads through Peek, so a read-protected code area reads as 0.
uint8_t CSimFlashHandler::BlankCheckArea(const HidOutReport& request) const {
    const uint8_t* map = &request[2];
    const uint8_t blank = request[19];
    auto blankRange = [&](Area area, uint32_t start, uint32_t length) {
        for (uint32_t i = 0; i < length; ++i) {
            if (Peek(area, start + i) != blank) return false;
        }
        return true;
    };
    switch (request[20]) {
        case 0x0C:
            for (uint32_t sector = 0; sector < 64; ++sector) {
                if ((map[sector / 8] & (1u << (sector % 8))) &&
                    !blankRange(Area::Code, sector * 1024, 1024)) {
                    return 0;
                }
            }
            return 1;
        case 0x0D:
            return blankRange(Area::Data, 0, kSimFlashDataSize) ? 1 : 0;
        case 0x20:
            for (uint32_t page = 0; page < 2; ++page) {
                if ((map[0] & (1u << page)) &&
                    !blankRange(Area::Option, page * kSimFlashPage, kSimFlashPage)) {
                    return 0;
                }
            }
            return 1;
        default:
            return 0;
    }
}

bool CSimFlashHandler::ProgramOrVerify(CSimInstrument& instrument, const HidOutReport& request,
                                       bool verify) {
    const auto& storage = instrument.Storage();
    // The code image is read from kStoredCode, so storage must reach 64 KiB beyond it before any
    // byte is touched.
    if (!InStorage(instrument, kStoredCode, 0x10000)) return false;
    const uint32_t rom =
        std::min<uint32_t>(Le32(&storage[kStoredInfo + kInfoRomSize]), kSimFlashCodeSize);
    // Either compares (verify) or programs each byte; a compare stops at the first difference.
    // Programming goes through Program, so code bits can only be set, never cleared, without an
    // erase first.
    auto apply = [&](Area area, uint32_t target, uint32_t source, uint32_t length) {
        for (uint32_t i = 0; i < length; ++i) {
            if (verify) {
                if (Peek(area, target + i) != storage[source + i]) return false;
            } else {
                Program(area, target + i, storage[source + i]);
            }
        }
        return true;
    };
    switch (request[13]) {
        case 1:
            for (uint32_t sector = 0; sector < 64 && sector * 1024 < rom; ++sector) {
                if (!(request[2 + sector / 8] & (1u << (sector % 8)))) continue;
                // The last sector is cut off at the ROM size: with rom 0x2A00, sector 10 takes
                // only 0x200 bytes.
                const uint32_t length = std::min<uint32_t>(1024, rom - sector * 1024);
                if (!apply(Area::Code, sector * 1024, kStoredCode + sector * 1024, length)) {
                    return false;
                }
            }
            return true;
        case 2:
            return apply(Area::Data, 0, kStoredData, kSimFlashDataSize);
        case 8: {
            if (!verify) return apply(Area::Option, 0, kStoredOption, kSimFlashOptionSize);
            // The serial number and the ID are programmed after the option bytes; while they are
            // enabled their bytes are not compared with the stored image.
            const uint8_t flags = storage[kStoredInfo + kInfoSerialFlags];
            std::array<bool, kSimFlashOptionSize> skip{};
            // Marks up to 8 option-byte offsets from the stored address field as excluded; offsets
            // past the option area are ignored.
            auto mark = [&](bool enabled, uint32_t addressField, uint32_t sizeField) {
                if (!enabled) return;
                const uint32_t address = Le16(&storage[kStoredInfo + addressField]);
                for (uint32_t i = 0; i < std::min<uint32_t>(storage[kStoredInfo + sizeField], 8);
                     ++i) {
                    if (address + i < skip.size()) skip[address + i] = true;
                }
            };
            // Flag bit 0 enables the serial number and bit 2 the ID, the same bits ProgramSnId
            // takes from the selector.
            mark(flags & 0x01, kInfoSnAddress, kInfoSnSize);
            mark(flags & 0x04, kInfoIdAddress, kInfoIdSize);
            for (uint32_t i = 0; i < kSimFlashOptionSize; ++i) {
                if (!skip[i] && Peek(Area::Option, i) != storage[kStoredOption + i]) return false;
            }
            return true;
        }
        default:
            return false;
    }
}

bool CSimFlashHandler::ProgramSnId(CSimInstrument& instrument, const HidOutReport& request) {
    const auto& storage = instrument.Storage();
    // Bit 0 selects the serial number (value in bytes 3-10) and bit 2 the ID (bytes 13-20). Bit
    // 0x10 writes and bit 0x20 verifies; with both set each byte is written and then read back.
    const uint8_t selector = request[2];
    struct Serial {
        bool enabled;
        const uint8_t* value;
        uint16_t address;
        uint8_t size;
    };
    const Serial serials[2] = {
        {(selector & 0x01) != 0, &request[3], Le16(&storage[kStoredInfo + kInfoSnAddress]),
         std::min<uint8_t>(storage[kStoredInfo + kInfoSnSize], 8)},
        {(selector & 0x04) != 0, &request[13], Le16(&storage[kStoredInfo + kInfoIdAddress]),
         std::min<uint8_t>(storage[kStoredInfo + kInfoIdSize], 8)},
    };
    for (const Serial& s : serials) {
        if (!s.enabled) continue;
        for (uint8_t i = 0; i < s.size; ++i) {
            // Uses Poke, not Program, so the new value replaces the old byte whatever its bits
            // were.
            if (selector & 0x10) Poke(Area::Option, s.address + i, s.value[i]);
            if ((selector & 0x20) && Peek(Area::Option, s.address + i) != s.value[i]) {
                return false;
            }
        }
    }
    return true;
}

bool CSimFlashHandler::HighLevel(CSimInstrument& instrument, const HidOutReport& request,
                                 std::deque<HidReport>& replies) {
    const uint8_t command = request[1];
    switch (command) {
        case 0x20:
            // Disconnecting also leaves online mode and closes any open step, so the next session
            // must again go through 0x21 and 0x24.
            connected_ = false;
            onlineMode_ = false;
            openStep_ = 0;
            Reply(replies, {kOk});
            return true;
        case 0x21:
            onlineMode_ = true;
            Reply(replies, {kOk});
            return true;
        case 0x22:
            Reply(replies, {kOk, 0});
            return true;
        case 0x24:
            // The third reply byte tells whether a chip answered: 0 when none is present, 1 when
            // present, including when the password is wrong.
            if (!chip_.present) {
                Reply(replies, {kRefused, 0, 0});
            } else if (!PasswordMatches(&request[6])) {
                Reply(replies, {kRefused, 0, 1});
            } else {
                Connect();
                Reply(replies, {kOk, 0, 1});
            }
            return true;
        case 0x25:
        case 0x26:
        case 0x27:
        case 0x28:
        case 0x2D: {
            if (!connected_ || instrument.Kind() != InstrumentKind::WR) {
                Reply(replies, {kRefused, 0});
                return true;
            }
            bool ok = true;
            // Erase and blank check report their outcome in the result byte with OK status, so a
            // failed blank check replies {kOk, 0}; only program, verify and SN/ID failures reply
            // kRefused.
            uint8_t result = 1;
            if (command == 0x25) result = EraseArea(request);
            if (command == 0x26) result = BlankCheckArea(request);
            if (command == 0x27 || command == 0x28)
                ok = ProgramOrVerify(instrument, request, command == 0x28);
            if (command == 0x2D) ok = ProgramSnId(instrument, request);
            // The step stays open until the host closes it with 0x2F.
            if (ok && command != 0x2D) openStep_ = command;
            Reply(replies, {ok ? kOk : kRefused, ok ? result : uint8_t{0}});
            return true;
        }
        case 0x2F:
            openStep_ = 0;
            Reply(replies, {kOk});
            return true;
        default:
            return false;
    }
}

// ---------------------------------------------------------------------------------------------
// EMUL low-level commands and the supply/target control both instruments know.

bool CSimFlashHandler::LowLevel(const HidOutReport& request, std::deque<HidReport>& replies) {
    const uint8_t command = request[1];
    // Commands that run without a session still reply; their status byte tells the host whether a
    // chip is connected.
    const uint8_t status = connected_ ? kOk : kRefused;
    switch (command) {
        case 0x30:
        case 0x84:
            Reply(replies, {kOk});
            return true;
        case 0x5A:
            Reply(replies, {kOk});
            return true;
        case 0x70:
            lastTargetControl_ = request[2];
            // Target control value 3 ends the chip session.
            if (request[2] == 3) connected_ = false;
            Reply(replies, {kOk});
            return true;
        case 0x71:
            // failPowerChecks_ counts how many power checks in a row should be refused; each
            // refusal uses up one.
            if (failPowerChecks_ > 0) {
                --failPowerChecks_;
                Reply(replies, {kRefused});
            } else {
                Reply(replies, {kOk});
            }
            return true;
        case 0x90:
            if (!chip_.present || !PasswordMatches(&request[6])) {
                Reply(replies, {kRefused});
            } else {
                Connect();
                Reply(replies, {kOk});
            }
            return true;
        case 0x81:
            // Accepts limits the register index to 0x94 or 0x95; the value is stored even when no
            // chip is connected.
            registers_[request[2]] = request[5];
            Reply(replies, {status});
            return true;
        case 0x86: {
            const uint8_t length = request[8];
            if (!connected_ || length > 32) {
                Reply(replies, {kRefused});
                return true;
            }
            HidReport r{};
            r[0] = kOk;
            // The window comes from byte 4, the value the request gives for register 0x95, not
            // from registers_.
            const Area area = AreaOf(request[4]);
            const uint16_t address = Le16(&request[6]);
            // Data starts at byte 1 behind the status; addresses past the area read as 0.
            for (uint8_t i = 0; i < length; ++i) r[1 + i] = Peek(area, address + i);
            replies.push_back(r);
            return true;
        }
        case 0x87: {
            const uint8_t length = request[8];
            if (!connected_ || length > 56) {
                Reply(replies, {kRefused});
                return true;
            }
            const Area area = AreaOf(request[4]);
            const uint16_t address = Le16(&request[6]);
            // Erase mode is the pair 0x0D/0xD2 left in registers 0x94/0x95 by 0x81 or 0x98 writes.
            const bool eraseMode = registers_[0x94] == 0x0D && registers_[0x95] == 0xD2;
            if (eraseMode && length == 1 && request[9] == kEraseCommand) {
                ErasePage(area, address);
            } else {
                for (uint8_t i = 0; i < length; ++i) Program(area, address + i, request[9 + i]);
            }
            Reply(replies, {kOk});
            return true;
        }
        case 0x88: {
            const uint16_t address = Le16(&request[6]);
            // Bytes 2 and 4 are the values given for registers 0x94 and 0x95: 0x0C/0xC3 erases the
            // whole code area, 0x0D/0xD2 the code page holding the address.
            if (connected_ && request[2] == 0x0C && request[4] == 0xC3) {
                std::fill(chip_.code.begin(), chip_.code.end(), 0);
            } else if (connected_ && request[2] == 0x0D && request[4] == 0xD2) {
                ErasePage(Area::Code, address);
            } else {
                Reply(replies, {kRefused});
                return true;
            }
            Reply(replies, {kOk});
            return true;
        }
        case 0x8C: {
            if (connected_) {
                const uint16_t address = Le16(&request[6]);
                // Writes one 32-byte block into the code area at a 32-byte-aligned address; while
                // disconnected nothing is written and the reply status is kRefused.
                for (uint8_t i = 0; i < 32; ++i) {
                    Program(Area::Code, address + i, request[9 + i]);
                }
            }
            Reply(replies, {status});
            return true;
        }
        case 0x89:
            pointer_ = Le16(&request[2]);
            pointerMode_ = request[4];
            Reply(replies, {status, 0});
            return true;
        case 0x8A: {
            const uint8_t length = std::min<uint8_t>(request[2], 32);
            HidReport r{};
            r[0] = status;
            const Area area = AreaOf(registers_[0x95]);
            for (uint8_t i = 0; i < length && connected_; ++i) {
                // Mode 5 reads chipId and wraps around its end; other modes read the window
                // selected by register 0x95. Data starts at byte 2.
                r[2 + i] = pointerMode_ == 5 ? chip_.chipId[(pointer_ + i) % chip_.chipId.size()]
                                             : Peek(area, pointer_ + i);
            }
            // The pointer moves on even when nothing was read because no chip is connected; the
            // uint16_t cast wraps 0xFFF0 + 32 to 0x0010.
            pointer_ = static_cast<uint16_t>(pointer_ + length);
            replies.push_back(r);
            return true;
        }
        case 0x8B: {
            if (connected_ && pointerMode_ == 2) {
                const Area area = AreaOf(registers_[0x95]);
                // Only pointer mode 2 writes; each accepted block advances the pointer by 32, so
                // consecutive 0x8B reports fill consecutive memory.
                for (uint8_t i = 0; i < 32; ++i) Program(area, pointer_ + i, request[3 + i]);
                pointer_ = static_cast<uint16_t>(pointer_ + 32);
            }
            Reply(replies, {connected_ && pointerMode_ == 2 ? kOk : kRefused, 0});
            return true;
        }
        case 0x98: {
            const uint8_t count = request[2];
            // The size check keeps every three-byte instruction inside the report even when
            // Accepts did not limit the count.
            if (!connected_ || count == 0 || 3u + 3u * count > request.size()) {
                Reply(replies, {kRefused, 0});
                return true;
            }
            for (uint8_t i = 0; i < count; ++i) {
                const uint8_t* in = &request[3 + 3 * i];
                // Only "MOV direct, #immediate" (75 dd ii, sent as ii dd 75) changes what the
                // simulated controller sees.
                if (in[2] == 0x75) registers_[in[1]] = in[0];
            }
            if (count == 2) {
                // The two-instruction form is the ISP-enable step; its reply carries whether ISP
                // is enabled in byte 1.
                Reply(replies, {kOk, static_cast<uint8_t>(chip_.ispEnabled ? 1 : 0)});
            } else {
                Reply(replies, {kOk});
            }
            return true;
        }
        default:
            return false;
    }
}

// ---------------------------------------------------------------------------------------------
// State file and installation.

std::vector<uint8_t> CSimFlashHandler::SaveState() const {
    // Decode reads these fields back in the same order, so the two must change together.
    StateWriter out;
    out.U8(kStateVersion);
    // The code area is written in the version-2 form, which leaves out pages that are all 0x00.
    out.Area(chip_.code, 0x00);
    out.Blob(chip_.option);
    out.Blob(chip_.data);
    out.Blob(chip_.chipId);
    out.U8(chip_.passwordSet ? 1 : 0);
    out.Blob(chip_.password);
    out.U8(chip_.readProtected ? 1 : 0);
    out.U8(chip_.present ? 1 : 0);
    return out.Take();
}

bool CSimFlashHandler::Decode(std::span<const uint8_t> state, SimFlashChip& chip) {
    StateReader in(state);
    StateArea code;
    std::vector<uint8_t> option, data, chipId, password;
    uint8_t version = 0, passwordSet = 0, readProtected = 0, present = 0;
    // The checks cover version 1 to kStateVersion, every field present, no trailing bytes and each
    // area at its exact size; the version byte also tells Area which layout to read.
    if (!in.U8(version) || version < 1 || version > kStateVersion ||
        !in.Area(code, static_cast<StateFormat>(version)) || !in.Blob(option) || !in.Blob(data) ||
        !in.Blob(chipId) || !in.U8(passwordSet) || !in.Blob(password) || !in.U8(readProtected) ||
        !in.U8(present) || !in.AtEnd() || code.size != kSimFlashCodeSize ||
        option.size() != kSimFlashOptionSize || data.size() != kSimFlashDataSize ||
        chipId.size() != chip.chipId.size() || password.size() != chip.password.size()) {
        return false;
    }
    // The chip is changed only after every check has passed, so a failed decode leaves the
    // caller's chip unmodified.
    chip.code = code.Bytes();
    std::copy(option.begin(), option.end(), chip.option.begin());
    std::copy(data.begin(), data.end(), chip.data.begin());
    std::copy(chipId.begin(), chipId.end(), chip.chipId.begin());
    std::copy(password.begin(), password.end(), chip.password.begin());
    chip.passwordSet = passwordSet != 0;
    chip.readProtected = readProtected != 0;
    chip.present = present != 0;
    return true;
}

bool CSimFlashHandler::CheckState(std::span<const uint8_t> state) const {
    SimFlashChip chip;
    // An empty state counts as valid; anything else must decode completely into a scratch chip.
    return state.empty() || Decode(state, chip);
}

bool CSimFlashHandler::LoadState(std::span<const uint8_t> state) {
    // An empty state keeps the current chip as it is.
    if (state.empty()) return true;
    // Decodes into a copy and swaps it in only on success, so a bad state leaves chip_ unchanged.
    SimFlashChip chip = chip_;
    if (!Decode(state, chip)) return false;
    chip_ = std::move(chip);
    return true;
}

void InstallFlashSimHandler(CSimulator& simulator) {
    // Each instrument the simulator sets up gets its own handler, with its own chip and session
    // state, in family slot 0.
    simulator.AddHandlerInstaller([](CSimInstrument& instrument) {
        instrument.SetFamilyHandler(0, std::make_shared<CSimFlashHandler>());
    });
}

CSimFlashHandler* FlashSimHandler(CSimInstrument& instrument) {
    // Returns null when slot 0 holds no handler or one of another type.
    return dynamic_cast<CSimFlashHandler*>(instrument.FamilyHandler(0));
}

}  // namespace qk
