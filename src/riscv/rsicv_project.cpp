// RISC-V project files: the chip state in one plain image (1 063 936 bytes) scrambled as ARM
// projects are. A file is checked completely, boot-loader checksum included, before anything
// loaded is replaced.

#include <algorithm>
#include <filesystem>

#include "arm/arm_description.h"
#include "arm/arm_texts.h"
#include "burner/log_buffer.h"
#include "formats/atomic_file.h"
#include "formats/crc16.h"
#include "riscv/rsicv_burner.h"
#include "riscv/rsicv_project_file.h"
#include "riscv/rsicv_texts.h"

namespace qk {

using namespace rvproject;

bool CRsicvBurner::SaveProject(const std::string& path) {
    // The checksums are recomputed first, so the saved chip record carries sums that match the
    // current images.
    ComputeChecksums(false);
    return WriteProjectFile(path, BuildRsicvProjectImage(*this, bootLoader));
}

bool CRsicvBurner::LoadProject(const std::string& path) {
    std::error_code ec;
    const uintmax_t size = std::filesystem::file_size(path, ec);
    // An error from file_size is not treated as a failure here; ReadWholeFile below then reports
    // why the file cannot be read.
    if (!ec && size != kFileSize) {
        LogText(true, CLogBuffer::FormatArgs(Pick(atext::kProjectSize, langId),
                                             static_cast<unsigned long long>(size)));
        return false;
    }
    std::string bytes;
    std::string error;
    if (!ReadWholeFile(path, bytes, error, kFileSize)) {
        LogText(true, CLogBuffer::FormatArgs(Pick(atext::kProjectOpenFailed, langId), path.c_str(),
                                             error.c_str()));
        return false;
    }
    RsicvProject project;
    const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
    // Every parse error logs its own text and leaves the loaded state untouched; only the
    // record-size and boot-loader CRC errors also mark the result as failed.
    switch (ParseRsicvProject({data, bytes.size()}, ProjectScramble(), project)) {
        case RsicvProjectError::None:
            break;
        case RsicvProjectError::Size:
            LogText(true, CLogBuffer::FormatArgs(Pick(atext::kProjectSize, langId),
                                                 static_cast<unsigned long long>(bytes.size())));
            return false;
        case RsicvProjectError::Unscrambled:
            LogText(true, Text(atext::kProjectUnscrambled));
            return false;
        case RsicvProjectError::Model:
            LogText(true, Text(atext::kFormatIncorrect));
            return false;
        case RsicvProjectError::RecordSizes:
            LogText(true, Text(rvtext::kProjectSizes));
            if (hwndMain != nullptr) hwndMain->SetResult(ResultKind::Fail);
            return false;
        case RsicvProjectError::BootLoaderCrc:
            // Refused before anything loaded is replaced.
            LogText(true, Text(rvtext::kBootLoaderCrc));
            if (hwndMain != nullptr) hwndMain->SetResult(ResultKind::Fail);
            return false;
    }

    // The order matters. The buffers are cleared and the description loaded before the project's
    // images are copied in. The boot loader kind and ROM size are then taken from the new record,
    // and the description is loaded a second time.
    chipName = project.model;
    ClearBuffers();
    LoadDevice(descriptionRoot_, true);
    configBlock[kArmConfigFamily] = kFamilyRsicv;
    burnFiles.clear();
    ApplyRsicvProject(project, *this, bootLoader);
    // The project brings the boot loader of its choice, checked by its CRC above.
    bootLoaderKind_ = chipRecord[rrec::kBootChoice];
    SetRomSize(GetRomSize());
    LoadDevice(descriptionRoot_, false);

    configured = true;
    // A password counts as absent only when every one of its bytes is zero.
    const bool noPassword = std::all_of(chipRecord.begin() + arec::kPassword,
                                        chipRecord.begin() + arec::kPassword + arec::kPasswordSize,
                                        [](uint8_t b) { return b == 0; });
    // With no profile, or with AutoMassMode set or missing (default 1), a loaded project goes to
    // production mode.
    const bool productionAfterLoad =
        profile_ == nullptr || profile_->GetInt("Settings", "AutoMassMode", 1) != 0;
    // R&D mode is chosen only when the project has no password and AutoMassMode is 0.
    SetBurnMode(noPassword && !productionAfterLoad ? kModeRnD : kModeProduction, 0);
    RefreshDisplay();
    return true;
}

}  // namespace qk
