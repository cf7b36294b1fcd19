// Costs of the hex editor's core on the largest buffer it accepts (2 MiB).
#include <benchmark/benchmark.h>

#include <vector>

#include "hexedit/edit_data.h"
#include "hexedit/hex_edit_model.h"

namespace {

qk::CHexEditModel FullModel() {
    qk::CHexEditModel m;
    m.SetBytesPerLine(16);
    m.SetInsertMode(false);
    m.ComputeLayout(8, 16);
    m.SetClientHeight(40 * 16);
    m.Load(std::vector<uint8_t>(qk::kHexEditMaxLength, 0x5A));
    return m;
}

// The text of one screen (40 lines), as a paint formats it.
void BM_FormatScreen(benchmark::State& state) {
    qk::CHexEditModel m = FullModel();
    m.ScrollTo(qk::kHexEditMaxLength / 2);
    qk::HexLineText line;
    for (auto _ : state) {
        for (int row = 0; row < 40; ++row) {
            m.FormatLine(static_cast<uint32_t>(m.topOffset() + row * 16), line);
            benchmark::DoNotOptimize(line);
        }
    }
}
BENCHMARK(BM_FormatScreen);

// Filling the editor with a whole image, as the dialog does on open and on every fill button.
void BM_LoadFullBuffer(benchmark::State& state) {
    const std::vector<uint8_t> image(qk::kHexEditMaxLength, 0x5A);
    qk::CHexEditModel m;
    for (auto _ : state) benchmark::DoNotOptimize(m.Load(image));
}
BENCHMARK(BM_LoadFullBuffer)->Unit(benchmark::kMillisecond);

// Typing at the start of a full buffer in insert mode moves every byte.
void BM_InsertAndDeleteAtStart(benchmark::State& state) {
    qk::CHexEditModel m = FullModel();
    m.Load(std::vector<uint8_t>(qk::kHexEditMaxLength - 1, 0x5A));
    m.SetInsertMode(true);
    for (auto _ : state) {
        m.SetCaret(0, qk::HexSelect::Collapse, false);
        m.TypeChar(U'A');
        m.KeyDown(qk::HexKey::Left, false, true);
        m.KeyDown(qk::HexKey::Right, false, true);
        m.SetSelection(0, 1);
        m.DeleteSelection();
    }
}
BENCHMARK(BM_InsertAndDeleteAtStart)->Unit(benchmark::kMicrosecond);

// Jumping to the end and back with Ctrl+End / Ctrl+Home, scroll bar state included.
void BM_JumpEndHome(benchmark::State& state) {
    qk::CHexEditModel m = FullModel();
    for (auto _ : state) {
        m.KeyDown(qk::HexKey::End, true, false);
        benchmark::DoNotOptimize(m.UpdateScrollBar());
        m.KeyDown(qk::HexKey::Home, true, false);
        benchmark::DoNotOptimize(m.UpdateScrollBar());
    }
}
BENCHMARK(BM_JumpEndHome);

void BM_FillRandom(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            qk::BuildFill(qk::FillPattern::Random, qk::kHexEditMaxLength, 16, 1));
    }
}
BENCHMARK(BM_FillRandom)->Unit(benchmark::kMillisecond);

}  // namespace
