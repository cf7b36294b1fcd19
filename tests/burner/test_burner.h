/*
 * Shared setup for burner tests: TestBurner completes CBurner with family operations that succeed
 * and do nothing, and SimBench wires a simulator holding one WR and one EMUL instrument through
 * SimTransport and a CDeviceLink to a recording window. A test takes a BurnerContext from
 * SimBench::Context and builds a TestBurner on it. It then inspects the simulated instruments, the
 * window's recorded calls and the summed wait time.
 */
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "burner/burner.h"
#include "sim/recording_main_window.h"
#include "sim/sim_transport.h"
#include "sim/simulator.h"

namespace qk::test {

// The smallest complete burner: every family operation succeeds without doing anything, so the
// tests see only the base behaviour.
class TestBurner : public CBurner {
public:
    // familyCode defaults to kFamilyFlash and sets the inherited family, which ChoiceCode falls
    // back to.
    explicit TestBurner(const BurnerContext& context, uint8_t familyCode = kFamilyFlash)
        : CBurner(context) {
        family = familyCode;
    }
    void OnDeviceChange(std::vector<PortEntry>&) override {}
    bool AutoProgram() override { return true; }
    bool Read(int32_t, std::span<uint8_t>, int32_t) override { return true; }
    bool Erase() override { return true; }
    bool BlankCheck() override { return true; }
    bool Program() override { return true; }
    bool Verify() override { return true; }
    bool Download() override { return true; }
    bool LoadProject(const std::string&) override { return true; }
    bool SaveProject(const std::string&) override { return true; }
    LoadResult LoadCode(const std::string&) override { return LoadResult::Loaded; }
    bool SaveCode(const std::string&, int32_t) override { return true; }
    bool LoadDevice(const std::string&, bool) override { return true; }
    bool ShowSettings() override { return true; }
    void SetupMainWindow() override {}
    void RefreshDisplay() override {}
    bool ResetConfig(bool) override { return true; }
    // A test can set choiceCode to make ChoiceCode differ from the family.
    uint8_t ChoiceCode() const override { return choiceCode ? *choiceCode : family; }

    std::optional<uint8_t> choiceCode;
};

// A simulator with one WR and one EMUL, a device link over it and a recording window.
struct SimBench {
    // Members are initialised in declaration order: the simulator must exist before wr and emul
    // bind to its instruments, and the transport before the link built on it.
    SimBench()
        : simulator(std::make_shared<CSimulator>()),
          wr(simulator->AddInstrument(InstrumentKind::WR, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12})),
          emul(simulator->AddInstrument(
              InstrumentKind::EMUL,
              {0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0xA8, 0xA9, 0xAA, 0xAB, 0xAC})),
          transport(std::make_shared<SimTransport>(simulator)),
          link(std::make_shared<CDeviceLink>(transport)) {}

    // Tests pass 1 for the WR and 0 for the EMUL; the context keeps a raw pointer to this bench's
    // window, so the bench must outlive any burner using it.
    BurnerContext Context(int32_t deviceIndex = 1, uint16_t langId = 1033) {
        BurnerContext context;
        context.link = link;
        context.window = &window;
        context.langId = langId;
        context.deviceIndex = deviceIndex;
        // The wait callback only adds to waitedMs, so tests can check waiting without real delays.
        context.wait = [this](uint32_t ms) { waitedMs += ms; };
        return context;
    }

    std::shared_ptr<CSimulator> simulator;
    CSimInstrument& wr;
    CSimInstrument& emul;
    std::shared_ptr<SimTransport> transport;
    std::shared_ptr<CDeviceLink> link;
    RecordingMainWindow window;
    uint64_t waitedMs = 0;
};

}  // namespace qk::test
