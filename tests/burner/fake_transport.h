#pragma once

#include <deque>
#include <string>
#include <vector>

#include "burner/hid_transport.h"

namespace qk::test {

// A transport that records every report written and answers from a scripted queue.
class FakeTransport : public IHidTransport {
public:
    std::vector<std::string> Enumerate(uint16_t vendorId, uint16_t productId) override {
        // Every query is recorded, including those that match nothing.
        enumerations.emplace_back(vendorId, productId);
        return vendorId == vendor && productId == kProductId ? paths : std::vector<std::string>{};
    }
    bool Open(const std::string& path) override {
        opened = path;
        open = true;
        return true;
    }
    void Close() override { open = false; }
    bool IsOpen() const override { return open; }
    bool Write(const HidOutReport& report, uint32_t timeoutMs) override {
        writes.push_back(report);
        writeTimeouts.push_back(timeoutMs);
        return writeOk;
    }
    bool Read(HidReport& report, uint32_t timeoutMs) override {
        readTimeouts.push_back(timeoutMs);
        // An empty queue fails immediately instead of waiting out timeoutMs, so tests of
        // unanswered requests run without delay; the timeout is still recorded.
        if (replies.empty()) {
            return false;
        }
        report = replies.front();
        replies.pop_front();
        return true;
    }

    // A reply whose first bytes are `head`, the rest zero.
    void Reply(std::initializer_list<uint8_t> head) {
        HidReport reply{};
        std::copy(head.begin(), head.end(), reply.begin());
        replies.push_back(reply);
    }
    // The text's bytes go in from byte 0 with no terminator added; bytes after the text stay zero.
    void ReplyText(const std::string& text) {
        HidReport reply{};
        std::copy(text.begin(), text.end(), reply.begin());
        replies.push_back(reply);
    }

    uint16_t vendor = kVendorWr;
    std::vector<std::string> paths{"path-of-the-first-instrument-0123456789"};
    std::vector<std::pair<uint16_t, uint16_t>> enumerations;
    std::string opened;
    bool open = false;
    bool writeOk = true;
    std::vector<HidOutReport> writes;
    std::vector<uint32_t> writeTimeouts;
    std::vector<uint32_t> readTimeouts;
    std::deque<HidReport> replies;
};

// The report bytes 1..n that matter, as a vector for readable comparisons.
inline std::vector<uint8_t> Head(const HidOutReport& report, size_t n) {
    // n must not exceed the report's 65 bytes.
    return std::vector<uint8_t>(report.begin(), report.begin() + n);
}

}  // namespace qk::test
