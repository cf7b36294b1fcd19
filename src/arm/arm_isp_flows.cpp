/*
 * Runs the two ISP Mode flows, programming and reading, over a channel made from the burner's
 * device path. Each flow builds a Flow on the stack. The Flow owns the channel, reports failures
 * and progress through the burner, and closes the channel in its destructor, so every return
 * closes it. Both flows open the channel and synchronise before any transfer, then move data in 1
 * KB pieces. The CArmBurner members at the end let the instrument connection steps succeed without
 * an instrument when ISP Mode runs on a serial device path.
 */
#include "arm/arm_isp_flows.h"

#include <algorithm>
#include <array>
#include <memory>
#include <string>

#include "arm/arm_burner.h"
#include "arm/arm_isp_channel.h"
#include "arm/arm_texts.h"
#include "burner/burner.h"
#include "burner/log_buffer.h"
#include "burner/serial_ports.h"

namespace qk {
namespace {

// The ISP flows speak English in both languages.
constexpr const char* kOpenFailed = "Error: Failed to open ISP channel";
constexpr const char* kHandshakeFailed = "Error: ISP handshake failed";
constexpr const char* kVersionFailed = "Error: Failed to get version";
constexpr const char* kEraseFailed = "Error: Erase failed";
constexpr const char* kVerifyFailed = "Error: Verify failed";
constexpr const char* kGoFailed = "Error: GoStart failed";
constexpr const char* kReadFailed = "Error: ISP read failed";
constexpr const char* kStartHand = "Start Hand";
constexpr const char* kStartErase = "Start Erase";
constexpr const char* kStartWrite = "Start Write";
constexpr const char* kStartVerify = "Start Verify";

// Piece size of both flows: the loops advance by it, Kilobytes counts progress in it, and the
// verify buffer holds exactly one piece.
constexpr uint32_t kFlowPiece = 1024;
constexpr uint32_t kFlowReadMs = 2000;
// Progress range of the preparation phase; only positions 1 to 4 are set before writing replaces
// the range.
constexpr int kPrepareSteps = 7;

class Flow {
public:
    explicit Flow(CBurner& burner)
        : burner_(burner), channel_(MakeArmIspChannel(burner.DevicePath())) {}
    // Runs on every exit of a flow, including a failed Open.
    ~Flow() { channel_->Close(); }
    Flow(const Flow&) = delete;
    Flow& operator=(const Flow&) = delete;

    IArmIspChannel& Channel() { return *channel_; }
    // Logs text and yields false, so a flow can end with return Fail(...).
    bool Fail(const std::string& text) {
        burner_.LogText(true, text);
        return false;
    }
    void Log(const std::string& text) { burner_.LogText(true, text); }
    // A new range always restarts the position at 0; without a main window progress is skipped.
    void Range(int total) {
        if (burner_.hwndMain != nullptr) burner_.hwndMain->SetProgressRange(total);
        Position(0);
    }
    void Position(int position) {
        if (burner_.hwndMain != nullptr) burner_.hwndMain->SetProgressPos(position);
    }
    bool Start() {
        if (!channel_->Open(&burner_)) return Fail(kOpenFailed);
        return true;
    }

private:
    CBurner& burner_;
    std::unique_ptr<IArmIspChannel> channel_;
};

// Rounds up to whole pieces: 1025 bytes give 2, 1024 give 1, 0 gives 0.
int Kilobytes(uint32_t bytes) { return static_cast<int>((bytes + kFlowPiece - 1) / kFlowPiece); }

}  // namespace

bool IspAutoProgram(CBurner& burner, uint8_t steps, std::span<const uint8_t> code) {
    Flow flow(burner);
    IArmIspChannel& channel = flow.Channel();
    flow.Range(kPrepareSteps);
    if (!flow.Start()) return false;
    flow.Position(1);
    flow.Log(kStartHand);
    if (!channel.Handshake()) return flow.Fail(kHandshakeFailed);
    flow.Position(2);
    std::string version;
    if (!channel.GetVersion(version)) return flow.Fail(kVersionFailed);
    flow.Log(version);
    flow.Position(3);
    flow.Log(kStartErase);
    if ((steps & kIspStepErase) != 0 && !channel.EraseAll()) return flow.Fail(kEraseFailed);
    flow.Position(4);

    // Code beyond kIspMaxSize is not written; a size of 0 skips both loops but Go still runs.
    const auto size = static_cast<uint32_t>(std::min<size_t>(code.size(), kIspMaxSize));
    if ((steps & kIspStepProgram) != 0) {
        flow.Log(kStartWrite);
        // pages is at least 1, so the range 2*pages is never 0. Example: 2500 bytes are 3 pieces,
        // range 6, write positions 1..3, verify positions 4..6.
        const int pages = size == 0 ? 1 : Kilobytes(size);
        flow.Range(2 * pages);
        for (uint32_t offset = 0; offset < size; offset += kFlowPiece) {
            const uint32_t piece = std::min(kFlowPiece, size - offset);
            // A piece counts only when the channel acknowledged every one of its bytes; the
            // message gives its address and length.
            if (channel.WriteMemory(kIspFlashBase + offset, code.data() + offset, piece) != piece) {
                return flow.Fail(CLogBuffer::FormatArgs(Pick(atext::kIspWriteError, burner.langId),
                                                        kIspFlashBase + offset, piece));
            }
            flow.Position(Kilobytes(offset + piece));
        }
        flow.Position(pages);
        flow.Log(kStartVerify);
        // One reused buffer; each piece read back is compared with the same span of code.
        std::array<uint8_t, kFlowPiece> back{};
        for (uint32_t offset = 0; offset < size; offset += kFlowPiece) {
            const uint32_t piece = std::min(kFlowPiece, size - offset);
            if (channel.ReadMemory(kIspFlashBase + offset, back.data(), piece, kFlowReadMs) !=
                    piece ||
                !std::equal(back.begin(), back.begin() + piece, code.begin() + offset)) {
                return flow.Fail(kVerifyFailed);
            }
            flow.Position(pages + Kilobytes(offset + piece));
        }
    }
    // Go runs whether or not the program step was chosen.
    if (!channel.Go(kIspFlashBase)) return flow.Fail(kGoFailed);
    return true;
}

bool IspRead(CBurner& burner, uint32_t address, std::span<uint8_t> image, uint32_t size) {
    Flow flow(burner);
    IArmIspChannel& channel = flow.Channel();
    if (!flow.Start()) return false;
    if (!channel.Handshake()) return flow.Fail(kHandshakeFailed);
    // Clamped to the request, kIspMaxSize and the image, so reads never overrun image; zero means
    // success without reading.
    size = static_cast<uint32_t>(std::min<size_t>({size, kIspMaxSize, image.size()}));
    if (size == 0) return true;
    // Progress here counts bytes, not pieces.
    flow.Range(static_cast<int>(size));
    for (uint32_t offset = 0; offset < size; offset += kFlowPiece) {
        const uint32_t piece = std::min(kFlowPiece, size - offset);
        if (channel.ReadMemory(address + offset, image.data() + offset, piece, kFlowReadMs) !=
            piece) {
            return flow.Fail(kReadFailed);
        }
        flow.Position(static_cast<int>(offset + piece));
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// The ARM burner in ISP Mode on a serial port: the worker's instrument steps pass without an
// instrument.

bool CArmBurner::SerialIsp() const {
    // True only in ISP Mode on a serial device path, where no instrument takes part.
    return burnMode == kModeIsp && IsSerialDevicePath(DevicePath());
}

// For serial ISP this succeeds without running routine.
bool CArmBurner::CheckConnection(const std::function<bool()>& routine) {
    return SerialIsp() || CBurner::CheckConnection(routine);
}

bool CArmBurner::GoOnline() {
    if (SerialIsp() || CBurner::GoOnline()) return true;
    LogText(true, Pick(atext::kOnlineFailed, langId));
    return false;
}

bool CArmBurner::GoOffline() { return SerialIsp() || CBurner::GoOffline(); }

bool CArmBurner::Disconnect() { return SerialIsp() || CBurner::Disconnect(); }

}  // namespace qk
