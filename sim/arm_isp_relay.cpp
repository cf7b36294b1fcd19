/*
 * Simulates the instrument's UART relay to an ARM chip's boot loader. HandleReport sends each
 * ARM-family report one of two ways: to Relay, which feeds the counted bytes to the boot-loader
 * model and splits every frame it returns into input reports, or to HandleControl, which opens or
 * closes the relay and sets the UART. Both paths share the relay, baud and parity fields. A
 * control packet clears the baud, so a baud packet must follow it before relayed bytes get any
 * answer. SaveState and LoadState carry only the chip's written flash, and a load closes the
 * relay.
 */
#include "sim/arm_isp_relay.h"

#include <algorithm>

#include "burner/burner.h"
#include "burner/usb_package.h"
#include "sim/state_codec.h"

namespace qk {
namespace {

// Report byte offsets (byte 0 is the report id).
constexpr size_t kPacketZero = 1;
constexpr size_t kPacketKind = 2;
constexpr size_t kControlValue = 3;
constexpr size_t kBaudField = 3;
// Index of the count byte of a relay report; the at most 63 data bytes sit in bytes 1..63 just
// before it.
constexpr size_t kRelayCount = 64;
constexpr size_t kRelayMax = 63;

constexpr uint8_t kIspControl = 0x70;
constexpr uint8_t kBaudEven = 0x31;
constexpr uint8_t kBaudPlain = 0x32;
constexpr uint32_t kLowestBaud = 1200;
constexpr uint32_t kHighestBaud = 4000000;

// A reply with only byte 0 (the status) set and every other byte zero.
HidReport Status(uint8_t status) {
    HidReport reply{};
    reply[0] = status;
    return reply;
}

// True when every byte from `from` to the end is zero; `from` must not pass the report's end,
// which holds for the offsets used here.
bool ZeroFrom(const HidOutReport& request, size_t from) {
    return std::all_of(request.begin() + static_cast<std::ptrdiff_t>(from), request.end(),
                       [](uint8_t b) { return b == 0; });
}

}  // namespace

CSimIspRelay::CSimIspRelay(SimBootLoaderModel model) : chip_(model) {}

bool CSimIspRelay::HandleReport(CSimInstrument& instrument, const HidOutReport& request,
                                std::deque<HidReport>& replies) {
    if (instrument.SelectedFamily() != kFamilyArm) return false;
    // A report whose count byte is 0 or above 63 is not relay data, so control packets still reach
    // HandleControl while the relay is open.
    const uint8_t count = request[kRelayCount];
    if (relaying_ && count >= 1 && count <= kRelayMax) {
        Relay(request, replies);
        return true;
    }
    return HandleControl(request, replies);
}

void CSimIspRelay::FaultAnswer(const HidOutReport& request, SimAnswerFault fault,
                               std::deque<HidReport>& replies) {
    const uint8_t count = request[kRelayCount];
    // Anything but a relay report is answered in the plain status form, applied to the first
    // queued reply.
    if (!relaying_ || count == 0 || count > kRelayMax) {
        SimReplyForm{0, kSimFailStatus, {}}.Apply(replies.front(), fault);
        return;
    }
    // The boot loader's answer: its ACK is the status; a refused step is answered by a NACK
    // alone.
    if (fault.status) {
        HidReport nack{};
        nack[0] = kIspNack;
        replies.assign(1, nack);
        // The chip model is also told the step was refused, so the simulated boot loader and the
        // NACK sent back agree.
        chip_.RefuseStep();
    }
    // Corruption inverts byte 0 of the last reply, for example turning a lone NACK into its
    // complement.
    if (fault.corrupt) replies.back()[0] = static_cast<uint8_t>(~replies.back()[0]);
}

std::vector<uint8_t> CSimIspRelay::SaveState() const {
    const std::span<const uint8_t> flash = chip_.FlashArea().Made();
    // Blank pages from the end are passed over whole, then the bytes of the last page in use.
    size_t end = flash.size();
    while (end > 0) {
        // Start of the page that holds byte end-1; when the flash size is not a multiple of
        // kStatePage, the first span checked is the shorter tail page.
        const size_t page = (end - 1) / kStatePage * kStatePage;
        if (!IsBlank(flash.subspan(page, end - page), 0xFF)) break;
        end = page;
    }
    while (end > 0 && flash[end - 1] == 0xFF) --end;
    return std::vector<uint8_t>(flash.begin(), flash.begin() + static_cast<std::ptrdiff_t>(end));
}

bool CSimIspRelay::CheckState(std::span<const uint8_t> state) const {
    // Any length up to the flash size is accepted, the empty record included.
    return state.size() <= chip_.Model().flashSize;
}

bool CSimIspRelay::LoadState(std::span<const uint8_t> state) {
    if (!CheckState(state)) return false;
    // The flash is loaded first and the chip reset last, so the chip restarts on the restored
    // contents.
    chip_.LoadFlash(state);
    relaying_ = false;
    baud_ = 0;
    evenParity_ = false;
    chip_.Reset();
    return true;
}

bool CSimIspRelay::HandleControl(const HidOutReport& request, std::deque<HidReport>& replies) {
    if (request[kPacketZero] != 0x00) return false;
    const uint8_t kind = request[kPacketKind];
    if (kind == kIspControl) {
        const uint8_t value = request[kControlValue];
        // Only 0 or 1 with zero bytes after it is taken; other forms still count as handled and
        // get the fail status.
        if (!ZeroFrom(request, kControlValue + 1) || value > 1) {
            replies.push_back(Status(kSimFailStatus));
            return true;
        }
        // 1: reset released with the boot pin high, so the chip runs its boot loader.
        relaying_ = value == 1;
        // The baud is cleared on every control packet, so the UART must be set again after each
        // one.
        baud_ = 0;
        chip_.Reset();
        replies.push_back(Status(kStatusOk));
        return true;
    }
    if (kind == kBaudEven || kind == kBaudPlain) {
        // Little-endian baud in bytes 3..6: for example 00 C2 01 00 gives 0x1C200 = 115200.
        const uint32_t baud = uint32_t{request[kBaudField]} |
                              (uint32_t{request[kBaudField + 1]} << 8) |
                              (uint32_t{request[kBaudField + 2]} << 16) |
                              (uint32_t{request[kBaudField + 3]} << 24);
        if (!ZeroFrom(request, kBaudField + 4) || baud < kLowestBaud || baud > kHighestBaud) {
            replies.push_back(Status(kSimFailStatus));
            return true;
        }
        baud_ = baud;
        // 0x32 (no parity) is accepted here, but Relay then stays silent.
        evenParity_ = kind == kBaudEven;
        replies.push_back(Status(kStatusOk));
        return true;
    }
    // Other packet kinds are not this handler's and are left unhandled.
    return false;
}

void CSimIspRelay::Relay(const HidOutReport& request, std::deque<HidReport>& replies) {
    // Without the UART set up, or without the even parity the boot loader checks, the chip
    // sees no valid bytes and stays silent.
    if (baud_ == 0 || !evenParity_) return;
    const uint8_t count = request[kRelayCount];
    // Passes report bytes 1..count to the chip, which returns the frames it answers with.
    const auto frames = chip_.Feed(std::span(request.data() + 1, count));
    for (const std::vector<uint8_t>& frame : frames) {
        // Each frame is cut into report-sized pieces: with the 64-byte reports the header gives, a
        // 100-byte frame becomes two reports, the second holding 36 bytes followed by zeros. An
        // empty frame yields no report.
        for (size_t at = 0; at < frame.size(); at += kHidInSize) {
            HidReport reply{};
            const size_t take = std::min(kHidInSize, frame.size() - at);
            std::copy_n(frame.begin() + static_cast<std::ptrdiff_t>(at), take, reply.begin());
            replies.push_back(reply);
        }
    }
}

}  // namespace qk
