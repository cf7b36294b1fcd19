// The offline download: the project written into the probe's storage with the RISC-V map, the
// download limit and the UID binding of ARM projects, and the counter tables checked back.

#include <algorithm>

#include "arm/arm_texts.h"
#include "burner/log_buffer.h"
#include "riscv/rsicv_burner.h"
#include "riscv/rsicv_texts.h"

namespace qk {

namespace {

constexpr uint32_t kPiece = rvpkt::kWriteBytes;
constexpr uint32_t kEmulCodeLimit = 0x40000;
constexpr uint32_t kConfigBytes = 256;
constexpr uint32_t kPage = 1024;

// The probe's storage map of a RISC-V project.
namespace rvstore {
constexpr uint32_t kChipRecord = 0;
constexpr uint32_t kOptionImage = 3072;
constexpr uint32_t kLayoutBlock = 4096;
constexpr uint32_t kBootLoader = 7680;
constexpr uint32_t kTestA = 0x20000;
constexpr uint32_t kTestB = 0x28000;
constexpr uint32_t kTestC = 0x2C000;
constexpr uint32_t kCode = 0x30000;
}  // namespace rvstore

uint32_t RoundUp(uint32_t value, uint32_t unit) { return (value + unit - 1) / unit * unit; }

}  // namespace

bool CRsicvBurner::StoreDownloadCounters() { return StoreCounterTables(kPiece); }

bool CRsicvBurner::Download() {
    LogText(true, Text(atext::kStartDownload));
    ComputeChecksums(false);
    const uint32_t n = std::min(CodeSize32(), kRsicvCodeSize);
    const int k = static_cast<int>(n / kPage);
    const auto fail = [this, k](const TextPair* text) {
        if (text != nullptr) LogText(true, Text(*text));
        if (hwndMain != nullptr) {
            hwndMain->SetProgressPos(k + 16);
            hwndMain->SetResult(ResultKind::Fail);
        }
        return false;
    };
    if (!ChosenBootLoaderLoaded() || !CheckDownloadLimit()) return fail(nullptr);
    if (deviceKind.find("EMUL") != std::string::npos && n > kEmulCodeLimit) {
        LogText(true, CLogBuffer::FormatArgs(Pick(rvtext::kEmulLimit, langId), k));
        return fail(nullptr);
    }
    if (!CheckBoundUid()) return fail(nullptr);
    if (!pack_->EraseFlash(0, 0)) return fail(&atext::kEraseStorageFail);
    if (!StoreDownloadCounters()) return fail(&atext::kWriteStorageFail);

    if (hwndMain != nullptr) hwndMain->SetProgressRange(k + 16);
    const auto write = [this](uint32_t address, const uint8_t* data, uint32_t size, int progress) {
        for (uint32_t offset = 0; offset < size; offset += kPiece) {
            std::array<uint8_t, kPiece> piece{};
            piece.fill(0xFF);
            std::copy_n(data + offset, std::min(kPiece, size - offset), piece.begin());
            if (!pack_->WriteFlash(address + offset, piece.data(), kPiece, 0)) return false;
            if (hwndMain != nullptr && progress >= 0 && offset % kPage == 0) {
                hwndMain->SetProgressPos(progress + static_cast<int>(offset / kPage));
            }
        }
        return true;
    };
    const uint32_t bootSize =
        std::min<uint32_t>(Le32(chipRecord, rrec::kBootSize), kRsicvBootLoaderSize);
    const uint32_t sizeA =
        std::min(RoundUp(Le32(chipRecord, rrec::kTestASize), 32), kRsicvTestImageSize);
    const uint32_t sizeB = std::min(Le32(chipRecord, rrec::kTestBSize), kRsicvTestImageSize);
    const uint32_t sizeC =
        std::min(RoundUp(Le32(chipRecord, rrec::kTestCSize), 32), kRsicvTestImageSize);
    // The record's first piece (model name, algorithm code) makes the storage hold a project.
    // The erase cleared it with everything else; it goes in last, after the configuration
    // block: a download cut anywhere leaves storage that holds no project, never one made of
    // parts of two.
    if (!write(rvstore::kChipRecord + kPiece, chipRecord.data() + kPiece, arec::kSize - kPiece,
               0) ||
        !write(rvstore::kOptionImage, optionImage.data(), kArmOptionImageSize, 3) ||
        !write(rvstore::kLayoutBlock, layoutBlock.data(), kRsicvLayoutSize, 4) ||
        !write(rvstore::kBootLoader, bootLoader.data(), bootSize, -1) ||
        !write(rvstore::kCode, codeImage.data(), n, 8) ||
        !write(rvstore::kTestA, testA.data(), sizeA, -1) ||
        !write(rvstore::kTestB, testB.data(), sizeB, -1) ||
        !write(rvstore::kTestC, testC.data(), sizeC, -1)) {
        return fail(&atext::kWriteStorageFail);
    }
    for (uint32_t offset = 0; offset < kConfigBytes; offset += kPiece) {
        if (!pack_->WriteConfig(offset, configBlock.data() + offset, kPiece)) {
            return fail(&atext::kWriteStorageFail);
        }
        if (hwndMain != nullptr) hwndMain->SetProgressPos(static_cast<int>(offset / kPiece) + k + 8);
    }
    if (!write(rvstore::kChipRecord, chipRecord.data(), kPiece, -1)) {
        return fail(&atext::kWriteStorageFail);
    }
    if (hwndMain != nullptr) hwndMain->SetProgressPos(k + 16);
    LogText(true, Text(atext::kDownloadFinished));
    if (hwndMain != nullptr) hwndMain->SetResult(ResultKind::Pass);
    FinishDownload();
    return true;
}

}  // namespace qk
