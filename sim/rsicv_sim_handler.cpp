/*
 * For instrument family 4, this code simulates a RISC-V target behind a probe. HandleReport looks
 * at the piece count byte of each out report. A value of 0 or above 63 makes the report a probe
 * packet, which Packet answers with a status byte or read data. Otherwise the report is a relay
 * piece, whose bytes go to CSimRsicvChip::Feed, and each answer is cut into in-report chunks.
 * Packets set the reset hold, the UART rate and flag, and work on the instrument's storage and a
 * 1024-byte config area. FaultAnswer rewrites replies for the fault plan, and the state functions
 * pack a version, the chip's blob and the config array.
 */
#include "sim/rsicv_sim_handler.h"

#include <algorithm>
#include <string_view>

#include "burner/usb_package.h"
#include "sim/state_codec.h"

namespace qk {
namespace {

// HandleReport declines every report while another family is selected, and RsicvSimHandler finds
// the handler under this code.
constexpr uint8_t kFamilyCode = 4;
constexpr uint8_t kStateVersion = 1;
// Report byte offsets (byte 0 is the report id).
constexpr size_t kKind = 1;
constexpr size_t kAddress = 2;
constexpr size_t kCount = 6;
constexpr size_t kData = 7;
// The relay length sits in byte 64, and data runs from byte 1, so at most 63 bytes fit; a count of
// 10 feeds bytes 1..10.
constexpr size_t kPieceCount = 64;
constexpr size_t kPieceMax = 63;
// These are the most data bytes one write or one read report may carry; read data fills a reply
// from byte 0.
constexpr uint32_t kWriteMax = 32;
constexpr uint32_t kReadMax = 64;
constexpr uint32_t kLowestBaud = 1200;
constexpr uint32_t kHighestBaud = 4000000;
constexpr std::string_view kStop = "2STOP";

// The status goes in byte 0, and the rest of the reply is zero.
HidReport Status(uint8_t status) {
    HidReport reply{};
    reply[0] = status;
    return reply;
}

// Packets must be zero after their fields; from == size checks an empty range and is true.
bool ZeroFrom(const HidOutReport& request, size_t from) {
    return std::all_of(request.begin() + static_cast<std::ptrdiff_t>(from), request.end(),
                       [](uint8_t b) { return b == 0; });
}

// For example, bytes 10 00 00 20 give 0x10000020.
uint32_t BigEndian32(const HidOutReport& r, size_t at) {
    return (uint32_t{r[at]} << 24) | (uint32_t{r[at + 1]} << 16) | (uint32_t{r[at + 2]} << 8) |
           r[at + 3];
}

}  // namespace

CSimRsicvHandler::CSimRsicvHandler(SimRsicvModel model) : chip_(model) {}

bool CSimRsicvHandler::HandleReport(CSimInstrument& instrument, const HidOutReport& request,
                                    std::deque<HidReport>& replies) {
    if (instrument.SelectedFamily() != kFamilyCode) return false;
    const uint8_t count = request[kPieceCount];
    if (count == 0 || count > kPieceMax) return Packet(instrument, request, replies);
    // A relay piece. Held in reset, or without the UART set up as the boot loader needs it,
    // the chip hears nothing.
    if (held_ || baud_ == 0 || !uartFlag_) return true;
    for (const std::vector<uint8_t>& answer : chip_.Feed(std::span(request.data() + 1, count))) {
        // An answer longer than one report spans several, and the last report is zero-padded.
        for (size_t at = 0; at < answer.size(); at += kHidInSize) {
            HidReport reply{};
            std::copy_n(answer.begin() + static_cast<std::ptrdiff_t>(at),
                        std::min(kHidInSize, answer.size() - at), reply.begin());
            replies.push_back(reply);
        }
    }
    return true;
}

void CSimRsicvHandler::FaultAnswer(const HidOutReport& request, SimAnswerFault fault,
                                   std::deque<HidReport>& replies) {
    const uint8_t count = request[kPieceCount];
    if (count == 0 || count > kPieceMax) {
        // The probe's packets answer a status in byte 0; a storage read is data alone.
        const SimReplyForm form =
            request[kKind] == 0xF4 ? kSimDataReply : SimReplyForm{0, kSimFailStatus, {}};
        form.Apply(replies.front(), fault);
        return;
    }
    // A relay piece: the chip's answer starts in the first reply.
    if (fault.status) {
        // All replies collapse into one that holds the chip's failure answer, built from the
        // header in the first reply.
        const std::vector<uint8_t> failed = chip_.FailedAnswer(replies.front());
        HidReport reply{};
        std::copy_n(failed.begin(), std::min(failed.size(), reply.size()), reply.begin());
        replies.assign(1, reply);
    }
    if (fault.corrupt) CSimRsicvChip::CorruptAnswer(replies.front());
}

bool CSimRsicvHandler::Packet(CSimInstrument& instrument, const HidOutReport& request,
                              std::deque<HidReport>& replies) {
    std::vector<uint8_t>& storage = instrument.Storage();
    auto answer = [&replies](bool ok) {
        replies.push_back(Status(ok ? kStatusOk : kSimFailStatus));
        return true;
    };
    // "2STOP" starts with the byte of a plain baud packet; its letters tell it apart.
    if (std::equal(kStop.begin(), kStop.end(), request.begin() + kKind)) {
        if (!ZeroFrom(request, kKind + kStop.size())) return answer(false);
        baud_ = 0;
        uartFlag_ = false;
        return answer(true);
    }
    switch (request[kKind]) {
        case 0x70: {
            const uint8_t n = request[kKind + 1];
            // Only 0 (hold) or 1 (release) is accepted, and the chip restarts either way.
            if (n > 1 || !ZeroFrom(request, kKind + 2)) return answer(false);
            held_ = n == 0;
            chip_.Reset();
            return answer(true);
        }
        case 0x31:
        case 0x32: {
            // The baud is little-endian: 00 C2 01 00 gives 0x0001C200, which is 115200.
            const uint32_t baud = uint32_t{request[2]} | (uint32_t{request[3]} << 8) |
                                  (uint32_t{request[4]} << 16) | (uint32_t{request[5]} << 24);
            if (!ZeroFrom(request, 6) || baud < kLowestBaud || baud > kHighestBaud) {
                return answer(false);
            }
            baud_ = baud;
            // After a 32 packet, the baud is set but uartFlag_ stays false, so relay pieces are
            // still ignored.
            uartFlag_ = request[kKind] == 0x31;
            return answer(true);
        }
        case 0xFE:
            if (!ZeroFrom(request, kKind + 1)) return answer(false);
            // The erase fills storage with 0xFF, and finished_ is cleared for the next download.
            std::fill(storage.begin(), storage.end(), 0xFF);
            finished_ = false;
            return answer(true);
        case 0xF6:
        case 0xE4: {
            const uint32_t address = BigEndian32(request, kAddress);
            const uint32_t count = request[kCount];
            const bool config = request[kKind] == 0xE4;
            // The sum is taken in 64 bits, so address 0xFFFFFFF0 plus count 32 cannot wrap past
            // the limit check.
            const size_t room = config ? config_.size() : storage.size();
            if (count == 0 || count > kWriteMax || !ZeroFrom(request, kData + count) ||
                uint64_t{address} + count > room) {
                return answer(false);
            }
            const uint8_t* data = request.data() + kData;
            if (config) {
                // Config bytes are plainly overwritten; unlike storage, they are not ANDed.
                std::copy_n(data, count, config_.data() + address);
            } else {
                // The storage is flash that the host erases (FE) before a download: a write
                // over bytes not erased since can only clear bits.
                for (uint32_t i = 0; i < count; ++i) storage[address + i] &= data[i];
            }
            return answer(true);
        }
        case 0xF4: {
            const uint32_t address = BigEndian32(request, kAddress);
            const uint32_t count = request[kCount];
            if (count == 0 || count > kReadMax || !ZeroFrom(request, kCount + 1) ||
                uint64_t{address} + count > storage.size()) {
                return answer(false);
            }
            HidReport reply{};
            std::copy_n(storage.begin() + address, count, reply.begin());
            // Only the returned copy is inverted; storage itself is unchanged.
            if (instrument.CorruptingReads(request)) {
                for (uint32_t i = 0; i < count; ++i) reply[i] ^= 0xFF;
            }
            replies.push_back(reply);
            return true;
        }
        case 0xE8:
            if (!ZeroFrom(request, kKind + 1)) return answer(false);
            finished_ = true;
            return answer(true);
        default:
            break;
    }
    // Any other kind is left untaken here.
    return false;
}

std::vector<uint8_t> CSimRsicvHandler::SaveState() const {
    StateWriter out;
    // The layout is a version byte, the chip's own state as a blob, then the 1024 config bytes.
    out.U8(kStateVersion);
    out.Blob(chip_.SaveState());
    out.Bytes(config_);
    return out.Take();
}

bool CSimRsicvHandler::Decode(std::span<const uint8_t> state, std::span<const uint8_t>& chip,
                              std::array<uint8_t, 1024>& config) {
    StateReader in(state);
    uint8_t version = 0;
    // Trailing bytes after the config make the record invalid.
    return in.U8(version) && version == kStateVersion && in.Blob(chip) && in.Bytes(config) &&
           in.AtEnd();
}

bool CSimRsicvHandler::CheckState(std::span<const uint8_t> state) const {
    std::span<const uint8_t> chip;
    std::array<uint8_t, 1024> config{};
    // An empty record passes; decoding into temporaries means the check changes nothing.
    return state.empty() || (Decode(state, chip, config) && chip_.CheckState(chip));
}

bool CSimRsicvHandler::LoadState(std::span<const uint8_t> state) {
    if (state.empty()) return true;
    std::span<const uint8_t> chip;
    std::array<uint8_t, 1024> config{};
    // Nothing is assigned unless decoding succeeds, and config_ changes only after the chip has
    // taken its part.
    if (!Decode(state, chip, config) || !chip_.LoadState(chip)) return false;
    config_ = config;
    return true;
}

void AttachRsicvSimHandler(CSimInstrument& instrument) {
    // One handler serves both as the family handler and as the UART relay, so both paths share its
    // state.
    auto handler = std::make_shared<CSimRsicvHandler>();
    instrument.SetFamilyHandler(kFamilyCode, handler);
    instrument.AddUartRelay(handler);
}

CSimRsicvHandler* RsicvSimHandler(CSimInstrument& instrument) {
    // The result is null when the handler registered under the code is of another type.
    return dynamic_cast<CSimRsicvHandler*>(instrument.FamilyHandler(kFamilyCode));
}

}  // namespace qk
