/*
 * Updates the instrument's firmware through the boot loader. The version texts it reports decide
 * which image is used ("EMUL.bin" or "WR.bin" in the given folder), how large the application area
 * is, and whether the instrument must first be switched into its boot loader. The image is loaded
 * into a buffer the size of the area, prefilled with 0xFF. It is then written in 32-byte chunks
 * between the BootCmd0 and BootCmd1 calls, and BootRun is called last. Any failed step logs a text
 * and returns false at once.
 */
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "burner/burner.h"
#include "burner/burner_texts.h"

namespace qk {

namespace {

constexpr uint32_t kAppBase = 0x08005000;
constexpr uint32_t kCapacityEmul = 0x3B000;
constexpr uint32_t kCapacityWr = 0x2D000;
constexpr uint32_t kErasePage = 1024;
constexpr uint32_t kChunk = 32;
constexpr uint32_t kUpdateWaitMs = 2000;
constexpr uint32_t kBootPollMs = 500;
constexpr int kBootPolls = 10;

bool Has(const std::string& text, const char* token) {
    return text.find(token) != std::string::npos;
}

}  // namespace

// Replaces the instrument's application firmware through its boot loader: identify the boot
// loader, switch the instrument into it when it still runs its application, erase the whole
// application area, write and read back every 32-byte chunk, then start the new image.
bool CBurner::UpdateFirmware(const std::string& firmwareFolder) {
    updateProgressEnd = 0;
    LogText(false, "CLEAR");
    if (!Connect()) {
        return false;
    }
    auto log = [this](const TextPair& text) { LogPrintf(true, "%s", Pick(text, langId)); };

    std::string image;
    bool enterBoot = false;
    std::string boot = m_pack->GetIapVersion();
    // The IAP-version query naming a V2.0 loader sets enterBoot, so the "Update" command is sent
    // further down. When only the boot-version query names a loader, no switch command is sent.
    if (Has(boot, "EMUL_IAP V2.0")) {
        image = "EMUL";
        enterBoot = true;
    } else if (Has(boot, "WR_IAP V2.0")) {
        image = "WR";
        enterBoot = true;
    } else if (Has(boot, "EMUL_IAP V1.0") || Has(boot, "WR_IAP V1.0")) {
        log(txt::kOldHardware);
        return false;
    } else {
        boot = m_pack->GetBootVersion();
        // This check must come before the plain "EMUL_IAP" test below, because "EMUL_IAP V1.0"
        // also contains "EMUL_IAP" and would otherwise be accepted.
        if (Has(boot, "EMUL_IAP V1.0")) {
            log(txt::kOldHardware);
            return false;
        }
        if (Has(boot, "EMUL_IAP")) {
            image = "EMUL";
        } else if (Has(boot, "WR_IAP V2.0")) {
            image = "WR";
        } else if (Has(boot, "WR_IAP V1.0")) {
            log(txt::kOldHardware);
            return false;
        } else {
            const std::string version = m_pack->GetVersion();
            log(Has(version, "WR") || Has(version, "EMUL") ? txt::kNotInUpdateState
                                                           : txt::kUnrecognizedFirmware);
            return false;
        }
    }
    log(txt::kStatusInit);

    const std::filesystem::path path = std::filesystem::path(firmwareFolder) / (image + ".bin");
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error)) {
        LogPrintf(true, "%s %s", Pick(txt::kFirmwareFileMissing, langId), path.string().c_str());
        return false;
    }
    // The capacity sets the erase range and the buffer size. For example, 0x2D000 is 184320 bytes,
    // which is 180 erase pages of 1024.
    const uint32_t capacity = Has(boot, "EMUL_IAP") ? kCapacityEmul : kCapacityWr;
    const uintmax_t fileSize = std::filesystem::file_size(path, error);
    if (error) {
        LogPrintf(true, "%s %s", Pick(txt::kFirmwareFileMissing, langId), path.string().c_str());
        return false;
    }
    if (fileSize > capacity) {
        log(txt::kFirmwareTooLarge);
        return false;
    }
    std::vector<uint8_t> buffer(capacity, 0xFF);
    std::ifstream file(path, std::ios::binary);
    // A short read leaves size at what gcount reports. The rest of the buffer keeps its 0xFF fill.
    file.read(reinterpret_cast<char*>(buffer.data()), static_cast<std::streamsize>(fileSize));
    const uint32_t size = static_cast<uint32_t>(file.gcount());
    // An image that yields no bytes would leave the instrument erased with nothing to start.
    if (size == 0) {
        log(txt::kFirmwareEmpty);
        return false;
    }

    if (enterBoot) {
        HidReport command{};
        // The report holds the six ASCII letters followed by zeros. Byte 0 of the reply must equal
        // kStatusOk.
        std::memcpy(command.data(), "Update", 6);
        if (!m_pack->SendReport(command, 1000) || !m_pack->ReceiveReport(command, 1000) ||
            command[0] != kStatusOk) {
            log(txt::kUpdateCommandFailed);
            return false;
        }
        Wait(kUpdateWaitMs);
        if (!Connect()) {
            return false;
        }
        bool inBoot = false;
        // There are up to 10 polls. A failing poll waits 500 ms, even after the last one, so a
        // loader that never shows up costs about 5 s of waiting after the 2000 ms pause.
        for (int attempt = 0; attempt < kBootPolls && !inBoot; ++attempt) {
            boot = m_pack->GetBootVersion();
            inBoot = Has(boot, "_IAP");
            if (!inBoot) {
                Wait(kBootPollMs);
            }
        }
        if (!inBoot) {
            log(txt::kEnterBootFailed);
            return false;
        }
    }

    log(txt::kDownloadStarting);
    // The range is 10% beyond the image size. Positions set in the loop stop at the last chunk's
    // offset, below size, so the bar never reaches its end during writing. For example, size 1000
    // gives a range of 1100.
    updateProgressEnd = static_cast<int>(static_cast<double>(size) * 1.1);
    if (hwndMain != nullptr) {
        hwndMain->SetProgressRange(updateProgressEnd);
    }
    LogText(false, "CLEAR");
    LogPrintf(true, "%s%s", Pick(txt::kStartUpdating, langId), boot.c_str());

    // Every step counts: a boot loader that refuses or does not answer one ends the update, so
    // an unanswered read-back (a zero-filled reply) is never taken for matching data.
    auto failAt = [this](const TextPair& text, uint32_t address) {
        // The picked text serves as the format string and receives the failing address.
        LogPrintf(true, Pick(text, langId), static_cast<unsigned>(address));
        return false;
    };
    if (!m_pack->BootCmd0()) {
        log(txt::kBootStartFailed);
        return false;
    }
    // The whole capacity is erased, not just the image's length.
    for (uint32_t offset = 0; offset < capacity; offset += kErasePage) {
        if (!m_pack->BootErase(kAppBase + offset)) {
            return failAt(txt::kBootEraseFailed, kAppBase + offset);
        }
    }
    // The capacity is a multiple of 32, so the last chunk always stays inside the buffer. For
    // example, size 100 writes chunks at offsets 0, 32, 64 and 96, and bytes 100..127 go out as
    // 0xFF padding.
    for (uint32_t offset = 0; offset < size; offset += kChunk) {
        if (!m_pack->BootWrite(kAppBase + offset, buffer.data() + offset, kChunk, 2000)) {
            return failAt(txt::kBootWriteFailed, kAppBase + offset);
        }
        HidReport reply{};
        if (!m_pack->BootRead(kAppBase + offset, reply, kChunk, 1000)) {
            return failAt(txt::kBootReadFailed, kAppBase + offset);
        }
        if (!std::equal(reply.begin(), reply.begin() + kChunk, buffer.begin() + offset)) {
            log(txt::kVerifyError);
            return false;
        }
        if (hwndMain != nullptr) {
            // The position is the chunk's start offset, not its end.
            hwndMain->SetProgressPos(static_cast<int>(offset));
        }
    }
    if (!m_pack->BootCmd1()) {
        log(txt::kBootFinishFailed);
        return false;
    }
    if (!m_pack->BootRun()) {
        log(txt::kBootRunFailed);
        return false;
    }
    log(txt::kWaitReset);
    return true;
}

}  // namespace qk
