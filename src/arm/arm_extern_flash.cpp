// The external QSPI flash: loading its image in burn mode 1, programming it with the identity
// check and erase, and the stand-alone write of the "Program extern QSPI flash" dialog. The
// library addresses the external flash by offsets from 0.

#include <algorithm>
#include <filesystem>
#include <memory>

#include "arm/arm_burner.h"
#include "arm/arm_texts.h"
#include "burner/log_buffer.h"
#include "formats/bin_file.h"
#include "formats/hex_file.h"

namespace qk {

namespace {

constexpr uint8_t kLargestCapacityCode = 25;

}  // namespace

// The capacity code is the power of two of the size in bytes, so 20 gives 0x100000, shown as "1
// MB", and 19 gives "512 KB". Codes are capped at 63 so that the shift stays defined. Codes below
// 10 show "0 KB".
std::string ExternSizeText(uint8_t capacityCode) {
    const uint64_t size = uint64_t{1} << std::min<uint8_t>(capacityCode, 63);
    if (size < 0x100000) return std::to_string(size / 1024) + " KB";
    return std::to_string(size / 0x100000) + " MB";
}

// The type is chosen by "hex" or "bin" anywhere in the path, and "hex" wins when both appear. A
// path with neither loads nothing. The code size becomes the loaded length rounded up to whole
// kArmWriteBlock blocks: a length of 1 becomes one block, and an exact multiple stays as it is.
bool CArmBurner::LoadExternImage(const std::string& path) {
    externImage.assign(kArmExternImageSize, 0xFF);
    const bool hex = path.find("hex") != std::string::npos;
    const bool bin = !hex && path.find("bin") != std::string::npos;
    if (bin) {
        std::error_code ec;
        const uintmax_t fileSize = std::filesystem::file_size(path, ec);
        // The size check applies only to a binary file whose size could be read. A file that is
        // too large is refused before anything is read.
        if (!ec && fileSize > kArmExternImageSize) {
            LogText(true, CLogBuffer::FormatArgs(Pick(atext::kExternBinTooLarge, langId),
                                                 static_cast<unsigned long long>(fileSize),
                                                 static_cast<int>(kArmExternImageSize)));
            return false;
        }
    }
    std::unique_ptr<CPFile> file;
    if (hex) file = std::make_unique<CHexFile>();
    if (bin) file = std::make_unique<CBinFile>();
    if (!file) return false;
    file->capacity = kArmExternImageSize;
    const uint32_t length = ReadCodeFile(*file, externImage.data(), path, true, CodeStart());
    if (length == 0) return false;
    SetCodeSize((length + kArmWriteBlock - 1) / kArmWriteBlock * kArmWriteBlock);
    return true;
}

// Starts an external-flash session and reads the flash's identity bytes. The first byte is its
// capacity code: 24, for example, means 1 << 24 bytes, shown as 16 MB. Codes above 25 (32 MB) are
// refused as unknown. Every failure ends the session, while success leaves it open for the caller
// to end with UnInitMCU.
bool CArmBurner::OpenExternFlash(uint32_t length) {
    if (!SetupAlgorithm(kArmAccessExtern) || !m_pack->InitMCU()) {
        LogText(true, Text(atext::kInitMcuError));
        m_pack->UnInitMCU();
        return false;
    }
    std::array<uint8_t, kArmReadBlock> id{};
    if (!m_pack->ReadCode(kArmJedecAddress, 0, id.data(), id.size(), kArmReadOptionMs)) {
        LogText(true, Text(atext::kExternJedecFail));
        m_pack->UnInitMCU();
        return false;
    }
    // The three bytes are shown as one number with the first byte lowest, so the capacity code is
    // its low byte.
    const unsigned identity = (unsigned{id[2]} << 16) | (unsigned{id[1]} << 8) | id[0];
    if (id[0] > kLargestCapacityCode) {
        LogText(true, CLogBuffer::FormatArgs(Pick(atext::kExternUnknown, langId), identity));
        m_pack->UnInitMCU();
        return false;
    }
    const uint32_t size = 1u << id[0];
    if (size < 0x100000) {
        LogText(true, CLogBuffer::FormatArgs(Pick(atext::kExternSizeKb, langId), identity,
                                             static_cast<int>(size / 1024)));
    } else {
        LogText(true, CLogBuffer::FormatArgs(Pick(atext::kExternSizeMb, langId), identity,
                                             static_cast<int>(size / 0x100000)));
    }
    if (length > size) {
        LogText(true, CLogBuffer::FormatArgs(Pick(atext::kExternTooLarge, langId), length, size));
        m_pack->UnInitMCU();
        return false;
    }
    return true;
}

// One erase per kArmExternEraseStep from offset 0. A length that is not a multiple erases the
// whole last step, so one byte past a step erases two. A failed erase ends the session itself.
bool CArmBurner::EraseExternBlocks(uint32_t length) {
    for (uint32_t offset = 0; offset < length; offset += kArmExternEraseStep) {
        if (!m_pack->EraseMcu(offset, kArmEraseSector)) {
            LogText(true, CLogBuffer::FormatArgs(Pick(atext::kExternEraseFail, langId), offset,
                                                 kArmExternEraseStep));
            m_pack->UnInitMCU();
            return false;
        }
    }
    return true;
}

// Writes in kArmWriteBlock pieces from flash offset 0, moving the bar one step per piece. A failed
// piece ends the session, so callers only return false.
bool CArmBurner::WriteExternPieces(const uint8_t* data, uint32_t length) {
    for (uint32_t offset = 0; offset < length; offset += kArmWriteBlock) {
        const uint32_t piece = std::min(kArmWriteBlock, length - offset);
        if (!m_pack->WriteCode(offset, data + offset, piece, kArmWriteCodeMs)) {
            LogText(true,
                    CLogBuffer::FormatArgs(Pick(atext::kExternWriteFail, langId), offset, piece));
            m_pack->UnInitMCU();
            return false;
        }
        if (hwndMain != nullptr)
            hwndMain->SetProgressPos(static_cast<int>(offset / kArmWriteBlock));
    }
    if (hwndMain != nullptr) hwndMain->SetProgressPos(static_cast<int>(length / kArmWriteBlock));
    return true;
}

// Reads back in kArmReadBlock pieces and stops at the first difference. The logged address is the
// offset from the start of the data. A failed read or a difference ends the session.
bool CArmBurner::VerifyExternPieces(const uint8_t* data, uint32_t length) {
    std::array<uint8_t, kArmReadBlock> back{};
    for (uint32_t offset = 0; offset < length; offset += kArmReadBlock) {
        const uint32_t piece = std::min(kArmReadBlock, length - offset);
        if (!m_pack->ReadCode(offset, 0, back.data(), piece, kArmReadCodeMs)) {
            LogText(true, Text(atext::kExternReadFail));
            m_pack->UnInitMCU();
            return false;
        }
        const uint8_t* expected = data + offset;
        const auto [wrote, got] = std::mismatch(expected, expected + piece, back.begin());
        if (wrote != expected + piece) {
            LogText(true, CLogBuffer::FormatArgs(Pick(atext::kVerifyAtFail, langId),
                                                 static_cast<unsigned>(wrote - data),
                                                 unsigned{*wrote}, unsigned{*got}));
            m_pack->UnInitMCU();
            return false;
        }
    }
    return true;
}

// Follows the chip's step flags: the erase runs only when its step is on. With the program step
// off, the session ends as a success after the erase, or with nothing done. The session is
// initialised again after the erase, before the write, and no read-back follows.
bool CArmBurner::ProgramExternFlash(const uint8_t* data, uint32_t length) {
    if (data == nullptr || length == 0) {
        LogText(true, Text(atext::kExternEmpty));
        return false;
    }
    if (!OpenExternFlash(length)) return false;
    if (Step(arec::kStepErase) && !EraseExternBlocks(length)) return false;
    if (!Step(arec::kStepProgram)) {
        m_pack->UnInitMCU();
        return true;
    }
    if (hwndMain != nullptr) hwndMain->SetProgressRange(static_cast<int>(length / kArmWriteBlock));
    if (!m_pack->InitMCU()) {
        LogText(true, Text(atext::kInitMcuError));
        m_pack->UnInitMCU();
        return false;
    }
    if (!WriteExternPieces(data, length)) return false;
    m_pack->UnInitMCU();
    return true;
}

// Unlike ProgramExternFlash, the step flags play no part here: erase, write and read-back always
// run, in that order.
bool CArmBurner::WriteExternFlash(const uint8_t* data, uint32_t length) {
    if (data == nullptr || length == 0) {
        LogText(true, Text(atext::kExternEmpty));
        return false;
    }
    // The file takes the place of what the blocks it covers held: they are erased first, and
    // the write counts only when it reads back as written.
    if (!OpenExternFlash(length) || !EraseExternBlocks(length)) return false;
    if (hwndMain != nullptr) hwndMain->SetProgressRange(static_cast<int>(length / kArmWriteBlock));
    if (!WriteExternPieces(data, length) || !VerifyExternPieces(data, length)) return false;
    m_pack->UnInitMCU();
    return true;
}

}  // namespace qk
