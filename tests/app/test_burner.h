// A burner for the app tests: it talks to the simulated instrument through the base class for
// the shared steps (connect, version, "Choice", "OnLine", "OffLine") and records every
// operation the main window calls, with scripted results.
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "burner/burner.h"

namespace qk {

// Stands in for a real burner in the app tests; the connection steps go to CBurner while the file
// and device operations only record their name and return scripted values.
class CTestBurner : public CBurner {
public:
    // Takes the family code given and starts in kModeRnD.
    CTestBurner(const BurnerContext& context, uint8_t familyCode) : CBurner(context) {
        family = familyCode;
        burnMode = kModeRnD;
    }

    // Scripted results.
    bool operationResult = true;
    // Returned by LoadProject.
    bool loadResult = true;
    // Returned by LoadCode.
    LoadResult codeResult = LoadResult::Loaded;
    // Shared by SaveProject and SaveCode.
    bool saveResult = true;
    // Returned by SetBurnMode, and decides whether burnMode changes.
    bool setBurnModeResult = true;
    // Runs inside every device operation (a test may block here).
    std::function<void()> duringOperation;

    // Returns a copy taken under the lock, so a test can read it while another thread is still
    // recording.
    std::vector<std::string> Calls() const {
        std::lock_guard lock(mutex_);
        return calls_;
    }
    void ClearCalls() {
        std::lock_guard lock(mutex_);
        calls_.clear();
    }
    // Counts exact matches only: "LoadCode a.qkf" is not counted as "LoadCode".
    int Count(const std::string& call) const {
        std::lock_guard lock(mutex_);
        int n = 0;
        for (const std::string& c : calls_) n += c == call;
        return n;
    }

    // Records, then runs the real step so the simulated instrument still sees it.
    bool Disconnect() override {
        Record("Disconnect");
        return CBurner::Disconnect();
    }
    bool GoOnline() override {
        Record("GoOnline");
        return CBurner::GoOnline();
    }
    bool GoOffline() override {
        Record("GoOffline");
        return CBurner::GoOffline();
    }
    // Only records; the port list is left as it is.
    void OnDeviceChange(std::vector<PortEntry>&) override { Record("OnDeviceChange"); }
    bool AutoProgram() override { return Operation("AutoProgram"); }
    // An empty buffer returns false without being recorded, since && stops before Operation.
    bool Read(int32_t, std::span<uint8_t> buffer, int32_t) override {
        return !buffer.empty() && Operation("Read");
    }
    bool Erase() override { return Operation("Erase"); }
    bool BlankCheck() override { return Operation("BlankCheck"); }
    bool Program() override { return Operation("Program"); }
    bool Verify() override { return Operation("Verify"); }
    bool Download() override { return Operation("Download"); }
    // Any other address returns false and records nothing.
    bool OptionBytes(uint32_t address, std::span<uint8_t>, int32_t) override {
        return address == 0x4002201C && Operation("OptionBytes");
    }
    bool RunTest() override { return Operation("RunTest"); }
    bool LoadProject(const std::string& path) override {
        Record("LoadProject " + path);
        return loadResult;
    }
    bool SaveProject(const std::string& path) override {
        Record("SaveProject " + path);
        return saveResult;
    }
    LoadResult LoadCode(const std::string& path) override {
        Record("LoadCode " + path);
        return codeResult;
    }
    bool SaveCode(const std::string& path, int32_t flag) override {
        // The flag is appended, so a call with path a.bin and flag 1 is recorded as "SaveCode
        // a.bin 1".
        Record("SaveCode " + path + " " + std::to_string(flag));
        return saveResult;
    }
    bool LoadDevice(const std::string&, bool full) override {
        // The path is not recorded; only whether the load is full.
        Record(std::string("LoadDevice ") + (full ? "full" : "partial"));
        return true;
    }
    bool ShowSettings() override {
        Record("ShowSettings");
        return true;
    }
    void SetupMainWindow() override { Record("SetupMainWindow"); }
    void RefreshDisplay() override { Record("RefreshDisplay"); }
    bool ResetConfig(bool clearAll) override {
        Record(std::string("ResetConfig ") + (clearAll ? "all" : "keep"));
        return true;
    }
    bool SetBurnMode(int32_t mode, int32_t reload) override {
        Record("SetBurnMode " + std::to_string(mode) + " " + std::to_string(reload));
        // burnMode changes only when the scripted result is success.
        if (setBurnModeResult) burnMode = mode;
        return setBurnModeResult;
    }
    void ApplyModeRestrictions() override { Record("ApplyModeRestrictions"); }
    void EditCode(int width) override { Record("EditCode " + std::to_string(width)); }

private:
    // Calls may come from a worker thread while the test reads them, so every change takes the
    // mutex.
    void Record(const std::string& call) {
        std::lock_guard lock(mutex_);
        calls_.push_back(call);
    }
    // The call is recorded before duringOperation runs, so a test blocked there already sees it.
    bool Operation(const std::string& name) {
        Record(name);
        if (duringOperation) duringOperation();
        return operationResult;
    }

    // Mutable so the const Calls and Count can lock it.
    mutable std::mutex mutex_;
    std::vector<std::string> calls_;
};

}  // namespace qk
