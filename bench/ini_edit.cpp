#include <benchmark/benchmark.h>

#include <string>

#include "formats/ini_document.h"
#include "formats/ini_file.h"

namespace {

// A description-sized file: `sections` sections of two keys each (about 4 KB for 1 024).
std::string ManySections(int sections) {
    std::string text;
    for (int i = 0; i < sections; ++i) {
        text += "[S" + std::to_string(i) + "]\r\nA=1\r\n";
    }
    return text;
}

// One edit in every section: an edit must cost what its own section costs, so the total grows
// with the number of sections, not with its square.
void BM_IniDocumentEditEverySection(benchmark::State& state) {
    const int sections = static_cast<int>(state.range(0));
    const std::string text = ManySections(sections);
    for (auto _ : state) {
        qk::IniDocument doc = qk::IniDocument::Parse(text);
        for (int i = 0; i < sections; ++i) {
            const std::string name = "S" + std::to_string(i);
            doc.Set(name, "A", "2");
            doc.Set(name, "B", "3");
            doc.RemoveKey(name, "A");
        }
        benchmark::DoNotOptimize(doc.Find("S0", "B"));
    }
    state.SetComplexityN(sections);
}
BENCHMARK(BM_IniDocumentEditEverySection)->RangeMultiplier(4)->Range(64, 4096)->Complexity();

// The same through the INI file object over text held in memory (a deciphered description).
void BM_IniFileWriteStringEverySection(benchmark::State& state) {
    const int sections = static_cast<int>(state.range(0));
    const std::string text = ManySections(sections);
    for (auto _ : state) {
        qk::CIniFile ini;
        ini.OpenText(text);
        for (int i = 0; i < sections; ++i) {
            ini.WriteString("S" + std::to_string(i), "A", "2");
        }
        benchmark::DoNotOptimize(ini.GetString("S0", "A", ""));
    }
    state.SetComplexityN(sections);
}
BENCHMARK(BM_IniFileWriteStringEverySection)->RangeMultiplier(4)->Range(64, 4096)->Complexity();

}  // namespace
