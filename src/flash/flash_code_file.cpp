// Loading the CODE or EEPROM image of a FLASH chip from an Intel HEX or BIN file, and saving
// the code image back to one.

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <vector>

#include "burner/burner_texts.h"
#include "burner/log_buffer.h"
#include "flash/flash_burner.h"
#include "flash/flash_checksums.h"
#include "flash/flash_texts.h"
#include "formats/bin_file.h"
#include "formats/hex_file.h"

namespace qk {
namespace {

constexpr uint32_t kSector = 1024;
constexpr int kChooseEeprom = 1;

constexpr TextPair kNotCodeFile{"%s is neither a HEX nor a BIN file.", "%s不是HEX或BIN文件。"};
constexpr TextPair kCodeFileUnwritable{"Failed to write the code file: %s", "写入代码文件失败：%s"};
constexpr TextPair kLoadCodeTitle{"Load CODE", "加载代码"};
// One language only.

// What reading a code file into a buffer came to.
enum class ReadOutcome { Loaded, TooLarge, Unreadable };

// Reads `path` into `buffer`. A HEX file may place data anywhere below `hexLimit` (a record
// reaching past it is too large, `size` being that record's end); a BIN file may be at most
// `binLimit` bytes long (`size` is its length).
ReadOutcome ReadCodeInto(CPFile& file, const std::string& path, std::vector<uint8_t>& buffer,
                         uint32_t hexLimit, uint32_t binLimit, uint32_t& size) {
    size = 0;
    if (auto* hex = dynamic_cast<CHexFile*>(&file)) {
        hex->capacity = std::min<uint32_t>(hexLimit, static_cast<uint32_t>(buffer.size()));
        hex->Read(buffer.data(), path, false, 0);
        if (hex->overflow != 0) {
            size = hex->neededSize;
            return ReadOutcome::TooLarge;
        }
        return hex->LastError().empty() ? ReadOutcome::Loaded : ReadOutcome::Unreadable;
    }
    std::error_code error;
    const uintmax_t length = std::filesystem::file_size(path, error);
    if (!error && length > binLimit) {
        size = static_cast<uint32_t>(std::min<uintmax_t>(length, UINT32_MAX));
        return ReadOutcome::TooLarge;
    }
    file.capacity = std::min<uint32_t>(binLimit, static_cast<uint32_t>(buffer.size()));
    size = file.Read(buffer.data(), path, false, 0);
    return file.LastError().empty() ? ReadOutcome::Loaded : ReadOutcome::Unreadable;
}

}  // namespace

LoadResult CFlashBurner::LoadCode(const std::string& path) {
    errorText.clear();
    std::unique_ptr<CPFile> file = MakeCodeFile(path);
    if (!file) {
        Failf(Pick(kNotCodeFile, langId), path.c_str());
        LogError();
        return LoadResult::Failed;
    }
    std::vector<uint8_t> buffer(kFlashCodeImageSize, 0);
    uint32_t size = 0;

    if (hasData) {
        const int choice = hwndMain != nullptr ? hwndMain->ChooseDataType() : -1;
        // Closing the CODE/EEPROM choice stops the load before anything was read.
        if (choice < 0) return LoadResult::Cancelled;
        if (choice == kChooseEeprom) {
            switch (
                ReadCodeInto(*file, path, buffer, kFlashDataImageSize, kFlashDataImageSize, size)) {
                case ReadOutcome::TooLarge:
                    Fail(Pick(ftext::kEepromFileTooLarge, langId));
                    LogError();
                    return LoadResult::Failed;
                case ReadOutcome::Unreadable:
                    Failf(Pick(txt::kCodeFileUnreadable, langId), file->LastError().c_str());
                    LogError();
                    return LoadResult::Failed;
                case ReadOutcome::Loaded:
                    break;
            }
            std::copy_n(buffer.begin(), dataImage.size(), dataImage.begin());
            if (hwndMain != nullptr) hwndMain->SetMemoryText(HexView(dataImage));
            RefreshDisplay();
            return LoadResult::Loaded;
        }
    }

    const uint32_t rom = std::min<uint32_t>(programInfo.romSize(), kFlashCodeImageSize);
    switch (ReadCodeInto(*file, path, buffer, kFlashCodeImageSize, rom, size)) {
        case ReadOutcome::TooLarge:
            Failf(Pick(ftext::kCodeTooLarge, langId), size);
            LogError();
            return LoadResult::Failed;
        case ReadOutcome::Unreadable:
            Failf(Pick(txt::kCodeFileUnreadable, langId), file->LastError().c_str());
            LogError();
            return LoadResult::Failed;
        case ReadOutcome::Loaded:
            break;
    }

    // One flag per 1 KiB sector of the chip's ROM, all offered checked. Every sector of the
    // image is offered, also those above 64 KiB, so a larger chip loads its whole code.
    const size_t sectors = (rom + kSector - 1) / kSector;
    std::vector<uint8_t> flags(sectors, 1);
    codeSize = static_cast<int32_t>(rom);
    bool keepOldData = false;
    if (!SelectImportRegions(flags, Pick(kLoadCodeTitle, langId), kSector, 1, keepOldData)) {
        return LoadResult::Failed;
    }
    for (size_t sector = 0; sector < sectors; ++sector) {
        if (flags[sector] == 0) continue;
        const uint32_t begin = static_cast<uint32_t>(sector) * kSector;
        const uint32_t length = std::min(kSector, rom - begin);
        std::copy_n(buffer.begin() + begin, length, codeImage.begin() + begin);
    }
    RebuildProgramMap();
    ShowCode();
    RefreshDisplay();
    return LoadResult::Loaded;
}

bool CFlashBurner::SaveCode(const std::string& path, int32_t) {
    errorText.clear();
    std::unique_ptr<CPFile> file = MakeCodeFile(path);
    if (!file) {
        Failf(Pick(kNotCodeFile, langId), path.c_str());
        LogError();
        return false;
    }
    const uint32_t rom = std::min<uint32_t>(programInfo.romSize(), kFlashCodeImageSize);
    if (!file->Write(codeImage.data(), &rom, path, false)) {
        Failf(Pick(kCodeFileUnwritable, langId), file->LastError().c_str());
        LogError();
        return false;
    }
    return true;
}

}  // namespace qk
