/*
 * Simulates the OTP and MTP families of an instrument: its project storage, its parameter area, a
 * target chip and the commands that program that chip from the stored project. HandleReport offers
 * each report to four groups in turn (Storage, Param, Target, Commands), and the first group that
 * owns the command byte in request[1] answers it. CMD_PROGRAM reads HEAD and its sections from
 * storage, checks that the project is whole, then writes code, option words and, for MTP, EEPROM
 * into chip_. It also updates the run counters, and the per-project count restarts whenever a CRC
 * key of the stored project changes. SaveState and Decode serialize the chip, the parameter area
 * and the counters, and LoadState only commits a record that decodes fully.
 */
#include "sim/otp_sim_handler.h"

#include <algorithm>
#include <cstring>

#include "formats/crc16.h"
#include "sim/state_codec.h"

namespace qk {
namespace {

constexpr uint8_t kOk = 0x01;
constexpr uint8_t kRefused = 0x02;
// Version 1 held the whole code area; version 2 leaves out its blank pages.
constexpr uint8_t kStateVersion = 2;
// The largest byte count one storage, parameter, code or EEPROM request may name; a larger request
// is refused, or for reads left unanswered.
constexpr size_t kPiece = 32;

// Where the instrument keeps a downloaded project.
constexpr uint32_t kHeadAt = 0x00000;
// OTP code words follow the 32-byte HEAD, two little-endian bytes per word.
constexpr uint32_t kOtpCodeAt = 0x00020;
// Tail block of HEAD: option words 8-15 in bytes 0-15, the used-option bitmap at 16, the expected
// chip ID at 29; command 0xEE falls back to byte 26.
constexpr uint32_t kHeadTailAt = 0x04FDE;
constexpr uint32_t kMtpEepromAt = 0x05800;
constexpr uint16_t kMtpEepromMax = 1008;  // EEPROM bytes a stored MTP project can carry
// The storage must reach kMtpCodeAt + 2 * words, which ProgramMtp checks before any read there.
constexpr uint32_t kMtpCodeAt = 0x10000;
// Offset in param_ of the algorithm byte; CheckAlgorithm takes 1 or 6 for OTP and 3 or 5 for MTP.
constexpr uint16_t kAlgorithmAt = 0x0060;
constexpr uint8_t kAlgoZc101 = 5;
// The stored MTP project behind HEAD: option block (configuration table, row bitmaps), chip
// signature, calibration, OpenShort, serial block, file checksum; the parameter block opens the
// EEPROM block.
constexpr uint32_t kMtpOptionAt = 0x00020;
// 256 configuration words (512 bytes), followed by 32 row-bitmap bytes whose bit k of row r names
// word 8r+k.
constexpr size_t kMtpTableBytes = 512;
// The signature word sits here; right behind it come the section item count and the sections, then
// the file checksum.
constexpr uint32_t kMtpIdentityAt = 0x00820;
constexpr size_t kMtpEepromImage = 2048;

// Result codes of CMD_PROGRAM.
constexpr uint8_t kDone = 0xFF;
// Failure codes go out after 0x01 in the second CMD_PROGRAM reply; kDone is never sent, because
// success answers 0x00.
constexpr uint8_t kErrNoChip = 1;
constexpr uint8_t kErrBlank = 2;
constexpr uint8_t kErrProgram = 3;
constexpr uint8_t kErrOption = 6;
constexpr uint8_t kErrRolling = 8;
constexpr uint8_t kErrLoad = 9;
constexpr uint8_t kErrChipId = 12;
constexpr uint8_t kErrLimit = 15;

// Example: bytes 0x34, 0x12 give 0x1234.
uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t Le32(const uint8_t* p) {
    // The top byte is shifted as uint32_t, so a p[3] of 0x80 or more never goes through a signed
    // int shift.
    return static_cast<uint32_t>(p[0] | (p[1] << 8) | (p[2] << 16)) |
           (static_cast<uint32_t>(p[3]) << 24);
}

// The report starts zeroed, so every byte after `head` stays 0.
void Reply(std::deque<HidReport>& replies, std::initializer_list<uint8_t> head) {
    HidReport r{};
    std::copy(head.begin(), head.end(), r.begin());
    replies.push_back(r);
}

// Every byte from `from` to the end of the report must be zero.
bool ZeroFrom(const HidOutReport& request, size_t from) {
    // A `from` equal to the report size checks an empty range and yields true.
    return std::all_of(request.begin() + static_cast<std::ptrdiff_t>(from), request.end(),
                       [](uint8_t b) { return b == 0; });
}

uint32_t A24(const HidOutReport& r, size_t at) {
    // Example: bytes 0x00, 0x58, 0x00 give 0x5800.
    return static_cast<uint32_t>(r[at] | (r[at + 1] << 8) | (r[at + 2] << 16));
}

bool InStorage(CSimInstrument& instrument, uint64_t address, uint64_t length) {
    // The sum is taken in 64 bits, so a 24-bit address plus a length cannot wrap past the storage
    // size.
    return address + length <= instrument.Storage().size();
}

}  // namespace

bool CSimOtpHandler::Mtp(const CSimInstrument& instrument) const {
    // The OTP form is used for codes 1 and 6, which are installed on the same handler.
    return instrument.SelectedFamily() == 3 || instrument.SelectedFamily() == 5;
}

bool CSimOtpHandler::HandleReport(CSimInstrument& instrument, const HidOutReport& request,
                                  std::deque<HidReport>& replies) {
    // Each group returns false only for command bytes it does not own, so at most one group
    // answers; false from all four means the command is unknown here.
    return Storage(instrument, request, replies) || Param(request, replies) ||
           Target(instrument, request, replies) || Commands(instrument, request, replies);
}

// Status answers carry 1 (done) or 2 (refused) in byte 0; reads, the version, the statistics and
// the chip ID are data alone. CMD_PROGRAM answers "started" and then its result: 0, or 1 and a
// result code.
void CSimOtpHandler::FaultAnswer(const HidOutReport& request, SimAnswerFault fault,
                                 std::deque<HidReport>& replies) {
    // Default: the status form, with its status in byte 0 and kRefused as the failure value; the
    // read, version, statistics and chip ID commands switch to the data form.
    SimReplyForm form{0, kRefused, std::nullopt};
    switch (request[1]) {
        case 0x13:
        case 0x15:
        case 0x16:
        case 0x17:
        case 0x18:
        case 0xEE:
            form = kSimDataReply;
            break;
        case 0x04:
            // The ready query answers a status and then a ready flag, so the data part starts at
            // byte 1.
            form.data = 1;
            break;
        case 0x26:
            // The OTP form answers a status before the data; the MTP one sends the data alone.
            if (replies.size() == 2) form.Apply(replies.front(), {fault.status, false});
            // Whichever form was used, the data report is the last reply queued.
            kSimDataReply.Apply(replies.back(), {false, fault.corrupt});
            return;
        case 0x42: {
            if (replies.size() != 2) break;  // refused at once, in the status form
            // The second reply holds the outcome; a status fault turns it into a failure with
            // kErrProgram, and a corrupt fault is applied to the result form, whose failure marker
            // is 0x01 in byte 0.
            HidReport& result = replies.back();
            if (fault.status) {
                result[0] = 0x01;
                result[1] = kErrProgram;
            }
            SimReplyForm{0, 0x01, std::nullopt}.Apply(result, {false, fault.corrupt});
            return;
        }
        default:
            break;
    }
    form.Apply(replies.front(), fault);
}

// ---------------------------------------------------------------------------------------------
// Instrument storage (0x12 write with a 2-byte status, 0x13 read), A24 addresses, pieces of at
// most 32 bytes.

bool CSimOtpHandler::Storage(CSimInstrument& instrument, const HidOutReport& request,
                             std::deque<HidReport>& replies) {
    // Layout: A24 address in bytes 2-4, length in byte 5, write data from byte 6; every byte after
    // the data must be zero.
    const uint8_t command = request[1];
    if (command != 0x12 && command != 0x13) return false;
    const uint32_t address = A24(request, 2);
    const uint8_t length = request[5];
    // Example: a write of 4 bytes must have zeros from byte 10 on, and a read must have zeros from
    // byte 6 on.
    const bool shapeOk = length >= 1 && length <= kPiece &&
                         ZeroFrom(request, command == 0x12 ? 6u + length : 6u);
    if (command == 0x12) {
        if (!shapeOk || !InStorage(instrument, address, length)) {
            // A write answers a two-byte status, with 0 in the second byte either way.
            Reply(replies, {kRefused, 0});
            return true;
        }
        std::memcpy(instrument.Storage().data() + address, &request[6], length);
        Reply(replies, {kOk, 0});
        return true;
    }
    // A malformed read gets no answer.
    if (!shapeOk || !InStorage(instrument, address, length)) return true;
    HidReport r{};
    std::memcpy(r.data(), instrument.Storage().data() + address, length);
    // When the instrument marks this read for corruption, each data byte goes out inverted.
    if (instrument.CorruptingReads(request)) {
        for (size_t i = 0; i < length; ++i) r[i] = static_cast<uint8_t>(~r[i]);
    }
    replies.push_back(r);
    return true;
}

// The parameter area (0x14 write with a 1-byte status, 0x15 read), A16 addresses.
bool CSimOtpHandler::Param(const HidOutReport& request, std::deque<HidReport>& replies) {
    const uint8_t command = request[1];
    if (command != 0x14 && command != 0x15) return false;
    // The parameter area uses a two-byte little-endian address in bytes 2-3, a length in byte 4
    // and data from byte 5.
    const uint32_t address = request[2] | (request[3] << 8);
    const uint8_t length = request[4];
    // The range check lives in shapeOk, so a read past param_ is dropped silently and a write past
    // it is refused.
    const bool shapeOk = length >= 1 && length <= kPiece &&
                         address + length <= param_.size() &&
                         ZeroFrom(request, command == 0x14 ? 5u + length : 5u);
    if (command == 0x14) {
        if (!shapeOk) {
            Reply(replies, {kRefused});
            return true;
        }
        std::memcpy(param_.data() + address, &request[5], length);
        Reply(replies, {kOk});
        return true;
    }
    if (!shapeOk) return true;
    HidReport r{};
    std::memcpy(r.data(), param_.data() + address, length);
    replies.push_back(r);
    return true;
}

// ---------------------------------------------------------------------------------------------
// The target: feature block, power, status, code/option reads (0x16) and EEPROM reads (0x26).

bool CSimOtpHandler::OptionWindow(uint32_t address, size_t& index) const {
    // Option words can be read at two bases; the index is relative to the base, so 0x4002 gives
    // index 2.
    for (uint32_t base : {0x2000u, 0x4000u}) {
        if (address >= base && address < base + kSimOtpOptionWords) {
            index = address - base;
            return true;
        }
    }
    return false;
}

uint16_t CSimOtpHandler::ChipWord(uint32_t byteAddress) const {
    // The byte address is halved to a word index, and words past the chip read 0xFFFF.
    const size_t word = byteAddress / 2;
    return word < chip_.code.size() ? chip_.code[word] : 0xFFFF;
}

bool CSimOtpHandler::Target(CSimInstrument& instrument, const HidOutReport& request,
                            std::deque<HidReport>& replies) {
    switch (request[1]) {
        case 0x01: {  // feature block: 32 bytes of the chip interface image
            // A chip with no feature image takes any block; otherwise request bytes 2-33 must
            // equal it.
            const bool fits = !chip_.feature ||
                              std::equal(chip_.feature->begin(), chip_.feature->end(), &request[2]);
            Reply(replies, {ZeroFrom(request, 34) && fits ? kOk : kRefused});
            return true;
        }
        case 0x20: {  // power on: 5 parameter bytes (OTP) or 5 + chip ID + model (MTP)
            const bool mtp = Mtp(instrument);
            // MTP compares the model byte at 8 (zeros required from 9); OTP compares the password
            // from byte 2 (zeros required from 7).
            const bool takes =
                mtp ? !chip_.model || *chip_.model == request[8]
                    : !chip_.password ||
                          std::equal(chip_.password->begin(), chip_.password->end(), &request[2]);
            const bool ok = ZeroFrom(request, mtp ? 9 : 7) && takes;
            // A refused power-on leaves an already powered target on.
            powered_ = powered_ || ok;
            Reply(replies, {ok ? kOk : kRefused});
            return true;
        }
        case 0x21:
            // Power-off clears the power even when the request is refused for stray bytes.
            powered_ = false;
            Reply(replies, {ZeroFrom(request, 2) ? kOk : kRefused});
            return true;
        case 0x04: {
            // Only subcommand 0x02 is a status query.
            if (request[2] != 0x02 || !ZeroFrom(request, 3)) {
                Reply(replies, {kRefused, 0});
                return true;
            }
            const bool ready = powered_ && notReady_ == 0;
            // notReady_ counts queries still to report not ready; with 2, the first two answer 0
            // even when powered and the third answers 1.
            if (notReady_ > 0) --notReady_;
            Reply(replies, {kOk, static_cast<uint8_t>(ready ? 1 : 0)});
            return true;
        }
        case 0x16: {
            const uint32_t address = A24(request, 2);
            const uint8_t length = request[5];
            // An unpowered target or a malformed request gets no answer.
            if (!powered_ || length == 0 || length > kPiece || length % 2 != 0 ||
                !ZeroFrom(request, 6)) {
                return true;
            }
            HidReport r{};
            size_t index = 0;
            if (OptionWindow(address, index)) {
                for (size_t w = 0; w < length / 2u; ++w) {
                    const uint16_t word =
                        index + w < chip_.option.size() ? chip_.option[index + w] : 0xFFFF;
                    r[2 * w] = static_cast<uint8_t>(word);
                    r[2 * w + 1] = static_cast<uint8_t>(word >> 8);
                }
            } else {
                for (size_t w = 0; w < length / 2u; ++w) {
                    // Word w is read at byte address address + 2w.
                    const uint16_t word = ChipWord(address + static_cast<uint32_t>(2 * w));
                    r[2 * w] = static_cast<uint8_t>(word);
                    r[2 * w + 1] = static_cast<uint8_t>(word >> 8);
                }
            }
            replies.push_back(r);
            return true;
        }
        case 0x26: {
            const uint32_t address = A24(request, 2);
            const uint8_t length = request[5];
            // The special MTP model takes a word address: word n is at byte 2n.
            const bool words = Mtp(instrument) && param_[kAlgorithmAt] == kAlgoZc101;
            // Example: word address 5 becomes byte offset 10, and the bound below checks that
            // offset.
            const uint32_t offset = words ? 2 * address : address;
            if (!powered_ || length == 0 || length > kPiece || !ZeroFrom(request, 6) ||
                offset + length > chip_.eeprom.size()) {
                return true;
            }
            // The OTP form answers a status first; the MTP one sends the data alone.
            if (!Mtp(instrument)) Reply(replies, {kOk});
            HidReport r{};
            std::memcpy(r.data(), chip_.eeprom.data() + offset, length);
            replies.push_back(r);
            return true;
        }
        default:
            return false;
    }
}

// ---------------------------------------------------------------------------------------------
// Commands: version, statistics, soft reset, program, chip ID, run after program.

bool CSimOtpHandler::Commands(CSimInstrument& instrument, const HidOutReport& request,
                              std::deque<HidReport>& replies) {
    switch (request[1]) {
        case 0x17: {
            if (!ZeroFrom(request, 2)) return true;
            HidReport r{};
            // Bytes 0-7 hold at most eight characters of firmware text, byte 8 stays zero and the
            // UID starts at byte 9.
            const std::string text = instrument.FirmwareText().substr(0, 8);
            std::copy(text.begin(), text.end(), r.begin());
            std::copy(instrument.Uid().begin(), instrument.Uid().end(), r.begin() + 9);
            replies.push_back(r);
            return true;
        }
        case 0x18: {
            if (request[2] != 0x02 || !ZeroFrom(request, 3)) return true;
            HidReport r{};
            // Bytes 0-3 hold total_ and bytes 4-7 hold passed_, each little-endian.
            for (int i = 0; i < 4; ++i) {
                r[static_cast<size_t>(i)] = static_cast<uint8_t>(total_ >> (8 * i));
                r[static_cast<size_t>(4 + i)] = static_cast<uint8_t>(passed_ >> (8 * i));
            }
            replies.push_back(r);
            return true;
        }
        case 0x35:
            // A soft reset is never answered; it is counted only when the rest of the report is
            // zero.
            if (ZeroFrom(request, 2)) ++softResets_;
            return true;
        case 0x42: {
            if (!ZeroFrom(request, 2)) {
                Reply(replies, {kRefused});
                return true;
            }
            // "Started" is sent before the outcome; total_ counts every accepted program, failed
            // ones too.
            Reply(replies, {0x00});
            ++total_;
            const uint8_t code = Mtp(instrument) ? ProgramMtp(instrument) : ProgramOtp(instrument);
            if (code == kDone) {
                ++passed_;
                ++chip_.programs;
                Reply(replies, {0x00});
            } else {
                Reply(replies, {0x01, code});
            }
            return true;
        }
        case 0xEE: {
            if (!ZeroFrom(request, 2)) return true;
            const auto& storage = instrument.Storage();
            // A chip with its own ID answers that ID; otherwise the byte stored in the tail block
            // is sent.
            const uint8_t id = chip_.chipId.value_or(storage[kHeadTailAt + 26]);
            Reply(replies, {id});
            return true;
        }
        case 0x70:
            // Byte 2 is free; only bytes 3 and up must be zero.
            Reply(replies, {ZeroFrom(request, 3) ? kOk : kRefused});
            return true;
        default:
            return false;
    }
}

uint8_t CSimOtpHandler::CheckAlgorithm(bool mtp) const {
    const uint8_t algorithm = param_[kAlgorithmAt];
    const bool known = mtp ? (algorithm == 3 || algorithm == 5) : (algorithm == 1 || algorithm == 6);
    return known ? kDone : kErrLoad;
}

bool CSimOtpHandler::ChipTakesAlgorithm() const {
    // A chip that names no algorithm takes any; a mismatch reads as no chip (kErrNoChip).
    return !chip_.algorithm || *chip_.algorithm == param_[kAlgorithmAt];
}

uint8_t CSimOtpHandler::ProgramOtp(CSimInstrument& instrument) {
    if (CheckAlgorithm(false) != kDone) return kErrLoad;
    std::vector<uint8_t>& s = instrument.Storage();
    const uint8_t* head = &s[kHeadAt];
    const uint8_t* tail = &s[kHeadTailAt];
    // HEAD bytes 2-3 give the code length in words.
    const uint16_t words = Le16(head + 2);
    // A stored program longer than the chip cannot be loaded into it.
    if (words > chip_.code.size()) return kErrLoad;
    // The stored project must be whole: its file checksum covers every section.
    size_t at = kOtpCodeAt + 2u * words;
    at += 2;  // the chip signature
    const size_t items = s[at];
    if (items > 8) return kErrLoad;
    // The count byte and sections take 4 + 12 per item + 10 bytes; with 2 items, `at` moves by 38.
    at += 4 + 12 * items + 10;
    const size_t rollingAt = at;
    // HEAD bit 0x20 adds a rolling-code block: a count byte (count - 1 in the low 3 bits), `count`
    // word pairs, `count` addresses and a step byte, that is 4 * (s & 7) + 6 bytes.
    if ((head[0] & 0x20) != 0) at += 4u * (s[at] & 7u) + 6u;
    // The checksum covers HEAD's 32 bytes and everything from the code up to `at`, where the
    // stored checksum sits.
    uint16_t crc = Crc16Xmodem(head, 32);
    crc = Crc16Xmodem(&s[kOtpCodeAt], at - kOtpCodeAt, crc);
    if (crc != Le16(&s[at])) return kErrLoad;

    const uint32_t limit = Le32(head + 4);
    // The key covers HEAD through the checksum, so any change to the stored project restarts
    // projectPrograms_ at 0.
    const uint16_t key = Crc16Xmodem(&s[kHeadAt], at + 2);
    if (key != projectKey_) {
        projectKey_ = key;
        projectPrograms_ = 0;
    }
    // HEAD bytes 4-7 give the limit, and 0 means no limit. projectPrograms_ grows for every
    // attempt that passes the chip checks below, even one that then fails to program.
    if (limit != 0 && projectPrograms_ >= limit) return kErrLimit;
    if (!ChipTakesAlgorithm()) return kErrNoChip;
    if (chip_.chipId && *chip_.chipId != tail[29]) return kErrChipId;
    // HEAD bit 0x04 asks for a blank check: each target word must be 0xFFFF or 0x3FFF.
    if ((head[0] & 0x04) != 0) {
        for (size_t n = 0; n < words; ++n) {
            if (chip_.code[n] != 0xFFFF && chip_.code[n] != 0x3FFF) return kErrBlank;
        }
    }
    ++projectPrograms_;
    uint8_t result = kDone;
    for (size_t n = 0; n < words; ++n) {
        const uint16_t want = Le16(&s[kOtpCodeAt + 2 * n]);
        // OTP cells only clear bits; example: 0x3FF0 & 0x1234 gives 0x1230, not 0x1234, so the
        // result is kErrProgram, and the loop still writes the remaining words.
        chip_.code[n] &= want;
        if (chip_.code[n] != want && result == kDone) result = kErrProgram;
    }
    // Bit k of the tail bitmap selects option word k, taken from HEAD for words 0-7 and from the
    // tail for words 8-15.
    const uint16_t used = Le16(tail + 16);
    for (size_t k = 0; k < 16; ++k) {
        if ((used & (1u << k)) == 0) continue;
        const uint16_t want = k < 8 ? Le16(head + 16 + 2 * k) : Le16(tail + 2 * (k - 8));
        chip_.option[k] &= want;
        if (chip_.option[k] != want && result == kDone) result = kErrOption;
    }
    // The rolling code is written only after code and options succeeded.
    if ((head[0] & 0x20) != 0 && result == kDone) {
        const size_t count = (s[rollingAt] & 7u) + 1;
        const uint8_t step = s[rollingAt + 4 * count + 1];
        for (size_t i = 0; i < count; ++i) {
            uint8_t& literal = s[rollingAt + 1 + 2 * i];
            // Each entry holds a low literal byte and a high byte; its target address is in the
            // address list after the pairs.
            const uint16_t word = static_cast<uint16_t>(s[rollingAt + 2 + 2 * i] << 8 | literal);
            const uint16_t address = Le16(&s[rollingAt + 1 + 2 * count + 2 * i]);
            if (address >= chip_.code.size()) return kErrRolling;
            chip_.code[address] &= word;
            if (chip_.code[address] != word) return kErrRolling;
            // The stored literal moves on by `step` (modulo 256), so the next program writes the
            // next value.
            literal = static_cast<uint8_t>(literal + step);
        }
    }
    return result;
}

bool CSimOtpHandler::MtpProjectWhole(const std::vector<uint8_t>& s, uint16_t words) {
    const uint8_t* head = &s[kHeadAt];
    const uint8_t* param = &s[kMtpEepromAt];
    const uint8_t* options = &s[kMtpOptionAt];
    const uint16_t eepromSize = Le16(param);
    // Parameter bytes 0-1 give the EEPROM data size, which follows the 16-byte parameter block.
    if (eepromSize > kMtpEepromMax) return false;
    // A configuration table is used when parameter byte 6 is 0 and byte 7 is 1 or more.
    const bool table = param[6] == 0 && param[7] >= 1;
    // Signature: the configuration words the row bitmaps name (else HEAD's first eight option
    // words), the code, and with a table and the blank-check step the EEPROM data.
    uint16_t identity = 0;
    if (table) {
        for (size_t r = 0; r < 32; ++r) {
            for (size_t k = 0; k < 8; ++k) {
                if ((options[kMtpTableBytes + r] >> k & 1) == 0) continue;
                identity = Crc16Xmodem(options + 2 * (8 * r + k), 2, identity);
            }
        }
    } else {
        identity = Crc16Xmodem(head + 16, 16);
    }
    identity = Crc16Xmodem(&s[kMtpCodeAt], 2u * words, identity);
    // The EEPROM data enters the signature only with a table and HEAD bit 0x04.
    if (table && (head[0] & 0x04) != 0) identity = Crc16Xmodem(param + 16, eepromSize, identity);
    if (identity != Le16(&s[kMtpIdentityAt])) return false;
    // File checksum: HEAD, code, signature, calibration and OpenShort as stored, the parameter
    // block (its code-checksum address counted as zero without a table), the 2048-byte EEPROM
    // image (zero behind its data) and the table.
    size_t at = kMtpIdentityAt + 2;
    const size_t items = s[at];
    if (items > 8) return false;
    const size_t sections = 4 + 12 * items + 10;
    uint16_t crc = Crc16Xmodem(head, 32);
    crc = Crc16Xmodem(&s[kMtpCodeAt], 2u * words, crc);
    // The signature word and the sections are hashed as stored, starting at the signature.
    crc = Crc16Xmodem(&s[kMtpIdentityAt], 2 + sections, crc);
    at += sections;
    std::array<uint8_t, 16> block{};
    std::copy_n(param, block.size(), block.begin());
    // Without a table, bytes 8-9 of the parameter block are counted as zero.
    if (!table) block[8] = block[9] = 0;
    crc = Crc16Xmodem(block.data(), block.size(), crc);
    // The EEPROM image is always hashed as 2048 bytes, zero behind the data.
    std::vector<uint8_t> eeprom(kMtpEepromImage, 0);
    std::copy_n(param + 16, eepromSize, eeprom.begin());
    crc = Crc16Xmodem(eeprom.data(), eeprom.size(), crc);
    if (table) crc = Crc16Xmodem(options, kMtpTableBytes, crc);
    return crc == Le16(&s[at]);
}

uint8_t CSimOtpHandler::ProgramMtp(CSimInstrument& instrument) {
    if (CheckAlgorithm(true) != kDone) return kErrLoad;
    std::vector<uint8_t>& s = instrument.Storage();
    const uint8_t* head = &s[kHeadAt];
    const uint8_t* tail = &s[kHeadTailAt];
    const uint16_t words = Le16(head + 2);
    // A stored program longer than the chip cannot be loaded into it.
    if (words > chip_.code.size() || kMtpCodeAt + 2u * words > s.size()) return kErrLoad;
    // With HEAD bit 0x20 set, the signature and file-checksum checks are skipped.
    if ((head[0] & 0x20) == 0 && !MtpProjectWhole(s, words)) return kErrLoad;
    const uint32_t limit = Le32(head + 4);
    // Unlike OTP, the MTP key covers only HEAD and the code.
    uint16_t key = Crc16Xmodem(head, 32);
    key = Crc16Xmodem(&s[kMtpCodeAt], 2u * words, key);
    if (key != projectKey_) {
        projectKey_ = key;
        projectPrograms_ = 0;
    }
    if (limit != 0 && projectPrograms_ >= limit) return kErrLimit;
    if (!ChipTakesAlgorithm()) return kErrNoChip;
    if (chip_.chipId && *chip_.chipId != tail[29]) return kErrChipId;
    ++projectPrograms_;
    // MTP words are overwritten, not ANDed.
    for (size_t n = 0; n < words; ++n) chip_.code[n] = Le16(&s[kMtpCodeAt + 2 * n]);
    const uint16_t used = Le16(tail + 16);
    for (size_t k = 0; k < 16; ++k) {
        if ((used & (1u << k)) == 0) continue;
        chip_.option[k] = k < 8 ? Le16(head + 16 + 2 * k) : Le16(tail + 2 * (k - 8));
    }
    const uint16_t eepromSize = Le16(&s[kMtpEepromAt]);
    // This check runs after code and options are written and projectPrograms_ has grown, so a
    // kErrLoad here leaves them changed.
    if (eepromSize > kMtpEepromMax || eepromSize > chip_.eeprom.size()) return kErrLoad;
    std::copy_n(&s[kMtpEepromAt + 16], eepromSize, chip_.eeprom.begin());
    return kDone;
}

std::vector<uint8_t> CSimOtpHandler::SaveState() const {
    StateWriter out;
    out.U8(kStateVersion);
    // Code words are saved as little-endian bytes and handed to Area with 0xFF, the byte value of
    // a blank word. powered_, notReady_ and softResets_ are not saved.
    std::vector<uint8_t> code(2 * chip_.code.size());
    for (size_t n = 0; n < chip_.code.size(); ++n) {
        code[2 * n] = static_cast<uint8_t>(chip_.code[n]);
        code[2 * n + 1] = static_cast<uint8_t>(chip_.code[n] >> 8);
    }
    out.Area(code, 0xFF);
    std::vector<uint8_t> option;
    for (uint16_t w : chip_.option) {
        option.push_back(static_cast<uint8_t>(w));
        option.push_back(static_cast<uint8_t>(w >> 8));
    }
    out.Blob(option);
    out.Blob(chip_.eeprom);
    // A presence flag, then the ID or 0.
    out.U8(chip_.chipId ? 1 : 0);
    out.U8(chip_.chipId.value_or(0));
    out.U32(chip_.programs);
    out.Blob(param_);
    out.U32(total_);
    out.U32(passed_);
    out.U32(projectPrograms_);
    // The 16-bit key is widened to 32 bits here; Decode narrows it back.
    out.U32(projectKey_);
    return out.Take();
}

bool CSimOtpHandler::Decode(std::span<const uint8_t> state, Saved& saved) {
    StateReader in(state);
    StateArea area;
    std::vector<uint8_t> option, eeprom, param;
    uint8_t version = 0, hasId = 0, id = 0;
    uint32_t key = 0;
    // Versions 1 and 2 are read, the code area in the format of its version. Each array must match
    // the chip's size, and AtEnd refuses trailing bytes.
    if (!in.U8(version) || version < 1 || version > kStateVersion ||
        !in.Area(area, static_cast<StateFormat>(version)) || !in.Blob(option) || !in.Blob(eeprom) ||
        !in.U8(hasId) || !in.U8(id) || !in.U32(saved.chip.programs) || !in.Blob(param) ||
        !in.U32(saved.total) || !in.U32(saved.passed) || !in.U32(saved.projectPrograms) ||
        !in.U32(key) || !in.AtEnd() || area.size != 2 * kSimOtpWords ||
        option.size() != 2 * kSimOtpOptionWords || eeprom.size() != kSimOtpEeprom ||
        param.size() != saved.param.size()) {
        return false;
    }
    const std::vector<uint8_t> code = area.Bytes();
    for (size_t n = 0; n < kSimOtpWords; ++n) saved.chip.code[n] = Le16(&code[2 * n]);
    for (size_t k = 0; k < kSimOtpOptionWords; ++k) saved.chip.option[k] = Le16(&option[2 * k]);
    saved.chip.eeprom = std::move(eeprom);
    saved.chip.chipId = hasId != 0 ? std::optional<uint8_t>(id) : std::nullopt;
    std::copy(param.begin(), param.end(), saved.param.begin());
    saved.projectKey = static_cast<uint16_t>(key);
    return true;
}

bool CSimOtpHandler::CheckState(std::span<const uint8_t> state) const {
    Saved saved;
    // An empty record is valid and LoadState leaves the current state as it is.
    return state.empty() || Decode(state, saved);
}

bool CSimOtpHandler::LoadState(std::span<const uint8_t> state) {
    if (state.empty()) return true;
    Saved saved;
    // Decoding into a separate Saved means a bad record changes nothing.
    if (!Decode(state, saved)) return false;
    chip_ = std::move(saved.chip);
    param_ = saved.param;
    total_ = saved.total;
    passed_ = saved.passed;
    projectPrograms_ = saved.projectPrograms;
    projectKey_ = saved.projectKey;
    return true;
}

void InstallOtpSimHandler(CSimInstrument& instrument) {
    auto handler = std::make_shared<CSimOtpHandler>();
    // One handler serves all four codes, so OTP and MTP families share the chip, the parameter
    // area and the counters.
    for (uint8_t code : {uint8_t{1}, uint8_t{3}, uint8_t{5}, uint8_t{6}}) {
        instrument.SetFamilyHandler(code, handler);
    }
}

void InstallOtpSimHandler(CSimulator& simulator) {
    // The installer runs for each instrument the simulator creates.
    simulator.AddHandlerInstaller([](CSimInstrument& instrument) { InstallOtpSimHandler(instrument); });
}

CSimOtpHandler* OtpSimHandler(CSimInstrument& instrument) {
    // dynamic_cast gives null when code 1 has no handler or a handler of another type.
    return dynamic_cast<CSimOtpHandler*>(instrument.FamilyHandler(1));
}

}  // namespace qk
