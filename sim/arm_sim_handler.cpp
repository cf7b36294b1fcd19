/*
 * Simulates an ARM target behind the device link inside an instrument. HandleReport answers the
 * "GatFlash" identity query itself and passes every link command to Link, which checks each call's
 * form and the required order (supply, algorithm set-up, InitMCU, then erase, write and read, then
 * UnInitMCU) before Erase, WriteCode, WriteOption or Read touch the chip. The configured algorithm
 * code picks the chip and the access kind picks its area. Chips are built lazily per algorithm
 * code from models_ and kept in chips_, which SaveState writes and Decode checks against the
 * models before LoadState swaps them in. ProgramOffline programs a chip straight from the
 * instrument's storage once its stored checksums match.
 */
#include "sim/arm_sim_handler.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "burner/device_link.h"
#include "formats/crc16.h"
#include "sim/state_codec.h"

namespace qk {
namespace {

constexpr uint8_t kFamilyCode = 2;
// Version 1 held the whole flash areas; version 2 leaves out their blank pages.
constexpr uint8_t kStateVersion = 2;
constexpr uint8_t kKindCode = 0;
constexpr uint8_t kKindOption = 1;
constexpr uint8_t kKindExtern = 2;
constexpr uint8_t kEraseSector = 0;
constexpr uint8_t kEraseWhole = 1;
constexpr uint32_t kCodeBlock = 1024;
constexpr uint8_t kFinishDownload = 0xE8;
// Offset of the first request field after the link header; every target call's fields are indexed
// from here.
constexpr size_t kF = kLinkReqFields;

// Little-endian 32-bit value at `at`: bytes 00 04 00 08 give 0x08000400.
uint32_t Le32At(const HidOutReport& r, size_t at) {
    return uint32_t{r[at]} | (uint32_t{r[at + 1]} << 8) | (uint32_t{r[at + 2]} << 16) |
           (uint32_t{r[at + 3]} << 24);
}

// Every byte of the request from `at` on is zero (the fields not named are 0x00).
bool ZeroFrom(const HidOutReport& r, size_t at) {
    // The start is clamped to the report size, so an offset past the end checks nothing and holds.
    return std::all_of(r.begin() + static_cast<std::ptrdiff_t>(std::min(at, r.size())), r.end(),
                       [](uint8_t b) { return b == 0; });
}

// The same for a device-link request, whose last byte carries its sequence number.
bool LinkZeroFrom(const HidOutReport& r, size_t at) {
    // Stops before the sequence byte, which is nonzero in ordinary requests and must not fail the
    // check.
    const size_t end = std::min(kLinkReqSequence, r.size());
    return std::all_of(r.begin() + static_cast<std::ptrdiff_t>(std::min(at, end)),
                       r.begin() + static_cast<std::ptrdiff_t>(end),
                       [](uint8_t b) { return b == 0; });
}

bool Inside(uint64_t address, uint64_t length, uint64_t base, uint64_t size) {
    // Works in 64 bits so address + length cannot wrap for 32-bit inputs; a zero length at base +
    // size still counts as inside.
    return address >= base && address + length <= base + size;
}

void Program(uint8_t* cell, const uint8_t* data, uint32_t length) {
    // ANDs the data in, so a write can only clear bits: 0xF0 programmed with 0x3C leaves 0x30, and
    // writing 0xFF changes nothing.
    for (uint32_t i = 0; i < length; ++i) cell[i] &= data[i];
}

SimArmModel Model(uint32_t flashSize, uint32_t sectorSize, uint32_t optionAddress,
                  uint32_t externSize = 0, std::array<uint8_t, 3> jedec = {}) {
    SimArmModel m;
    m.flashSize = flashSize;
    m.sectorSize = sectorSize;
    m.optionAddress = optionAddress;
    m.externSize = externSize;
    m.jedec = jedec;
    return m;
}

}  // namespace

// Models are keyed by algorithm code; code 3 has no entry, so Chip(3) is null and a set-up naming
// it is refused.
CSimArmHandler::CSimArmHandler() {
    // The sample chips of data/DEV/ARM by their algorithm code.
    models_[0] = Model(0x10000, 0x400, 0x1FFFF800);                          // QK32F030
    // Only this model takes its option bytes as value/complement pairs.
    models_[0].pairedOptions = true;
    models_[1] = Model(0x20000, 0x800, 0x1FFFF800);                          // QK32F031
    // Only this model has external flash and a JEDEC identity, so it is the only one that accepts
    // access kind 2.
    models_[2] = Model(0x20000, 0x400, 0x1FFFF800, 0x800000, {0x17, 0x40, 0xEF});  // QK32H750
    models_[4] = Model(0x40000, 0x800, 0x1FFFF800);                          // QK32F103
    models_[5] = Model(0x200000, 0x4000, 0x1FFFC000);                        // QK32F407
}

void CSimArmHandler::SetModel(uint8_t serial, const SimArmModel& model) {
    models_[serial] = model;
    // Dropping the chip makes the next Chip call build an erased one from the new model.
    chips_.erase(serial);
}

SimArmChip* CSimArmHandler::Chip(uint8_t serial) {
    auto model = models_.find(serial);
    if (model == models_.end()) return nullptr;
    // try_emplace leaves an existing chip as it is; only a new entry is filled with an erased
    // flash and option area and an empty external flash.
    auto [it, added] = chips_.try_emplace(serial);
    if (added) {
        it->second.model = model->second;
        it->second.flash.assign(model->second.flashSize, 0xFF);
        it->second.option.assign(model->second.optionSize, 0xFF);
    }
    return &it->second;
}

bool CSimArmHandler::HandleReport(CSimInstrument& instrument, const HidOutReport& request,
                                  std::deque<HidReport>& replies) {
    static constexpr std::string_view kGatFlash = "GatFlash";
    // "GatFlash" must sit at bytes 1..8 with every later byte zero; the reply is status, 0xEF,
    // then the density code.
    if (std::equal(kGatFlash.begin(), kGatFlash.end(), request.begin() + 1) &&
        ZeroFrom(request, 1 + kGatFlash.size())) {
        HidReport reply{};
        reply[0] = kLinkOk;
        reply[1] = 0xEF;
        reply[2] = density_;
        replies.push_back(reply);
        return true;
    }
    // A report that is neither the query nor a link command is left to other handlers.
    if (request[1] != kLinkCommand) return false;
    HidReport reply{};
    reply[kLinkReplyOp] = request[kLinkReqOp];
    // The reply echoes the op code; Link may already have filled the data bytes (a read).
    reply[kLinkReplyStatus] = Link(instrument, request, reply) ? kLinkOk : kSimFailStatus;
    if (reply[kLinkReplyStatus] != kLinkOk) {
        // A failed call carries no data, so a read that failed its corruption or range step leaves
        // nothing behind.
        std::fill(reply.begin() + kLinkReplyData, reply.end(), 0);
    }
    replies.push_back(reply);
    return true;
}

// The target calls are answered in the link's form by the shared layer; what reaches this
// handler's own answer is "GatFlash": status, then the maker and density bytes.
void CSimArmHandler::FaultAnswer(const HidOutReport& /*request*/, SimAnswerFault fault,
                                 std::deque<HidReport>& replies) {
    SimReplyForm{0, kSimFailStatus, 1}.Apply(replies.front(), fault);
}

bool CSimArmHandler::Link(CSimInstrument& instrument, const HidOutReport& request,
                          HidReport& reply) {
    const auto op = static_cast<LinkOp>(request[kLinkReqOp]);
    switch (op) {
        case LinkOp::ConfigureVdd:
            // One supply byte: 0 for 3.3 V, 1 for 5.0 V.
            if (request[kF] != 1 || request[kF + 1] > 1 || !LinkZeroFrom(request, kF + 2)) return false;
            supply_ = request[kF + 1];
            return true;
        case LinkOp::ConfigureAlgorithm: {
            // Algorithm code, access kind, delay and reset type: one byte each.
            if (open_ || request[kF] != 1 || request[kF + 3] != 1 || request[kF + 5] != 1 ||
                request[kF + 6] > 1 || !LinkZeroFrom(request, kF + 7)) {
                return false;
            }
            const uint8_t serial = request[kF + 1];
            const uint8_t kind = request[kF + 2];
            SimArmChip* chip = Chip(serial);
            // The code must name a model, and kind 2 needs a model with external flash.
            if (chip == nullptr || kind > kKindExtern ||
                (kind == kKindExtern && chip->model.externSize == 0)) {
                return false;
            }
            configured_ = true;
            serial_ = serial;
            kind_ = kind;
            return true;
        }
        case LinkOp::InitMCU:
            // Opening needs an online instrument, a supply and a set-up; inBlock_ is cleared so a
            // code block never continues across sessions.
            if (!LinkZeroFrom(request, kF) || !instrument.Online() || supply_ < 0 || !configured_) {
                return false;
            }
            open_ = true;
            inBlock_ = false;
            return true;
        case LinkOp::UnInitMCU:
            // Access closes and the set-up is used up even when the request's form is wrong and
            // the call fails.
            open_ = false;
            configured_ = false;
            return LinkZeroFrom(request, kF);
        case LinkOp::EraseMcu: {
            if (!open_ || !LinkZeroFrom(request, kF + 5)) return false;
            const uint32_t address = Le32At(request, kF);
            const uint8_t mode = request[kF + 4];
            // Logged before the erase is tried, so Calls also shows erases that failed.
            calls_.push_back({request[kLinkReqOp], kind_, address, mode, 0});
            // Chip(serial_) is non-null here because the set-up that opened access found a model
            // for serial_.
            return Erase(*Chip(serial_), address, mode);
        }
        case LinkOp::WriteCode:
        case LinkOp::WriteOption: {
            const uint32_t address = Le32At(request, kF);
            // One length byte at kF+4, data from kF+5, and zeros after the data up to the sequence
            // byte.
            const uint32_t length = request[kF + 4];
            if (!open_ || length == 0 || length > kLinkWriteChunk ||
                !LinkZeroFrom(request, kF + 5 + length)) {
                return false;
            }
            calls_.push_back({request[kLinkReqOp], kind_, address, 0, length});
            const uint8_t* data = request.data() + kF + 5;
            return op == LinkOp::WriteCode ? WriteCode(*Chip(serial_), address, data, length)
                                           : WriteOption(*Chip(serial_), address, data, length);
        }
        case LinkOp::ReadCode: {
            // The read address is 64 bits, from two little-endian words at kF and kF+4.
            const uint64_t address = Le32At(request, kF) | (uint64_t{Le32At(request, kF + 4)} << 32);
            const uint32_t length = request[kF + 8];
            if (!open_ || length == 0 || length > kLinkReadChunk || !LinkZeroFrom(request, kF + 9)) {
                return false;
            }
            if (!Read(*Chip(serial_), address, reply.data() + kLinkReplyData, length)) return false;
            // Inverts every byte read when the instrument is set to corrupt this request, after
            // the range check has passed.
            if (instrument.CorruptingReads(request)) {
                for (uint32_t i = 0; i < length; ++i) reply[kLinkReplyData + i] ^= 0xFF;
            }
            return true;
        }
        case LinkOp::OtherCmd:
            // The end of a download; the rest of the buffer carries nothing.
            return request[kF] == kFinishDownload && LinkZeroFrom(request, kF + 1);
        default:
            return false;
    }
}

bool CSimArmHandler::Erase(SimArmChip& chip, uint32_t address, uint8_t mode) {
    const SimArmModel& m = chip.model;
    switch (kind_) {
        case kKindCode:
            // A whole erase must name the flash base exactly.
            if (mode == kEraseWhole && address == m.flashBase) {
                std::fill(chip.flash.begin(), chip.flash.end(), 0xFF);
                return true;
            }
            if (mode == kEraseSector && Inside(address, 1, m.flashBase, m.flashSize) &&
                (address - m.flashBase) % m.sectorSize == 0) {
                const size_t at = address - m.flashBase;
                // Clamped to the array so a last, shorter sector does not run past the flash.
                const size_t end = std::min<size_t>(at + m.sectorSize, chip.flash.size());
                std::fill(chip.flash.begin() + static_cast<std::ptrdiff_t>(at),
                          chip.flash.begin() + static_cast<std::ptrdiff_t>(end), 0xFF);
                return true;
            }
            return false;
        case kKindOption:
            // The option area is only erased whole, at its base address.
            if (mode == kEraseWhole && address == m.optionAddress) {
                std::fill(chip.option.begin(), chip.option.end(), 0xFF);
                return true;
            }
            return false;
        default:
            if (mode == kEraseWhole && address == 0) {
                // Clearing the vector makes every external byte read 0xFF again.
                chip.externFlash.clear();
                return true;
            }
            if (mode == kEraseSector && address < m.externSize && address % kSimArmExternBlock == 0) {
                // A block beyond the part written so far is already erased; the call succeeds with
                // nothing to fill.
                if (address < chip.externFlash.size()) {
                    const size_t end =
                        std::min<size_t>(address + kSimArmExternBlock, chip.externFlash.size());
                    std::fill(chip.externFlash.begin() + address,
                              chip.externFlash.begin() + static_cast<std::ptrdiff_t>(end), 0xFF);
                }
                return true;
            }
            return false;
    }
}

bool CSimArmHandler::WriteCode(SimArmChip& chip, uint32_t address, const uint8_t* data,
                               uint32_t length) {
    const SimArmModel& m = chip.model;
    // A block starts on a 1 KB boundary; its pieces follow one another inside it.
    if (address % kCodeBlock == 0) {
        inBlock_ = true;
        blockStart_ = address;
    } else if (!inBlock_ || address != blockNext_) {
        return false;
    }
    // A piece may not run past the end of its 1 KB block.
    if (uint64_t{address} + length > uint64_t{blockStart_} + kCodeBlock) return false;
    blockNext_ = address + length;
    if (kind_ == kKindCode) {
        if (!Inside(address, length, m.flashBase, m.flashSize)) return false;
        Program(chip.flash.data() + (address - m.flashBase), data, length);
        return true;
    }
    if (kind_ == kKindExtern) {
        if (!Inside(address, length, 0, m.externSize)) return false;
        if (chip.externFlash.size() < address + length) {
            // The external array grows to cover the write, with the new bytes erased to 0xFF
            // before they are programmed.
            chip.externFlash.resize(address + length, 0xFF);
        }
        Program(chip.externFlash.data() + address, data, length);
        return true;
    }
    // Option access cannot use WriteCode.
    return false;
}

bool CSimArmHandler::WriteOption(SimArmChip& chip, uint32_t address, const uint8_t* data,
                                 uint32_t length) {
    const SimArmModel& m = chip.model;
    if (kind_ != kKindOption || !Inside(address, length, m.optionAddress, m.optionSize)) {
        return false;
    }
    if (m.pairedOptions) {
        // Pairs start on an even offset and cover whole pairs; each value must be followed by its
        // complement, so 0xAA 0x55 passes and 0xAA 0xAA is refused.
        if ((address - m.optionAddress) % 2 != 0 || length % 2 != 0) return false;
        for (uint32_t i = 0; i < length; i += 2) {
            if (data[i + 1] != static_cast<uint8_t>(~data[i])) return false;
        }
    }
    Program(chip.option.data() + (address - m.optionAddress), data, length);
    return true;
}

std::array<uint8_t, 64> CSimArmHandler::OptionRegisters(const SimArmChip& chip) const {
    // The option status word: bit 1 read protection, bits 2-4 the user byte's three low bits,
    // bits 10-17 and 18-25 the two data bytes; then the write-protect word.
    std::array<uint8_t, 64> regs{};
    const auto& o = chip.option;
    // Option bytes past the area read as erased (0xFF).
    auto at = [&o](size_t i) -> uint8_t { return i < o.size() ? o[i] : 0xFF; };
    uint32_t r = 0;
    // Read protection shows unless byte 0 holds 0xA5. With an erased area the status word is 0x02
    // | 0x1C | 0xFF<<10 | 0xFF<<18 = 0x03FFFC1E, so regs 0..3 are 1E FC FF 03.
    if (at(0) != 0xA5) r |= 0x02;
    r |= uint32_t{static_cast<uint8_t>(at(2) & 0x07)} << 2;
    r |= uint32_t{at(4)} << 10;
    r |= uint32_t{at(6)} << 18;
    for (size_t i = 0; i < 4; ++i) {
        regs[i] = static_cast<uint8_t>(r >> (8 * i));
        // The write-protect word takes option bytes 8, 10, 12 and 14, the value bytes of their
        // pairs.
        regs[4 + i] = at(8 + 2 * i);
    }
    return regs;
}

bool CSimArmHandler::Read(SimArmChip& chip, uint64_t address, uint8_t* out,
                          uint32_t length) const {
    const SimArmModel& m = chip.model;
    if (kind_ == kKindCode) {
        if (!Inside(address, length, m.flashBase, m.flashSize)) return false;
        std::memcpy(out, chip.flash.data() + (address - m.flashBase), length);
        return true;
    }
    if (kind_ == kKindOption) {
        // The register window is 64 bytes; only its first 8 bytes carry values and the rest read
        // 0.
        if (Inside(address, length, kSimArmOptionRegister, 64)) {
            const std::array<uint8_t, 64> regs = OptionRegisters(chip);
            std::memcpy(out, regs.data() + (address - kSimArmOptionRegister), length);
            return true;
        }
        if (!Inside(address, length, m.optionAddress, m.optionSize)) return false;
        std::memcpy(out, chip.option.data() + (address - m.optionAddress), length);
        return true;
    }
    // With external access, the JEDEC window is tried first: its first three bytes are the model's
    // identity and the rest read 0.
    if (Inside(address, length, kSimArmJedecAddress, 64)) {
        std::array<uint8_t, 64> id{};
        std::copy(m.jedec.begin(), m.jedec.end(), id.begin());
        std::memcpy(out, id.data() + (address - kSimArmJedecAddress), length);
        return true;
    }
    if (!Inside(address, length, 0, m.externSize)) return false;
    for (uint32_t i = 0; i < length; ++i) {
        // Bytes past the written part of the external flash read 0xFF.
        out[i] = address + i < chip.externFlash.size() ? chip.externFlash[address + i] : 0xFF;
    }
    return true;
}

std::vector<uint8_t> CSimArmHandler::SaveState() const {
    StateWriter out;
    out.U8(kStateVersion);
    // Only chips built so far are written, in the map's algorithm-code order.
    out.U32(static_cast<uint32_t>(chips_.size()));
    for (const auto& [serial, chip] : chips_) {
        out.U8(serial);
        // Flash and external flash go in as areas with 0xFF as the blank byte; the option area
        // goes in whole.
        out.Area(chip.flash, 0xFF);
        out.Blob(chip.option);
        out.Area(chip.externFlash, 0xFF);
    }
    return out.Take();
}

bool CSimArmHandler::Decode(std::span<const uint8_t> state,
                            std::map<uint8_t, SimArmChip>& chips) const {
    StateReader in(state);
    uint8_t version = 0;
    uint32_t count = 0;
    // Versions 1 and 2 are read, each with its own area format.
    if (!in.U8(version) || version < 1 || version > kStateVersion || !in.U32(count)) return false;
    const auto format = static_cast<StateFormat>(version);
    for (uint32_t i = 0; i < count; ++i) {
        uint8_t serial = 0;
        StateArea flash;
        StateArea externFlash;
        SimArmChip chip;
        if (!in.U8(serial) || !in.Area(flash, format) || !in.Blob(chip.option) ||
            !in.Area(externFlash, format)) {
            return false;
        }
        auto model = models_.find(serial);
        // Each chip must match the current model: flash and option sizes exactly, external flash
        // no larger than the model's.
        if (model == models_.end() || flash.size != model->second.flashSize ||
            chip.option.size() != model->second.optionSize ||
            externFlash.size > model->second.externSize) {
            return false;
        }
        chip.flash = flash.Bytes();
        chip.externFlash = externFlash.Bytes();
        chip.model = model->second;
        // A repeated algorithm code keeps the later record.
        chips[serial] = std::move(chip);
    }
    // Trailing bytes after the last chip make the record invalid.
    return in.AtEnd();
}

bool CSimArmHandler::CheckState(std::span<const uint8_t> state) const {
    std::map<uint8_t, SimArmChip> chips;
    // An empty state is accepted, as LoadState treats it as no record.
    return state.empty() || Decode(state, chips);
}

bool CSimArmHandler::LoadState(std::span<const uint8_t> state) {
    std::map<uint8_t, SimArmChip> chips;
    // Decoding into a separate map leaves chips_ untouched when the record is refused.
    if (!state.empty() && !Decode(state, chips)) return false;
    // An empty state keeps the present chips and only resets the session.
    if (!state.empty()) chips_ = std::move(chips);
    // A restored instrument starts as one just powered: no supply set, no set-up, chip access
    // closed.
    supply_ = -1;
    configured_ = false;
    open_ = false;
    inBlock_ = false;
    return true;
}

namespace {

// The checksums the instrument checks before it programs from its storage, each CRC-16/XMODEM
// stored little-endian: the option image's at layout bytes 1024..1025, the chip record's (its
// bytes 39..40 taken as zero) at layout 3604..3605, the layout's own (bytes 3584..4095, with
// 3602..3603 taken as zero) at 3602..3603, and one per 1 KB page of the code to program in the
// page CRC table.
bool StoredChecksumsHold(const std::vector<uint8_t>& storage, uint32_t codeSize) {
    constexpr size_t kRecord = 0;
    constexpr size_t kRecordSize = 3072;
    constexpr size_t kOptions = 3072;
    constexpr size_t kLayout = 4096;
    constexpr size_t kPageCrcs = 8192;
    constexpr size_t kCode = 0x20000;
    constexpr size_t kPage = 1024;
    const auto le16 = [&storage](size_t at) {
        // Stored checksums are little-endian 16-bit values.
        return static_cast<uint16_t>(storage[at] | (storage[at + 1] << 8));
    };
    const uint8_t* base = storage.data();
    if (Crc16Xmodem(base + kOptions, 1024) != le16(kLayout + 1024)) return false;
    std::vector<uint8_t> record(base + kRecord, base + kRecord + kRecordSize);
    // The record's checksum is taken with its bytes 39..40 zeroed, on a copy so the storage is
    // unchanged.
    record[39] = 0;
    record[40] = 0;
    if (Crc16Xmodem(record) != le16(kLayout + 3604)) return false;
    std::vector<uint8_t> tail(base + kLayout + 3584, base + kLayout + 4096);
    tail[3602 - 3584] = 0;
    tail[3603 - 3584] = 0;
    if (Crc16Xmodem(tail) != le16(kLayout + 3602)) return false;
    // One checksum per started 1 KB page: a code size of 1025 checks pages 0 and 1, and a size of
    // 0 checks none.
    for (size_t page = 0; page * kPage < codeSize; ++page) {
        if (Crc16Xmodem(base + kCode + page * kPage, kPage) != le16(kPageCrcs + 2 * page)) {
            return false;
        }
    }
    return true;
}

}  // namespace

bool CSimArmHandler::ProgramOffline(CSimInstrument& instrument) {
    const std::vector<uint8_t>& storage = instrument.Storage();
    constexpr size_t kRecord = 0;
    constexpr size_t kOptions = 3072;
    constexpr size_t kLayout = 4096;
    constexpr size_t kCode = 0x20000;
    constexpr uint32_t kMostPages = 2048;
    // Every fixed offset used below lies under the code start, so this one check covers all of
    // them.
    if (storage.size() < kCode) return false;
    const uint8_t* layout = storage.data() + kLayout;
    auto le32 = [](const uint8_t* p) {
        return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) |
               (uint32_t{p[3]} << 24);
    };
    // The chip is picked by the algorithm code in byte 24 of the stored record.
    SimArmChip* chip = Chip(storage[kRecord + 24]);
    if (chip == nullptr) return false;
    const SimArmModel& m = chip->model;
    const uint32_t start = le32(layout + 3584);
    const uint32_t size = le32(layout + 3598);
    // Step flags from record byte 71: 0x04 writes the code, 0x20 writes the options.
    const uint8_t steps = storage[kRecord + 71];
    // Whole pages of the code, each with its stored checksum.
    const uint32_t pages = (size + 1023) / 1024;
    // Every check comes before any write, so a refused project leaves the chip unchanged.
    if (start != m.flashBase || size > m.flashSize || pages > kMostPages ||
        kCode + size_t{pages} * 1024 > storage.size() || !StoredChecksumsHold(storage, size)) {
        return false;
    }
    // The flash is erased whether or not the code step is set.
    std::fill(chip->flash.begin(), chip->flash.end(), 0xFF);
    if ((steps & 0x04) != 0) {
        std::copy_n(storage.begin() + kCode, size, chip->flash.begin());
    }
    if ((steps & 0x20) != 0) {
        std::fill(chip->option.begin(), chip->option.end(), 0xFF);
        // Takes as many bytes of the stored option image as the model's option area holds.
        std::copy_n(storage.begin() + kOptions, chip->option.size(), chip->option.begin());
    }
    return true;
}

void AttachArmSimHandler(CSimInstrument& instrument) {
    instrument.SetFamilyHandler(kFamilyCode, std::make_shared<CSimArmHandler>());
    // A WR's storage is only grown to 4 MB, never shrunk.
    if (instrument.Kind() == InstrumentKind::WR && instrument.StorageSize() < kSimArmWrStorage) {
        instrument.SetStorageSize(kSimArmWrStorage);
    }
}

// The installer is kept by the simulator, so later instruments get the handler too.
void InstallArmSimHandler(CSimulator& simulator) { simulator.AddHandlerInstaller(AttachArmSimHandler); }

CSimArmHandler* ArmSimHandler(CSimInstrument& instrument) {
    // Null when the family-2 handler is missing or is not a CSimArmHandler.
    return dynamic_cast<CSimArmHandler*>(instrument.FamilyHandler(kFamilyCode));
}

}  // namespace qk
