// Painting the hex editor over a 2 MiB buffer: one screen, and one screen after jumping to the
// end. Run with QT_QPA_PLATFORM=offscreen.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QCoreApplication>
#include <QImage>
#include <QKeyEvent>
#include <QPainter>
#include <memory>
#include <vector>

#include "hexedit/ui/hex_edit.h"

namespace {

// Builds a shown 800x700 editor with 16 bytes a line in overwrite mode, holding kHexEditMaxLength
// bytes of the pattern i*7 (which wraps at 256). It also sets a selection, so each paint draws
// selected bytes too.
std::unique_ptr<qk::CHexEdit> FullEditor() {
    auto edit = std::make_unique<qk::CHexEdit>();
    edit->SetBytesPerLine(16);
    edit->Model().SetInsertMode(false);
    edit->resize(800, 700);
    edit->show();
    std::vector<uint8_t> image(qk::kHexEditMaxLength);
    for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(i * 7);
    edit->SetBytes(image);
    edit->Model().SetSelection(0x100, 0x380);
    edit->Refresh();
    return edit;
}

// The painter is destroyed at the end of the call, which ends painting on the image before the
// next round.
void Render(qk::CHexEdit& edit, QImage& image) {
    QPainter painter(&image);
    edit.render(&painter);
}

void BM_PaintOneScreen(benchmark::State& state) {
    auto edit = FullEditor();
    QImage image(edit->size(), QImage::Format_RGB32);
    for (auto _ : state) Render(*edit, image);
}
BENCHMARK(BM_PaintOneScreen)->Unit(benchmark::kMillisecond);

void BM_JumpToEndAndPaint(benchmark::State& state) {
    auto edit = FullEditor();
    QImage image(edit->size(), QImage::Format_RGB32);
    // Only the Ctrl+End press and the paint after it are timed. The Ctrl+Home press, sent untimed,
    // returns the editor so that every round starts from the same place.
    for (auto _ : state) {
        QKeyEvent end(QEvent::KeyPress, Qt::Key_End, Qt::ControlModifier);
        QCoreApplication::sendEvent(edit.get(), &end);
        Render(*edit, image);
        state.PauseTiming();
        QKeyEvent home(QEvent::KeyPress, Qt::Key_Home, Qt::ControlModifier);
        QCoreApplication::sendEvent(edit.get(), &home);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_JumpToEndAndPaint)->Unit(benchmark::kMillisecond);

}  // namespace

// The QApplication is created before any benchmark builds a widget; an unrecognised argument makes
// the program return 1 without running anything.
int main(int argc, char** argv) {
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
