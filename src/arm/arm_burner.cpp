/*
 * Builds and configures the ARM family burner: it makes the burner with its packet object and
 * default ISP flows, loads a chip description into freshly cleared buffers, and encodes the ROM
 * size and chip name into the chip record. It also marks the erase-sector map, switches burn
 * modes, and fills the main window's read boxes and memory view. LoadDevice is the hub:
 * ResetConfig and SetBurnMode reach it, and it clears everything through ClearBuffers, then
 * refills the record from the description file. The memory text comes from the free function
 * ArmMemoryRows, which ShowMemory feeds from the code image or, in Extern Flash mode, the external
 * image.
 */
#include "arm/arm_burner.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>

#include "arm/arm_description.h"
#include "arm/arm_isp_flows.h"
#include "arm/arm_texts.h"
#include "burner/log_buffer.h"
#include "burner/serial_ports.h"

namespace qk {

CArmBurner::CArmBurner(const BurnerContext& context) : CArmBurner(context, nullptr) {}

// A null pack means the ARM packet object on the device link. pack_ is taken before the move
// because pack is empty afterwards, and it keeps the CArmUsbPack type for ArmPack().
// SetIspFlows(nullptr) installs the default ISP flows, so IspFlows() has an object from
// construction on.
CArmBurner::CArmBurner(const BurnerContext& context, std::unique_ptr<CArmUsbPack> pack)
    : CBurner(context), counterKeeper_(context.profile) {
    family = kFamilyArm;
    burnMode = kModeRnD;
    if (!pack) pack = std::make_unique<CArmUsbPack>(*link_);
    pack_ = pack.get();
    m_pack = std::move(pack);
    SetIspFlows(nullptr);
}

CArmBurner::~CArmBurner() = default;

void CArmBurner::RegisterFactory() {
    // Each creation builds a new CArmBurner from the context and hands it out as the base type.
    CBurnerFactory::Register(kFamilyArm, [](const BurnerContext& context) {
        return std::unique_ptr<CBurner>(std::make_unique<CArmBurner>(context));
    });
}

namespace {

// Burn mode 2 over the ISP flows: the code image up to the layout code size, read into the
// read-back image.
class CIspFlows : public IArmIspFlows {
public:
    bool AutoProgram(CArmBurner& burner) override {
        // Clamping to kArmCodeImageSize keeps a larger CodeSize() from making a span past the end
        // of the code image.
        const uint32_t size = std::min(burner.CodeSize(), kArmCodeImageSize);
        return IspAutoProgram(burner, burner.Steps(),
                              std::span<const uint8_t>(burner.codeImage.data(), size));
    }
    bool Read(CArmBurner& burner, uint32_t address, uint32_t size) override {
        return IspRead(burner, address, burner.readBackImage, size);
    }
};

}  // namespace

void CArmBurner::SetIspFlows(std::unique_ptr<IArmIspFlows> flows) {
    isp_ = flows ? std::move(flows) : std::make_unique<CIspFlows>();
}

void CArmBurner::OnDeviceChange(std::vector<PortEntry>& ports) { AddSerialPorts(ports); }

// ---------------------------------------------------------------------------------------------
// Description and chip state.

bool CArmBurner::LoadDevice(const std::string& descriptionFolder, bool readVdd) {
    ClearBuffers();
    descriptionRoot_ = descriptionFolder;
    // Putting chipName back after ClearBuffers matters: the record was just zeroed, and without it
    // ReadChipIni would read an empty name.
    SetChipName(chipName);
    return ReadChipIni(readVdd);
}

uint32_t CArmBurner::GetRomSize() { return RecordRomSize(); }

void CArmBurner::SetRomSize(uint32_t size) {
    // codeSize gets the same value, and SelectAllSectors reads it. The record holds the size most
    // significant byte first: 0x00080000 is stored as 00 08 00 00.
    codeSize = static_cast<int32_t>(size);
    chipRecord[arec::kRomSize] = static_cast<uint8_t>(size >> 24);
    chipRecord[arec::kRomSize + 1] = static_cast<uint8_t>(size >> 16);
    chipRecord[arec::kRomSize + 2] = static_cast<uint8_t>(size >> 8);
    chipRecord[arec::kRomSize + 3] = static_cast<uint8_t>(size);
}

void CArmBurner::SetChipName(const std::string& name) {
    // Only the record's 18 name bytes are written; a longer name is cut there.
    std::fill_n(chipRecord.begin() + arec::kModelName, arec::kModelNameMax, 0);
    std::copy_n(name.begin(), std::min(name.size(), arec::kModelNameMax),
                chipRecord.begin() + arec::kModelName);
    chipName = name;
}

// Collects name bytes up to the first zero or the field's limit, so a name that fills all
// kModelNameMax bytes still reads back whole.
std::string CArmBurner::GetChipName() const {
    std::string name;
    for (size_t i = 0; i < arec::kModelNameMax && chipRecord[arec::kModelName + i] != 0; ++i) {
        name.push_back(static_cast<char>(chipRecord[arec::kModelName + i]));
    }
    return name;
}

bool CArmBurner::EnableAllSteps() {
    // Only adds the erase, program and option step bits; other step bits already in the record
    // stay. It also stamps the family code into the config block and cannot fail.
    chipRecord[arec::kSteps] |= arec::kStepErase | arec::kStepProgram | arec::kStepOption;
    configBlock[kArmConfigFamily] = configFamily;
    return true;
}

bool CArmBurner::ReadChipIni(bool readVdd) {
    // The name comes from the record, not chipName, so it is at most kModelNameMax bytes. The ROM
    // size the description yields replaces both the record's size and codeSize, and the result is
    // always true.
    const std::string name = GetChipName();
    OpenArmDescription(iniFile, descriptionRoot_, name);
    uint32_t rom = 0;
    ReadArmDescription(iniFile, readVdd, std::min(chipName.size(), arec::kModelNameMax),
                       configFamily, *this, *this, rom);
    SetRomSize(rom);
    return true;
}

void CArmBurner::ClearBuffers() {
    configured = false;
    limitStamp.fill(0);
    // The record is zeroed before SelectAllSectors so that the map bits it sets survive. codeSize
    // is not reset here, so the map follows the previous set-up's size and stays empty when that
    // is 0. Erase type and supply come last because the fill would clear them.
    chipRecord.fill(0);
    downloadIdTable.fill(0);
    SelectAllSectors();
    std::fill(codeImage.begin(), codeImage.end(), 0xFF);
    std::fill(readBackImage.begin(), readBackImage.end(), 0xFF);
    optionImage.fill(0);
    configBlock.fill(0);
    downloadCountTable.fill(0);
    layoutBlock.fill(0);
    pageCrcTable.fill(0);
    chipRecord[arec::kEraseType] = arec::kEraseWhole;
    chipRecord[arec::kSupply] = 1;
}

void CArmBurner::SelectAllSectors() {
    const uint32_t rom = static_cast<uint32_t>(codeSize);
    if (rom == 0) return;
    // Both maps are cleared, and one bit per erase sector is set, low bit first, in EraseMap(rom).
    // The limit is the small map's size for ROMs up to kArmLargeRom and the large map's otherwise.
    // For example, 70 sectors give 8 bytes of 0xFF and a ninth byte 0xFF >> 2 = 0x3F for the last
    // 6 sectors.
    std::fill_n(chipRecord.begin() + arec::kEraseMapSmall, arec::kEraseMapSmallSize, 0);
    std::fill_n(chipRecord.begin() + arec::kEraseMapLarge, arec::kEraseMapLargeSize, 0);
    const uint32_t sectors = rom / EraseSectorSize();
    const bool small = rom <= kArmLargeRom;
    const uint32_t limitBytes = small ? arec::kEraseMapSmallSize : arec::kEraseMapLargeSize;
    uint32_t bytes = sectors / 8;
    // Sectors past the map's last bit cannot be marked, a partial byte after a full map
    // included.
    const bool limited = sectors > limitBytes * 8;
    if (limited) {
        LogText(true, CLogBuffer::FormatArgs(Pick(atext::kSectorWarning, langId), static_cast<int>(sectors),
                                             static_cast<int>(limitBytes * 8)));
        bytes = limitBytes;
    }
    std::span<uint8_t> map = EraseMap(rom);
    std::fill_n(map.begin(), bytes, 0xFF);
    if (sectors % 8 != 0 && !limited) {
        map[bytes] = static_cast<uint8_t>(0xFF >> (8 - sectors % 8));
    }
}

// clearAll is ignored: every reset reloads the description with the supply voltage read and
// redraws the view.
bool CArmBurner::ResetConfig(bool /*clearAll*/) {
    LoadDevice(descriptionRoot_, true);
    RefreshDisplay();
    return true;
}

int32_t CArmBurner::GetBurnMode() const { return burnMode; }

bool CArmBurner::ModeChangeReloads(int32_t mode) const {
    // In R&D mode a reload is needed only when the record still carries a nonzero project mode,
    // that is, after Extern Flash or ISP mode.
    return (mode == kModeRnD && chipRecord[arec::kProjectMode] != 0) || mode == kModeExternFlash ||
           mode == kModeIsp;
}

bool CArmBurner::SetBurnMode(int32_t mode, int32_t reload) {
    // A mode outside kModeProduction..kModeIsp is refused before anything changes; a valid one is
    // stored in the profile before its own steps run. Each reload runs before the project mode
    // byte is written, because LoadDevice zeroes the whole record.
    if (mode < kModeProduction || mode > kModeIsp) return false;
    burnMode = mode;
    if (profile_ != nullptr) profile_->SetInt("Settings", "Mode", mode);
    switch (mode) {
        case kModeRnD:
            if (reload != 0 && ModeChangeReloads(mode)) ResetConfig(true);
            chipRecord[arec::kProjectMode] = 0;
            break;
        case kModeExternFlash:
            if (reload != 0) ResetConfig(true);
            // Code start and ROM size are set after the reload, which would otherwise replace them
            // with the description's values. Sectors are selected after SetRomSize so the map
            // covers the external size.
            PutLe32(layoutBlock, alayout::kCodeStart, externBase);
            SetRomSize(externSize);
            if (reload != 0) SelectAllSectors();
            chipRecord[arec::kProjectMode] = 1;
            RefreshDisplay();
            break;
        case kModeIsp:
            if (reload != 0) ResetConfig(true);
            chipRecord[arec::kProjectMode] = 2;
            break;
        default:
            break;
    }
    return true;
}

void CArmBurner::ApplyModeRestrictions() {
    if (burnMode == kModeExternFlash && hwndMain != nullptr) {
        hwndMain->EnableControl(ctl::kDownload, false);
    }
}

bool CArmBurner::RunTest() { return true; }

// ---------------------------------------------------------------------------------------------
// Main window: read parameters, memory display, status panes.

void CArmBurner::SetupMainWindow() {
    if (hwndMain == nullptr) return;
    hwndMain->EnableControl(ctl::kDisplayAddress, true);
    hwndMain->EnableControl(ctl::kDisplaySize, true);
    hwndMain->EnableControl(ctl::kDataWidth, true);
    hwndMain->SelectComboItem(ctl::kDataWidth, 0);
    LoadReadSize();
    LoadReadAddresses();
}

void CArmBurner::LoadReadSize() {
    const auto whole = static_cast<int32_t>(DefaultReadSize());
    // A size kept in the profile under prefix + "ReadSize" wins over the whole flash; the box
    // shows it in hexadecimal, such as 0x10000.
    const int32_t stored =
        profile_ != nullptr ? profile_->GetInt("SET", readKeyPrefix_ + "ReadSize", whole) : whole;
    readSize = static_cast<uint32_t>(stored);
    char text[24];
    std::snprintf(text, sizeof text, "0x%X", readSize);
    if (hwndMain != nullptr) hwndMain->SetControlText(ctl::kDisplaySize, text);
}

namespace {

std::string AddressText(uint32_t address) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", address);
    return text;
}

}  // namespace

// Leading blanks and tabs are skipped and one "0x" is removed, then digits are read up to the
// first non-hex character, so "0x1F zz" gives 0x1F. Only the value is limited: leading zeros pass,
// while "100000000" exceeds 32 bits and fails. An empty text or a bare "0x" reads no digit and
// fails.
bool ParseArmHexBox(const std::string& text, uint32_t& value) {
    std::string digits = text;
    digits.erase(0, digits.find_first_not_of(" \t"));
    if (digits.size() > 1 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
        digits.erase(0, 2);
    }
    uint64_t result = 0;
    size_t used = 0;
    for (char c : digits) {
        int digit = -1;
        if (c >= '0' && c <= '9') digit = c - '0';
        if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
        if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
        if (digit < 0) break;
        result = (result << 4) | static_cast<uint64_t>(digit);
        if (result > 0xFFFFFFFFu) return false;
        ++used;
    }
    if (used == 0) return false;
    value = static_cast<uint32_t>(result);
    return true;
}

void CArmBurner::LoadReadAddresses() {
    std::vector<std::string> items;
    std::vector<uint32_t> values;
    // Up to kArmReadHistory entries, ReadArr0 onward, become the address list; empty or unreadable
    // entries are skipped without leaving gaps. With none left, the default read address is the
    // only item. The first entry becomes readAddress and the box text.
    for (size_t i = 0; i < kArmReadHistory && profile_ != nullptr; ++i) {
        const std::string key = readKeyPrefix_ + "ReadArr" + std::to_string(i);
        const std::string stored = profile_->GetString("SET", key, "");
        uint32_t value = 0;
        if (stored.empty() || !ParseArmHexBox(stored, value)) continue;
        values.push_back(value);
        items.push_back(AddressText(value));
    }
    if (values.empty()) {
        values.push_back(DefaultReadAddress());
        items.push_back(AddressText(DefaultReadAddress()));
    }
    readAddress = values.front();
    if (hwndMain != nullptr) {
        hwndMain->SetComboItems(ctl::kDisplayAddress, items);
        hwndMain->SelectComboItem(ctl::kDisplayAddress, 0);
        hwndMain->SetControlText(ctl::kDisplayAddress, items.front());
    }
}

std::string ArmMemoryHeader(int width) {
    // The column labels follow ArmMemoryRows' groups: every second offset for 16-bit, every fourth
    // for 32-bit, and each byte for any other width.
    switch (width) {
        case 1:
            return "Address:   00    02    04    06    08    0A    0C    0E";
        case 2:
            return "Address:   00          04          08          0C";
        default:
            return "Address:   00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F";
    }
}

namespace {

// The two upper-case hex digits of every byte value.
constexpr std::array<std::array<char, 2>, 256> MakeHexPairs() {
    constexpr char kHex[] = "0123456789ABCDEF";
    std::array<std::array<char, 2>, 256> pairs{};
    for (size_t b = 0; b < 256; ++b) pairs[b] = {kHex[b >> 4], kHex[b & 0x0F]};
    return pairs;
}
// The table is built at compile time, so every byte becomes text by one two-character copy.
constexpr auto kHexPairs = MakeHexPairs();

}  // namespace

std::string ArmMemoryRows(const uint8_t* data, uint32_t size, uint32_t address, int width,
                          bool littleWords) {
    static constexpr char kAddressHex[] = "0123456789ABCDEF";
    const uint32_t group = width == 1 ? 2 : width == 2 ? 4 : 1;
    const size_t gap = width == 1 ? 2 : width == 2 ? 4 : 1;
    // A row: "0x" + eight address digits + blank, sixteen byte pairs with a gap of blanks
    // between groups, "\r\n". Where each byte of a row goes is worked out once; the text is
    // sized once and filled in place, as the display of a large image is built on every load.
    const size_t rowLength = 2 + 8 + 1 + 16 * 2 + (16 / group - 1) * gap + 2;
    std::array<uint32_t, 16> source{};
    std::array<size_t, 16> column{};
    size_t at = 11;
    for (uint32_t g = 0; g < 16; g += group) {
        for (uint32_t k = 0; k < group; ++k) {
            // Only 32-bit groups are reversed: with littleWords the first column of a group shows
            // its fourth byte, so stored 78 56 34 12 reads 12345678. 16-bit groups keep memory
            // order.
            source[g + k] = group == 4 && littleWords ? g + 3 - k : g + k;
            column[g + k] = at;
            at += 2;
        }
        at += gap;
    }
    // The row count is computed in 64 bits so that size + 15 cannot wrap near 4 GB; a size of 0
    // gives an empty text.
    const uint64_t rows = (uint64_t{size} + 15) / 16;
    std::string out(static_cast<size_t>(rows) * rowLength, ' ');
    char* p = out.data();
    for (uint64_t r = 0; r < rows; ++r, p += rowLength) {
        const auto row = static_cast<uint32_t>(r * 16);
        const uint32_t rowAddress = address + row;
        p[0] = '0';
        p[1] = 'x';
        for (int d = 0; d < 8; ++d) p[2 + d] = kAddressHex[(rowAddress >> (28 - 4 * d)) & 0x0F];
        if (uint64_t{row} + 16 <= size) {
            const uint8_t* bytes = data + row;
            for (size_t i = 0; i < 16; ++i) {
                std::memcpy(p + column[i], kHexPairs[bytes[source[i]]].data(), 2);
            }
        } else {
            // The last row of a size not a multiple of 16 shows 0xFF past the end of the data.
            for (size_t i = 0; i < 16; ++i) {
                const uint8_t byte = row + source[i] < size ? data[row + source[i]] : 0xFF;
                std::memcpy(p + column[i], kHexPairs[byte].data(), 2);
            }
        }
        p[rowLength - 2] = '\r';
        p[rowLength - 1] = '\n';
    }
    return out;
}

void CArmBurner::ShowMemory(const uint8_t* data, uint32_t size, uint32_t address) {
    if (hwndMain == nullptr) return;
    int width = hwndMain->GetComboSelection(ctl::kDataWidth);
    // A selection outside 0..2, such as -1 for none, falls back to byte display. littleWords is on
    // when the record's kSerial byte is 0.
    if (width < 0 || width > 2) width = 0;
    hwndMain->SetMemoryHeader(ArmMemoryHeader(width));
    hwndMain->SetMemoryText(
        ArmMemoryRows(data, size, address, width, chipRecord[arec::kSerial] == 0));
}

void CArmBurner::RefreshDisplay() { UpdateView(false); }

void CArmBurner::UpdateView(bool stamp) {
    // Extern Flash mode shows the external image, clamped to its size, at the code start; any
    // other mode shows the code image up to the ROM size. Checksums are computed even when there
    // is no window.
    if (burnMode == kModeExternFlash) {
        ShowMemory(externImage.data(), std::min<uint32_t>(CodeSize(), externImage.size()),
                   CodeStart());
    } else {
        ShowMemory(codeImage.data(), std::min(GetRomSize(), kArmCodeImageSize), CodeStart());
    }
    ComputeChecksums(stamp);
    if (hwndMain == nullptr) return;
    // Any nonzero supply byte shows 5.0V; ClearBuffers sets that byte to 1.
    hwndMain->SetStatusPane(3, chipRecord[arec::kSupply] != 0 ? "5.0V" : "3.3V");
    hwndMain->SetStatusPane(2, Text(configured ? atext::kConfigured : atext::kNotConfigured));
}

void CArmBurner::EditCode(int dataWidth) {
    if (hwndMain == nullptr) return;
    const uint32_t rom = std::min(GetRomSize(), kArmCodeImageSize);
    // The editor works on a copy of the ROM bytes. An accepted edit is copied back, never more
    // than the ROM size even if the editor returned more. Afterwards the code size is the whole
    // ROM when any byte differs from 0xFF, else 0, so an all-0xFF image counts as empty.
    std::vector<uint8_t> data(codeImage.begin(), codeImage.begin() + rom);
    if (hwndMain->EditData(data, dataWidth)) {
        std::copy_n(data.begin(), std::min<size_t>(data.size(), rom), codeImage.begin());
    }
    const bool any = std::any_of(codeImage.begin(), codeImage.begin() + rom,
                                 [](uint8_t b) { return b != 0xFF; });
    SetCodeSize(any ? rom : 0);
    RefreshDisplay();
}

}  // namespace qk
