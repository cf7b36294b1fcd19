/*
 * Picks the reader class for a code file path. MakeCodeFile tries the file's extension first, then
 * the first 64 bytes of the content for any path not ending in ".hex" or ".bin", and only then
 * looks for "hex" or "bin" anywhere in the path. CodeFileExtensions and HasElfOrSRecordExtension
 * use the same extension lists as ByExtension, so the names offered and the names recognised stay
 * in step.
 */
#include "formats/code_file.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <string_view>

#include "formats/bin_file.h"
#include "formats/elf_file.h"
#include "formats/hex_digits.h"
#include "formats/hex_file.h"
#include "formats/srec_file.h"

namespace qk {
namespace {

enum class Format { Unknown, Elf, SRecord };

constexpr std::array<std::string_view, 3> kElfExtensions = {".elf", ".axf", ".out"};
constexpr std::array<std::string_view, 5> kSRecExtensions = {".srec", ".s19", ".s28", ".s37",
                                                             ".mot"};

Format ByExtension(const std::string& path) {
    // The extension is lowered before the comparison, so "FW.S19" matches ".s19". A path without a
    // dot has an empty extension and gives Unknown.
    std::string extension = std::filesystem::path(path).extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    const auto named = [&](const auto& list) {
        return std::find(list.begin(), list.end(), extension) != list.end();
    };
    if (named(kElfExtensions)) return Format::Elf;
    if (named(kSRecExtensions)) return Format::SRecord;
    return Format::Unknown;
}

// The ELF magic, or an S-record line ("S", a type digit, a hex digit) after leading blanks.
Format ByContent(const std::string& path) {
    // A missing or unreadable file reads zero bytes, so got stays 0, every test below fails and
    // the result is Unknown.
    std::ifstream in(path, std::ios::binary);
    std::array<char, 64> head{};
    in.read(head.data(), head.size());
    const auto got = static_cast<size_t>(in.gcount());
    const std::string_view text(head.data(), got);
    // The literal is split so the hex escape ends after 7F. In one literal, the E and F that
    // follow would be read as more hex digits of the escape.
    if (text.starts_with("\x7F"
                         "ELF"))
        return Format::Elf;
    size_t i = 0;
    while (i < got && (IsLineBlank(text[i]) || text[i] == '\n')) ++i;
    // For "  S1130000…", the loop skips the two blanks, then 'S', the type digit '1' and the hex
    // digit '1' match. The check got - i >= 3 keeps all three reads within the bytes read.
    if (got - i >= 3 && text[i] == 'S' && text[i + 1] >= '0' && text[i + 1] <= '9' &&
        kHexDigit[static_cast<uint8_t>(text[i + 2])] >= 0) {
        return Format::SRecord;
    }
    return Format::Unknown;
}

std::unique_ptr<CPFile> Make(Format format) {
    if (format == Format::Elf) return std::make_unique<CElfFile>();
    if (format == Format::SRecord) return std::make_unique<CSRecFile>();
    return nullptr;
}

bool IsHexOrBinExtension(const std::string& path) {
    const std::string extension = std::filesystem::path(path).extension().string();
    // Compared without lowering the letter case, unlike ByExtension.
    return extension == ".hex" || extension == ".bin";
}

}  // namespace

CPFile::~CPFile() = default;

void CPFile::Report(const std::string& message) const {
    if (sink_) sink_(message);
}

std::vector<std::string> CodeFileExtensions() {
    std::vector<std::string> out = {"hex", "bin"};
    const auto add = [&out](const auto& list) {
        // substr(1) drops the leading dot, so ".s19" is listed as "s19".
        for (std::string_view extension : list) out.emplace_back(extension.substr(1));
    };
    add(kSRecExtensions);
    add(kElfExtensions);
    return out;
}

bool HasElfOrSRecordExtension(const std::string& path) {
    return ByExtension(path) != Format::Unknown;
}

std::unique_ptr<CPFile> MakeCodeFile(const std::string& path) {
    // Example: "fw.hex" gives Unknown from its extension. As a .hex path it skips the content
    // test, and "hex" is found in the path, which gives a CHexFile.
    if (auto file = Make(ByExtension(path))) return file;
    if (!IsHexOrBinExtension(path)) {
        if (auto file = Make(ByContent(path))) return file;
    }
    if (path.find("hex") != std::string::npos) return std::make_unique<CHexFile>();
    if (path.find("bin") != std::string::npos) return std::make_unique<CBinFile>();
    return nullptr;
}

}  // namespace qk
