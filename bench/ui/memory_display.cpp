// The memory display with the 1 MiB read-back: filling it and scrolling to its end, each with
// the paint that follows. Run offscreen: QT_QPA_PLATFORM=offscreen bench_ui_memory_display
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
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

// Paints the visible lines now, as the window would on its next paint.
void Paint(qk::CMemoryDisplay& display, QImage& target) { display.viewport()->render(&target); }

const std::string& Text() {
    static const std::string text = ReadBackText();
    return text;
}

void FillOneMiB(benchmark::State& state) {
    qk::CMemoryDisplay display;
    display.resize(520, 480);
    display.show();
    QImage target(display.viewport()->size(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        state.PauseTiming();
        std::string copy = Text();
        state.ResumeTiming();
        display.SetText(std::move(copy));
        Paint(display, target);
    }
    state.counters["lines"] = static_cast<double>(display.LineCount());
}
BENCHMARK(FillOneMiB)->Unit(benchmark::kMillisecond);

void ScrollToEnd(benchmark::State& state) {
    qk::CMemoryDisplay display;
    display.resize(520, 480);
    display.show();
    display.SetText(Text());
    QImage target(display.viewport()->size(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        state.PauseTiming();
        display.verticalScrollBar()->setValue(0);
        Paint(display, target);
        state.ResumeTiming();
        display.ScrollToEnd();
        Paint(display, target);
    }
    state.counters["first"] = display.FirstVisibleLine();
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
