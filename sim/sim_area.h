// A memory area of a simulated instrument or chip that reads 0xFF (blank, erased) until something
// is written: its bytes are only made then, so a bench of many instruments costs little until
// they are used, and the state file passes over a blank area without reading it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "sim/state_codec.h"

namespace qk {

class CSimArea {
public:
    explicit CSimArea(size_t size) : size_(size) {}

    size_t size() const { return size_; }
    // True while the area is known to hold only 0xFF.
    bool Blank() const { return bytes_.empty(); }
    uint8_t At(size_t offset) const { return bytes_.empty() ? 0xFF : bytes_[offset]; }
    // The bytes made so far: none while the area is blank.
    std::span<const uint8_t> Made() const { return bytes_; }
    // The bytes for reading and changing (made, blank, on first use).
    std::vector<uint8_t>& Bytes() {
        if (bytes_.empty()) bytes_.assign(size_, 0xFF);
        return bytes_;
    }
    // Blank again.
    void Erase() { std::vector<uint8_t>().swap(bytes_); }
    void Resize(size_t size) {
        size_ = size;
        if (!bytes_.empty()) bytes_.resize(size, 0xFF);
    }

    // Into the state file: the size, 0xFF as the blank value and the pages that are not blank.
    void Save(StateWriter& out) const {
        if (Blank()) {
            out.BlankArea(size_, 0xFF);
        } else {
            out.Area(bytes_, 0xFF);
        }
    }
    // From the state file; `area` has this area's size.
    void Load(const StateArea& area) {
        if (area.blank == 0xFF && area.parts.empty()) {
            Erase();
            return;
        }
        const bool blank = Blank();
        area.CopyTo(Bytes(), blank ? std::optional<uint8_t>(0xFF) : std::nullopt);
    }

private:
    size_t size_;
    std::vector<uint8_t> bytes_;
};

}  // namespace qk
