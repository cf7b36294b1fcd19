#pragma once

// Option pages that an operation erased on a chip and has not written back yet. A page stays
// here, under the chip it came from, until it is back on that chip: the profile keeps it across a
// change of chip or family and a restart of the program. Several chips of one model may each
// leave a page.

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "burner/profile_store.h"

namespace qk {

inline constexpr size_t kFlashOptionPageSize = 128;
using FlashOptionPage = std::array<uint8_t, kFlashOptionPageSize>;

class CFlashOptionKeeper {
public:
    // Profile section of the kept pages: one key per chip (model and JTAG identity), the pages
    // as hexadecimal text one after the other.
    static constexpr const char* kSection = "FlashOptionPages";

    explicit CFlashOptionKeeper(IProfileStore* profile) : profile_(profile) {}

    // False when the page is kept only while the program runs (no profile, or the profile
    // refused the write).
    bool Keep(const std::string& chip, const FlashOptionPage& page);
    std::vector<FlashOptionPage> Pages(const std::string& chip) const;
    // The page is back on its chip.
    void Release(const std::string& chip, const FlashOptionPage& page);

private:
    std::vector<FlashOptionPage> Stored(const std::string& chip) const;
    bool Store(const std::string& chip, const std::vector<FlashOptionPage>& pages);

    IProfileStore* profile_;
    std::map<std::string, std::vector<FlashOptionPage>> memory_;
};

}  // namespace qk
