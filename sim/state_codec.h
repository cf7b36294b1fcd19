#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace qk {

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
    bool AtEnd() const { return at_ == data_.size(); }

private:
    size_t Left() const { return data_.size() - at_; }

    std::span<const uint8_t> data_;
    size_t at_ = 0;
};

}  // namespace qk
