/*
 * Keeps erased option pages per chip key, merging the profile's hexadecimal text with an in-memory
 * map so a page is still held when there is no profile or the profile refuses a write. Keep and
 * Release each read the merged list through Pages, change it, and write the whole list back
 * through Store while holding one process-wide mutex, so two burners cannot interleave a read and
 * a write of the same key. Store updates the memory copy first and then writes the pages one after
 * the other as hex pairs, two characters per byte.
 */
#include "flash/flash_option_keeper.h"

#include <algorithm>
#include <cctype>
#include <mutex>

#include "burner/hex_text.h"

namespace qk {
namespace {

// The burners of a gang run share the profile: a change of a chip's pages reads and writes its
// key as one step.
std::mutex& ProfileKeyMutex() {
    static std::mutex mutex;
    return mutex;
}

}  // namespace

bool CFlashOptionKeeper::Keep(const std::string& chip, const FlashOptionPage& page) {
    std::lock_guard lock(ProfileKeyMutex());
    std::vector<FlashOptionPage> pages = Pages(chip);
    // An equal page already in the list is not added again, so keeping the same page twice leaves
    // one copy.
    if (std::find(pages.begin(), pages.end(), page) == pages.end()) pages.push_back(page);
    return Store(chip, pages);
}

std::vector<FlashOptionPage> CFlashOptionKeeper::Pages(const std::string& chip) const {
    std::vector<FlashOptionPage> pages = Stored(chip);
    // Profile pages come first; memory pages that the profile lacks are appended, so a page whose
    // write was refused still shows up.
    const auto held = memory_.find(chip);
    if (held != memory_.end()) {
        for (const FlashOptionPage& page : held->second) {
            if (std::find(pages.begin(), pages.end(), page) == pages.end()) pages.push_back(page);
        }
    }
    return pages;
}

void CFlashOptionKeeper::Release(const std::string& chip, const FlashOptionPage& page) {
    std::lock_guard lock(ProfileKeyMutex());
    std::vector<FlashOptionPage> pages = Pages(chip);
    // Every equal copy is removed; an empty result makes Store erase the memory entry and write
    // empty text.
    pages.erase(std::remove(pages.begin(), pages.end(), page), pages.end());
    Store(chip, pages);
}

std::vector<FlashOptionPage> CFlashOptionKeeper::Stored(const std::string& chip) const {
    std::vector<FlashOptionPage> pages;
    if (profile_ == nullptr) return pages;
    const std::string text = profile_->GetString(kSection, chip, std::string());
    // A value that is not whole pages of hexadecimal text is nobody's page.
    const size_t pageText = 2 * kFlashOptionPageSize;
    // The whole value is dropped, not just a bad part: text one page plus some extra characters
    // long gives no pages at all.
    if (text.size() % pageText != 0 ||
        !std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isxdigit(c); })) {
        return pages;
    }
    for (size_t at = 0; at < text.size(); at += pageText) {
        const std::vector<uint8_t> bytes =
            HexPairsToBytes(std::string_view(text).substr(at, pageText), kFlashOptionPageSize);
        FlashOptionPage& page = pages.emplace_back();
        std::copy(bytes.begin(), bytes.end(), page.begin());
    }
    return pages;
}

bool CFlashOptionKeeper::Store(const std::string& chip, const std::vector<FlashOptionPage>& pages) {
    if (pages.empty()) {
        memory_.erase(chip);
    } else {
        memory_[chip] = pages;
    }
    // Memory was updated above, so a false return still leaves the page held for this run.
    if (profile_ == nullptr) return false;
    std::string text;
    for (const FlashOptionPage& page : pages) {
        text += BytesToHexPairs(std::vector<uint8_t>(page.begin(), page.end()));
    }
    return profile_->SetString(kSection, chip, text);
}

}  // namespace qk
