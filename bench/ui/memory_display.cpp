// The memory display with the 1 MiB read-back: filling it and scrolling to its end, each with
// the paint that follows. Run offscreen: QT_QPA_PLATFORM=offscreen bench_ui_memory_display
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QScrollBar>

#include <cstdio>
#include <string>

#include "app/ui/memory_display.h"

namespace {

constexpr size_t kReadBack = 1 << 20;

// The read-back text as the families format it: "%.6X:" and 16 " %.2X" a line.
std::string ReadBackText() {
    std::string text;
    text.reserve(kReadBack * 3 + kReadBack / 16 * 10);
    char buffer[16];
    for (size_t i = 0; i < kReadBack; ++i) {
        if (i % 16 == 0) {
            std::snprintf(buffer, sizeof buffer, i == 0 ? "%.6zX:" : "\r\n%.6zX:", i);
            text += buffer;
        }
        std::snprintf(buffer, sizeof buffer, " %.2X", static_cast<unsigned>((i * 7) & 0xFF));
        text += buffer;
    }
    text += "\r\n";
    return text;
}

const std::string& Text() {
    static const std::string text = ReadBackText();
    return text;
}

void FillOneMiB(benchmark::State& state) {
    qk::CMemoryDisplay display;
    display.resize(520, 480);
    display.show();
    for (auto _ : state) {
        state.PauseTiming();
        std::string copy = Text();
        state.ResumeTiming();
        display.SetText(std::move(copy));
        display.viewport()->repaint();
    }
    state.counters["lines"] = static_cast<double>(display.LineCount());
}
BENCHMARK(FillOneMiB)->Unit(benchmark::kMillisecond);

void ScrollToEnd(benchmark::State& state) {
    qk::CMemoryDisplay display;
    display.resize(520, 480);
    display.show();
    display.SetText(Text());
    for (auto _ : state) {
        display.verticalScrollBar()->setValue(0);
        display.viewport()->repaint();
        display.ScrollToEnd();
        display.viewport()->repaint();
    }
}
BENCHMARK(ScrollToEnd)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM",
            qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
