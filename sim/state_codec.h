#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace qk {

// The layouts of the simulator's state file: the first held every byte of every area; the second
// leaves out the blank (erased) pages of the large areas (StateWriter::Area).
enum class StateFormat : uint8_t { Whole = 1, Paged = 2 };

// An area leaves out blank pages of this many bytes.
inline constexpr size_t kStatePage = 1024;

// True when every byte of `bytes` is `blank`.
inline bool IsBlank(std::span<const uint8_t> bytes, uint8_t blank) {
    return bytes.empty() || (bytes[0] == blank &&
                             std::memcmp(bytes.data(), bytes.data() + 1, bytes.size() - 1) == 0);
}

// An area of memory as a state file holds it: its size, the value of its blank bytes and the
// parts that hold anything else, where they lie in the file.
struct StateArea {
    size_t size = 0;
    uint8_t blank = 0xFF;
    std::vector<std::pair<size_t, std::span<const uint8_t>>> parts;  // offset in the area, bytes

    // The area into `out`, which has exactly `size` bytes; `outBlank` tells that `out` holds only
    // that value already.
    void CopyTo(std::span<uint8_t> out, std::optional<uint8_t> outBlank = std::nullopt) const {
        if (outBlank != blank) std::fill(out.begin(), out.end(), blank);
        for (const auto& [offset, bytes] : parts) {
            std::copy(bytes.begin(), bytes.end(),
                      out.begin() + static_cast<std::ptrdiff_t>(offset));
        }
    }
    std::vector<uint8_t> Bytes() const {
        std::vector<uint8_t> out(size);
        CopyTo(out);
        return out;
    }
};

// Little-endian, length-prefixed fields of the simulator's state file.
class StateWriter {
public:
    void U8(uint8_t value) { bytes_.push_back(value); }
    void U32(uint32_t value) {
        for (int i = 0; i < 4; ++i) {
            bytes_.push_back(static_cast<uint8_t>(value >> (8 * i)));
        }
    }
    void U64(uint64_t value) {
        U32(static_cast<uint32_t>(value));
        U32(static_cast<uint32_t>(value >> 32));
    }
    void Bytes(std::span<const uint8_t> data) {
        bytes_.insert(bytes_.end(), data.begin(), data.end());
    }
    void Blob(std::span<const uint8_t> data) {
        U32(static_cast<uint32_t>(data.size()));
        Bytes(data);
    }
    void Text(const std::string& text) {
        Blob(std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
    }
    // An area without its blank pages: the size, the blank value, the number of pages stored,
    // then each stored page as its number and its bytes (the last page may be shorter).
    void Area(std::span<const uint8_t> data, uint8_t blank) {
        U32(static_cast<uint32_t>(data.size()));
        U8(blank);
        const size_t countAt = bytes_.size();
        U32(0);
        uint32_t count = 0;
        for (size_t offset = 0; offset < data.size(); offset += kStatePage) {
            const auto page = data.subspan(offset, std::min(kStatePage, data.size() - offset));
            if (IsBlank(page, blank)) continue;
            U32(static_cast<uint32_t>(offset / kStatePage));
            Bytes(page);
            ++count;
        }
        for (int i = 0; i < 4; ++i) {
            bytes_[countAt + i] = static_cast<uint8_t>(count >> (8 * i));
        }
    }
    // An area of `size` bytes known to hold only `blank`, written as Area writes it.
    void BlankArea(size_t size, uint8_t blank) {
        U32(static_cast<uint32_t>(size));
        U8(blank);
        U32(0);
    }
    std::vector<uint8_t> Take() { return std::move(bytes_); }

private:
    std::vector<uint8_t> bytes_;
};

// Reads what StateWriter wrote; every getter fails instead of reading past the end.
class StateReader {
public:
    explicit StateReader(std::span<const uint8_t> data) : data_(data) {}

    bool U8(uint8_t& value) {
        if (Left() < 1) {
            return false;
        }
        value = data_[at_++];
        return true;
    }
    bool U32(uint32_t& value) {
        if (Left() < 4) {
            return false;
        }
        value = 0;
        for (int i = 0; i < 4; ++i) {
            value |= uint32_t{data_[at_++]} << (8 * i);
        }
        return true;
    }
    bool U64(uint64_t& value) {
        uint32_t low = 0;
        uint32_t high = 0;
        if (!U32(low) || !U32(high)) {
            return false;
        }
        value = (uint64_t{high} << 32) | low;
        return true;
    }
    bool Bytes(std::span<uint8_t> out) {
        if (Left() < out.size()) {
            return false;
        }
        std::copy(data_.begin() + at_, data_.begin() + at_ + out.size(), out.begin());
        at_ += out.size();
        return true;
    }
    bool Blob(std::vector<uint8_t>& out) {
        uint32_t size = 0;
        if (!U32(size) || Left() < size) {
            return false;
        }
        out.assign(data_.begin() + at_, data_.begin() + at_ + size);
        at_ += size;
        return true;
    }
    // The blob's bytes where they lie, without a copy.
    bool Blob(std::span<const uint8_t>& out) {
        uint32_t size = 0;
        if (!U32(size) || Left() < size) {
            return false;
        }
        out = data_.subspan(at_, size);
        at_ += size;
        return true;
    }
    bool Text(std::string& out) {
        std::vector<uint8_t> bytes;
        if (!Blob(bytes)) {
            return false;
        }
        out.assign(bytes.begin(), bytes.end());
        return true;
    }
    // An area StateWriter::Area wrote: page numbers rise and lie inside the area.
    bool Area(StateArea& out) {
        uint32_t size = 0;
        uint32_t count = 0;
        StateArea area;
        if (!U32(size) || !U8(area.blank) || !U32(count)) {
            return false;
        }
        area.size = size;
        const size_t pages = (area.size + kStatePage - 1) / kStatePage;
        // Every stored page takes at least its number and one byte.
        if (count > pages || Left() / 5 < count) {
            return false;
        }
        area.parts.reserve(count);
        size_t next = 0;
        for (uint32_t i = 0; i < count; ++i) {
            uint32_t page = 0;
            if (!U32(page) || page < next || page >= pages) {
                return false;
            }
            const size_t offset = size_t{page} * kStatePage;
            const size_t length = std::min(kStatePage, area.size - offset);
            if (Left() < length) {
                return false;
            }
            area.parts.emplace_back(offset, data_.subspan(at_, length));
            at_ += length;
            next = size_t{page} + 1;
        }
        out = std::move(area);
        return true;
    }
    // An area in the layout `format` gives: every byte (a blob) or without its blank pages.
    bool Area(StateArea& out, StateFormat format) {
        if (format == StateFormat::Paged) {
            return Area(out);
        }
        std::span<const uint8_t> bytes;
        if (!Blob(bytes)) {
            return false;
        }
        out = StateArea{bytes.size(), 0xFF, {}};
        if (!bytes.empty()) out.parts.emplace_back(0, bytes);
        return true;
    }
    // The bytes not read yet; the reader is then at the end.
    std::span<const uint8_t> TakeRest() {
        const auto rest = data_.subspan(at_);
        at_ = data_.size();
        return rest;
    }
    bool AtEnd() const { return at_ == data_.size(); }

private:
    size_t Left() const { return data_.size() - at_; }

    std::span<const uint8_t> data_;
    size_t at_ = 0;
};

}  // namespace qk
