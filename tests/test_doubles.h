#pragma once

// Test doubles every area's tests share: an in-memory profile and a transport that records what
// the host wrote. One definition each.

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "burner/hid_transport.h"
#include "burner/profile_store.h"

namespace qk::test {

class MemoryProfile : public IProfileStore {
public:
    int32_t GetInt(const std::string& section, const std::string& key, int32_t def) const override {
        auto it = values.find(section + "/" + key);
        return it == values.end() ? def : std::stoi(it->second);
    }
    std::string GetString(const std::string& section, const std::string& key,
                          const std::string& def) const override {
        auto it = values.find(section + "/" + key);
        return it == values.end() ? def : it->second;
    }
    bool SetInt(const std::string& section, const std::string& key, int32_t value) override {
        values[section + "/" + key] = std::to_string(value);
        return true;
    }
    bool SetString(const std::string& section, const std::string& key,
                   const std::string& value) override {
        values[section + "/" + key] = value;
        return true;
    }
    std::map<std::string, std::string> values;
};

// Forwards to the simulated bus and keeps every report written.
class RecordingTransport : public IHidTransport {
public:
    explicit RecordingTransport(std::shared_ptr<IHidTransport> inner) : inner_(std::move(inner)) {}
    std::vector<std::string> Enumerate(uint16_t vendorId, uint16_t productId) override {
        return inner_->Enumerate(vendorId, productId);
    }
    bool Open(const std::string& path) override { return inner_->Open(path); }
    void Close() override { inner_->Close(); }
    bool IsOpen() const override { return inner_->IsOpen(); }
    bool Write(const HidOutReport& report, uint32_t timeoutMs) override {
        writes.push_back(report);
        if (inner_->Write(report, timeoutMs)) return true;
        timedOutMs += timeoutMs;
        return false;
    }
    bool Read(HidReport& report, uint32_t timeoutMs) override {
        if (inner_->Read(report, timeoutMs)) return true;
        timedOutMs += timeoutMs;
        return false;
    }

    // The recorded requests of one command code.
    std::vector<HidOutReport> Of(uint8_t command) const {
        std::vector<HidOutReport> out;
        for (const auto& w : writes) {
            if (w[1] == command) out.push_back(w);
        }
        return out;
    }

    std::vector<HidOutReport> writes;
    // What the instrument's silence cost: the time-out of every transfer that got nothing, as a
    // real transport spends it (the simulated one gives up at once).
    uint64_t timedOutMs = 0;

private:
    std::shared_ptr<IHidTransport> inner_;
};

}  // namespace qk::test
