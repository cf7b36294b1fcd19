// Loading code files into the code image (page by page through the region chooser) and saving
// the code or read-back image as HEX or BIN.

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <memory>

#include "arm/arm_burner.h"
#include "arm/arm_texts.h"
#include "burner/log_buffer.h"
#include "formats/bin_file.h"
#include "formats/hex_file.h"

namespace qk {

namespace {

// Loading works in 1 KB pages: the region chooser offers one flag per page, and the code size is
// rounded up to a whole page.
constexpr uint32_t kPage = 1024;
// With the 2 MB code image this allows at most 2048 pages, whatever ROM size the chip reports.
constexpr uint32_t kMaxPages = kArmCodeImageSize / kPage;

// Compares the text after the last dot without regard to case, so "a.BIN" matches and a path with
// no dot never does.
bool HasBinExtension(const std::string& path) {
    const size_t dot = path.rfind('.');
    if (dot == std::string::npos) return false;
    std::string extension = path.substr(dot + 1);
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension == "bin";
}

}  // namespace

std::string CArmBurner::KeepOldDataCaption() const { return Text(atext::kKeepOldData); }

LoadResult CArmBurner::LoadCode(const std::string& path) {
    if (burnMode == kModeExternFlash) {
        return LoadExternImage(path) ? LoadResult::Loaded : LoadResult::Failed;
    }
    // When the steps include option programming, code may not be loaded until the chip settings
    // were confirmed.
    if (Step(arec::kStepOption) && !configured) {
        const std::string text = Text(atext::kConfigureFirst);
        LogText(true, text);
        if (hwndMain != nullptr) {
            hwndMain->MessageBox(text, Pick(txt::kTip, langId), MsgButtons::Ok, MsgIcon::Warning);
        }
        return LoadResult::Failed;
    }
    // Starting from 0xFF makes every byte the file does not cover read as erased flash.
    std::vector<uint8_t> buffer(kArmCodeImageSize, 0xFF);
    // For example, a 64 KB ROM gives 64 pages; any ROM tail smaller than 1 KB is not offered.
    const uint32_t pages = std::min(GetRomSize() / kPage, kMaxPages);
    // Every page starts selected; the chooser may clear some.
    std::vector<uint8_t> flags(pages, 1);
    if (HasBinExtension(path)) {
        std::error_code ec;
        const uintmax_t fileSize = std::filesystem::file_size(path, ec);
        // Only BIN files are checked for size here, and only when the size could be read.
        if (!ec && fileSize > kArmCodeImageSize) {
            LogText(true, CLogBuffer::FormatArgs(Pick(atext::kBinTooLarge, langId),
                                                 static_cast<unsigned long long>(fileSize),
                                                 static_cast<int>(kArmCodeImageSize)));
            return LoadResult::Failed;
        }
    }
    std::unique_ptr<CPFile> file = MakeCodeFile(path);
    if (!file) return LoadResult::Failed;
    const uint32_t length = ReadCodeFile(*file, buffer.data(), path, true, CodeStart());
    if (length == 0) return LoadResult::Failed;
    // Pages past the chip's flash would never be programmed: such a file is not this chip's.
    if (length > GetRomSize()) {
        LogText(true, CLogBuffer::FormatArgs(Pick(atext::kCodeBeyondFlash, langId), length,
                                             GetRomSize()));
        return LoadResult::Failed;
    }
    bool keepOld = false;
    // A cancelled chooser is reported apart from a failed load, and nothing in the code image has
    // changed yet.
    if (!SelectImportRegions(flags, Text(atext::kLoadCode), kPage, 1, keepOld)) return LoadResult::Cancelled;
    // Without keep-old, pages left unselected end up erased; with it they keep their previous
    // bytes.
    if (!keepOld) std::fill(codeImage.begin(), codeImage.end(), 0xFF);
    for (uint32_t i = 0; i < pages; ++i) {
        if (flags[i] == 0) continue;
        std::copy_n(buffer.begin() + i * kPage, kPage, codeImage.begin() + i * kPage);
    }
    // For example, a length of 1500 rounds up to 2048.
    const uint32_t rounded = (length + kPage - 1) / kPage * kPage;
    // With keep-old, the larger size is kept so older data past the new file stays inside the code
    // size.
    SetCodeSize(keepOld ? std::max(rounded, CodeSize()) : rounded);
    return LoadResult::Loaded;
}

bool CArmBurner::SaveCode(const std::string& path, int32_t fromReadBack) {
    const std::vector<uint8_t>& source = fromReadBack != 0 ? readBackImage : codeImage;
    // The whole flash is saved, up to 2 MB, not just the code size.
    const uint32_t length = std::min(GetRomSize(), kArmCodeImageSize);
    std::unique_ptr<CPFile> file;
    // The format is picked by a case-sensitive substring anywhere in the path, and "hex" is tested
    // before "bin".
    if (path.find("hex") != std::string::npos) {
        const uint8_t serial = chipRecord[arec::kSerial];
        if (serial == 0 || serial == 5) file = std::make_unique<CArmHexFile>();
        if (serial == 1 || serial == 4) file = std::make_unique<CHexFile>();
        // Other algorithm codes have no HEX form.
        if (!file) return true;
        return file->Write(source.data(), &length, path, true);
    }
    if (path.find("bin") != std::string::npos) {
        CBinFile bin;
        return bin.Write(source.data(), &length, path, false);
    }
    return true;
}

}  // namespace qk
