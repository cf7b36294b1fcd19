/*
 * Converts and checksums code files for the convert and crc commands, and supplies the
 * ReadCodeImage and WriteCodeImage functions that other commands also call. Reading picks a reader
 * from the path through MakeCodeFile and fills a zero-initialised 2 MiB buffer, which is then cut
 * to the length the reader reports. A CHexFile reader with no base takes the plain pass, and any
 * other reader, or a given base, takes the reader's own Read. Writing chooses by kind: S-records
 * with a base, extended Intel HEX only at base 0 or 0x08000000, and the plain Write otherwise.
 * Convert reads and writes with the same --base. Crc accepts any file, reading raw bytes when the
 * extension is not a code format, and can pad the result before the CRC-16/XMODEM.
 */
#include "cli/file_commands.h"

#include <memory>

#include "app/strings.h"
#include "cli/cli_texts.h"
#include "formats/atomic_file.h"
#include "formats/bin_file.h"
#include "formats/crc16.h"
#include "formats/elf_file.h"
#include "formats/hex_file.h"
#include "formats/srec_file.h"

namespace qk {
namespace {

// 0x200000 bytes (2 MiB): no image read here can be longer.
constexpr uint32_t kImageCapacity = 0x200000;
constexpr uint32_t kArmFlashBase = 0x08000000;

// The plain HEX form (and S-record, ELF) reads in one pass; the image ends where the last
// stored byte ends.
bool ReadPlainImage(CHexFile& file, const std::string& path, CodeImage& image, std::string& message,
                    uint16_t langId) {
    // The buffer starts zeroed, so gaps and leading space read as 0x00. Bytes at 0x100 to 0x1FF
    // give a 0x200-byte image whose first 0x100 bytes are zero.
    CodeImage buffer(kImageCapacity, 0x00);
    file.capacity = kImageCapacity;
    file.ReadPlain(buffer.data(), path);
    // Checked before the reader's own error so that data beyond the capacity gets the message
    // about the missing base.
    if (file.overflow != 0) {
        // An ARM file (0x08000000 and above) read without its base.
        message = FormatText(Pick(clitext::kNeedsBase, langId), path.c_str(), kImageCapacity);
        return false;
    }
    if (!file.LastError().empty()) {
        message = file.LastError();
        return false;
    }
    // An image end of 0 means the file stored no bytes at all.
    if (file.imageEnd == 0) {
        message = FormatText(Pick(clitext::kNoCode, langId), path.c_str());
        return false;
    }
    buffer.resize(file.imageEnd);
    image = std::move(buffer);
    return true;
}

}  // namespace

bool ReadCodeImage(const std::string& path, std::optional<uint32_t> base, CodeImage& image,
                   std::string& message, uint16_t langId) {
    std::unique_ptr<CPFile> file = MakeCodeFile(path);
    if (!file) {
        message = FormatText(Pick(clitext::kNotCodeFile, langId), path.c_str());
        return false;
    }
    auto* hex = dynamic_cast<CHexFile*>(file.get());
    // A CHexFile reader with no base takes the plain pass; a given base, or any other reader, goes
    // through the generic Read below.
    if (hex && !base) return ReadPlainImage(*hex, path, image, message, langId);

    CodeImage buffer(kImageCapacity, 0);
    file->capacity = kImageCapacity;
    // Setting the language lets the reader's own messages come out in the user's language.
    file->langId = langId;
    // The reader's own reason names the line of a HEX or S-record file, also for the address
    // messages it reports.
    const uint32_t size = file->Read(buffer.data(), path, base.has_value(), base.value_or(0));
    if (!file->LastError().empty()) {
        message = file->LastError();
        return false;
    }
    // A reported size of 0 means no code, even when the reader reported no error.
    if (size == 0) {
        message = FormatText(Pick(clitext::kNoCode, langId), path.c_str());
        return false;
    }
    buffer.resize(size);
    image = std::move(buffer);
    return true;
}

bool WriteCodeImage(const std::string& path, std::optional<uint32_t> base,
                    std::span<const uint8_t> image, std::string& message, uint16_t langId) {
    std::unique_ptr<CPFile> file = MakeCodeFile(path);
    if (!file) {
        message = FormatText(Pick(clitext::kNotCodeFile, langId), path.c_str());
        return false;
    }
    const auto count = static_cast<uint32_t>(image.size());
    if (auto* srec = dynamic_cast<CSRecFile*>(file.get())) {
        // An S-record file carries full addresses: any base will do.
        srec->writeBase = base.value_or(0);
        if (srec->WriteExtended(image.data(), count, path)) return true;
        message = srec->LastError();
        return false;
    }
    // ELF files are not written: their own Write says so.
    const bool intelHex =
        dynamic_cast<CHexFile*>(file.get()) && !dynamic_cast<CElfFile*>(file.get());
    bool ok = false;
    // BIN and ELF files, and HEX files without a base, go through the plain Write with the byte
    // count.
    if (!intelHex || !base) {
        ok = file->Write(image.data(), &count, path, false);
    } else if (*base == kArmFlashBase || *base == 0) {
        // The extended writer places 64 KiB blocks from 0x0800 (the usual ARM flash) or, in its
        // ARM variant, from 0.
        std::unique_ptr<CHexFile> hex =
            *base == 0 ? std::make_unique<CArmHexFile>() : std::make_unique<CHexFile>();
        ok = hex->WriteExtended(image.data(), count, path);
        if (!ok) message = hex->LastError();
        return ok;
    } else {
        message = FormatText(Pick(clitext::kExtendedBase, langId), *base);
        return false;
    }
    if (!ok) message = file->LastError();
    return ok;
}

namespace {

struct ConvertOptions {
    std::string in;
    std::string out;
    std::string base;
};

struct CrcOptions {
    std::string file;
    std::string base;
    std::string size;
};

std::optional<uint32_t> OptionalNumber(const std::string& text) {
    uint32_t value = 0;
    // An empty or unparsable text gives no value, which callers treat as "no base" or "no size".
    if (text.empty() || !ParseNumber(text, value)) return std::nullopt;
    return value;
}

int Convert(const ConvertOptions& options, CCliOutput& out, uint16_t langId) {
    // The same base is used for both reading and writing. For example, --base 0x08000000 from a
    // HEX file to an S-record file gives records starting at 0x08000000.
    const std::optional<uint32_t> base = OptionalNumber(options.base);
    CodeImage image;
    std::string message;
    if (!ReadCodeImage(options.in, base, image, message, langId)) {
        out.Error(message);
        return kExitBadInput;
    }
    if (!WriteCodeImage(options.out, base, image, message, langId)) {
        out.Error(message);
        return kExitBadInput;
    }
    out.Set("bytes", image.size());
    out.Crc("CRC", Crc16Xmodem(image));
    out.Print(FormatText(Pick(clitext::kConverted, langId), static_cast<unsigned>(image.size()),
                         options.in.c_str(), options.out.c_str()));
    return kExitPass;
}

int Crc(const CrcOptions& options, CCliOutput& out, uint16_t langId) {
    CodeImage image;
    std::string message;
    // MakeCodeFile decides only whether the path has a code-file extension. Any other file is
    // checksummed as its raw bytes, and --base is ignored for it.
    if (MakeCodeFile(options.file)) {
        if (!ReadCodeImage(options.file, OptionalNumber(options.base), image, message, langId)) {
            out.Error(message);
            return kExitBadInput;
        }
    } else {
        std::string bytes;
        if (!ReadWholeFile(options.file, bytes, message)) {
            out.Error(message);
            return kExitBadInput;
        }
        image.assign(bytes.begin(), bytes.end());
    }
    if (const std::optional<uint32_t> size = OptionalNumber(options.size)) {
        // A size below the image length is refused and an equal size changes nothing. A larger one
        // appends zeros: a 0x3000-byte image with --size 0x4000 gains 0x1000 bytes of 0x00.
        if (*size < image.size()) {
            out.Error(FormatText(Pick(clitext::kSizeTooSmall, langId), *size,
                                 static_cast<unsigned>(image.size())));
            return kExitBadInput;
        }
        image.resize(*size, 0x00);
    }
    out.Set("file", options.file);
    out.Set("bytes", image.size());
    out.Crc("CRC", Crc16Xmodem(image));
    return kExitPass;
}

}  // namespace

void AddFileCommands(CLI::App& app, CCliApp& cli) {
    // The options live in shared_ptrs captured by each callback, so CLI11 fills them before
    // Convert or Crc reads them.
    auto convert = std::make_shared<ConvertOptions>();
    CLI::App* convertCommand =
        app.add_subcommand("convert",
                           "Convert a code file between Intel HEX, S-record and BIN "
                           "(ELF is read too)");
    convertCommand->add_option("IN", convert->in, "Input file (.hex, .srec, .elf or .bin)")
        ->required();
    convertCommand->add_option("OUT", convert->out, "Output file (.hex, .srec or .bin)")
        ->required();
    convertCommand
        ->add_option("--base", convert->base,
                     "Read and write the extended form at this base address "
                     "(e.g. 0x08000000); without it the plain form")
        ->check(NumberValidator());
    convertCommand->callback([convert, &cli] {
        cli.Run("convert", [&](CCliOutput& out) { return Convert(*convert, out, cli.LangId()); });
    });

    auto crc = std::make_shared<CrcOptions>();
    CLI::App* crcCommand = app.add_subcommand(
        "crc", "CRC-16/XMODEM of a file's bytes (of a HEX file: the code it describes)");
    crcCommand->add_option("FILE", crc->file, "File")->required();
    crcCommand->add_option("--base", crc->base, "Read a HEX file in the extended form at this base")
        ->check(NumberValidator());
    crcCommand
        ->add_option("--size", crc->size,
                     "Pad the bytes with 0x00 to this size (the chip's code size gives the "
                     "\"CODE CRC\" of the main window)")
        ->check(NumberValidator());
    crcCommand->callback([crc, &cli] {
        cli.Run("crc", [&](CCliOutput& out) { return Crc(*crc, out, cli.LangId()); });
    });
}

}  // namespace qk
