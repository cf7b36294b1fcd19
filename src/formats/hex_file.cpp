/*
 * Reads and writes Intel HEX code files for CHexFile and CArmHexFile. Reading goes line by line
 * through CTextLineReader and RecordReader, which check each record's syntax, length byte and
 * checksum. The read methods then track the upper (type 04) and segment (type 02) bases and hand
 * data records to StorePlain or StoreExtended; these copy into the caller's buffer within
 * `capacity` and keep the overflow and size fields. A file must end with a type-01 record. Writing
 * formats 16-byte data records through HexWriter, in WriteData or WriteHexAt, and replaces the
 * target with WriteFileAtomically.
 */
#include "formats/hex_file.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "formats/atomic_file.h"
#include "formats/hex_digits.h"
#include "formats/text_lines.h"
#include "formats/text_pair.h"

namespace qk {
namespace {

// The most bytes a record line can hold: 4 header bytes, up to 255 data bytes and the checksum.
constexpr size_t kMaxPairs = 261;
constexpr size_t kRecordHeader = 4;  // length, address high, address low, type
constexpr size_t kLineBytes = 16;
// One type-04 upper address covers this many bytes, the reach of the 16-bit address field of a
// record.
constexpr uint32_t kBlockSize = 0x10000;
// Largest HEX file we read: a 4 GiB image would not be larger than this.
constexpr uintmax_t kMaxHexFileSize = uintmax_t{12} << 30;

// The record types acted on; any other type (such as 03 or 05) is parsed and then ignored.
constexpr uint8_t kTypeData = 0x00;
constexpr uint8_t kTypeEnd = 0x01;
constexpr uint8_t kTypeSegment = 0x02;
constexpr uint8_t kTypeUpper = 0x04;

// The start-address message names the base the chip's code starts at (0x08000000 for the usual
// ARM flash).
constexpr TextPair kStartAddressMessage{
    "The code addresses of the HEX file are wrong: the start address must not be below 0x%08X",
    "hex文件code地址存在问题，起始地址应大于0x%08X"};
constexpr TextPair kRomSizeMessage{
    "The code addresses of the HEX file are wrong: they pass the end of the chip's ROM",
    "hex文件code地址存在问题，超出了芯片ROM大小"};
constexpr const char* kBeyondBuffer = "data beyond the end of the buffer";
constexpr const char* kAddressLength = "an address record (type 02 or 04) must carry 2 bytes";

// One parsed record. `data` points into RecordReader's buffer, so it stays valid only until the
// next call to Next.
struct Record {
    uint8_t length = 0;
    uint16_t address = 0;
    uint8_t type = 0;
    const uint8_t* data = nullptr;
};

// Walks the records of a HEX file one line at a time.
class RecordReader {
public:
    enum class Step { Record, EndOfText, Failed };

    RecordReader(CTextLineReader& lines, const std::string& path) : lines_(lines), path_(path) {}

    // Failed leaves the reason in `error`: the line's fault, or why the file cannot be read.
    Step Next(Record& record, std::string& error) {
        std::string_view line;
        switch (lines_.Next(line, error)) {
            case CTextLineReader::Step::End:
                return Step::EndOfText;
            case CTextLineReader::Step::Failed:
                return Step::Failed;
            case CTextLineReader::Step::Line:
                break;
        }
        if (const char* why = Parse(line.data(), line.data() + line.size(), record)) {
            error = Fault(why);
            return Step::Failed;
        }
        return Step::Record;
    }

    // A fault of the line last read.
    std::string Fault(std::string_view why) const {
        return LineFault(path_, lines_.LineNumber(), why);
    }

    // The text ended before the end-of-file record: the file was cut short (a copy that stopped,
    // `head -n`, a compiler still writing it). Named after the line the record should be on.
    std::string MissingEnd() const {
        return LineFault(path_, lines_.LineNumber() + 1,
                         "no end-of-file record (:00000001FF): the file is incomplete");
    }

private:
    // Null for a good record, else what is wrong with the line.
    const char* Parse(const char* p, const char* end, Record& record) {
        if (*p != ':') return "not a HEX record (it does not start with \":\")";
        ++p;
        size_t count = 0;
        uint8_t sum = 0;
        // Almost every line is one ":" and digit pairs; a line with more colons (they are
        // dropped wherever they stand) takes the slow path.
        const char* why = std::memchr(p, ':', static_cast<size_t>(end - p)) == nullptr
                              ? DecodePairs(p, end, count, sum)
                              : DecodeWithColons(p, end, count, sum);
        if (why) return why;
        // A record needs at least the length byte, two address bytes, the type byte and the
        // checksum; ":00000001FF" gives exactly 5 bytes.
        if (count < kRecordHeader + 1) return "record shorter than its header and checksum";
        // The length byte counts data bytes only. In ":00000001FF" the length byte is 0, which
        // equals 5 - 4 - 1.
        if (bytes_[0] != count - kRecordHeader - 1) {
            return "length byte does not match the record's length";
        }
        // All bytes, the checksum included, must sum to 0 modulo 256: 00+00+00+01+FF = 0x100.
        if (sum != 0) return "checksum does not match";
        record.length = bytes_[0];
        record.address = static_cast<uint16_t>((bytes_[1] << 8) | bytes_[2]);
        record.type = bytes_[3];
        record.data = bytes_.data() + kRecordHeader;
        return nullptr;
    }

    const char* DecodePairs(const char* p, const char* end, size_t& count, uint8_t& sum) {
        const auto digits = static_cast<size_t>(end - p);
        // Length is checked before oddness, so an overlong line is reported as too long. The
        // 261-pair limit keeps DecodeHexPairs inside bytes_.
        if (digits / 2 > kMaxPairs) return kTooLong;
        if (digits % 2 != 0) return kOddDigits;
        count = digits / 2;
        return DecodeHexPairs(p, count, bytes_.data(), sum) ? nullptr : kNotHexDigit;
    }

    // Relies on the caller's count and sum starting at zero. A colon between the two digits of a
    // pair is skipped too, so "A:B" decodes to 0xAB.
    const char* DecodeWithColons(const char* p, const char* end, size_t& count, uint8_t& sum) {
        int high = -1;
        for (; p < end; ++p) {
            const char c = *p;
            if (c == ':') continue;
            const int v = kHexDigit[static_cast<uint8_t>(c)];
            if (v < 0) return kNotHexDigit;
            if (high < 0) {
                high = v;
                continue;
            }
            // Checked before storing, so a 262nd pair is never written past bytes_.
            if (count == kMaxPairs) return kTooLong;
            bytes_[count] = static_cast<uint8_t>((high << 4) | v);
            sum = static_cast<uint8_t>(sum + bytes_[count]);
            ++count;
            high = -1;
        }
        return high < 0 ? nullptr : kOddDigits;
    }

    static constexpr const char* kNotHexDigit = "not a hex digit";
    static constexpr const char* kOddDigits = "odd number of hex digits";
    static constexpr const char* kTooLong = "record longer than 261 bytes";

    CTextLineReader& lines_;
    const std::string& path_;
    // Reused for every line; Record::data points here.
    std::array<uint8_t, kMaxPairs> bytes_{};
};

// Type-02 and type-04 records carry a 16-bit value.
bool AddressValue(const Record& record, uint32_t& value) {
    // The value is big-endian: data bytes 08 00 give 0x0800.
    if (record.length != 2) return false;
    value = static_cast<uint32_t>((record.data[0] << 8) | record.data[1]);
    return true;
}

constexpr char kDigits[] = "0123456789ABCDEF";

class HexWriter {
public:
    // A full 16-byte data line is 44 characters: the colon, 21 digit pairs and the newline.
    explicit HexWriter(size_t expectedLines) { out_.reserve(expectedLines * 44 + 32); }

    void Record(uint8_t type, uint16_t address, const uint8_t* data, size_t length) {
        // The header bytes start the sum, and the checksum is its two's complement. End therefore
        // gives ":00000001FF", and Upper(0) gives ":020000040000FA" (sum 6, 0x100 - 6 = 0xFA).
        uint8_t sum = static_cast<uint8_t>(length + (address >> 8) + (address & 0xFF) + type);
        out_.push_back(':');
        Byte(static_cast<uint8_t>(length));
        Byte(static_cast<uint8_t>(address >> 8));
        Byte(static_cast<uint8_t>(address));
        Byte(type);
        for (size_t i = 0; i < length; ++i) {
            Byte(data[i]);
            sum = static_cast<uint8_t>(sum + data[i]);
        }
        // When the sum is 0, the value 0x100 casts to 0x00.
        Byte(static_cast<uint8_t>(0x100 - sum));
        out_.push_back('\n');
    }

    void Upper(uint16_t upper) {
        const uint8_t value[2] = {static_cast<uint8_t>(upper >> 8), static_cast<uint8_t>(upper)};
        Record(kTypeUpper, 0, value, 2);
    }

    void End() { Record(kTypeEnd, 0, nullptr, 0); }

    const std::string& Text() const { return out_; }

private:
    void Byte(uint8_t b) {
        out_.push_back(kDigits[b >> 4]);
        out_.push_back(kDigits[b & 0x0F]);
    }

    std::string out_;
};

bool AllZero(const uint8_t* data, size_t length) {
    for (size_t i = 0; i < length; ++i) {
        if (data[i] != 0) return false;
    }
    return true;
}

// Writes the data records of `count` bytes, 16 per line, skipping all-zero lines. Before the
// first record of each 64 KiB block whose upper address is not already in force, `upper(block)`
// gives the type-04 value to write (or -1 for none).
template <typename UpperFor>
void WriteData(HexWriter& writer, const uint8_t* buffer, uint32_t count, UpperFor upper) {
    // UINT32_MAX matches no block, so the first written line always asks `upper` for its block's
    // value.
    uint32_t announced = UINT32_MAX;
    for (uint32_t offset = 0; offset < count; offset += kLineBytes) {
        const size_t length = std::min<uint32_t>(kLineBytes, count - offset);
        // All-zero lines are left out, so the file has gaps where the buffer held zeros.
        if (AllZero(buffer + offset, length)) continue;
        const uint32_t block = offset / kBlockSize;
        if (block != announced) {
            const int32_t value = upper(block);
            if (value >= 0) writer.Upper(static_cast<uint16_t>(value));
            // Set even when `upper` gave -1, so each block is asked once.
            announced = block;
        }
        // The address field is the offset within the block: offset 0x12340 goes to block 1 at
        // 0x2340. The last line is shorter than 16 bytes when count is not a multiple of 16.
        writer.Record(kTypeData, static_cast<uint16_t>(offset % kBlockSize), buffer + offset,
                      length);
    }
}

}  // namespace

uint32_t CHexFile::Read(uint8_t* buffer, const std::string& path, bool extended, uint32_t base) {
    return extended ? ReadExtended(buffer, path, base) : ReadPlain(buffer, path);
}

bool CHexFile::Write(const uint8_t* buffer, const uint32_t* count, const std::string& path,
                     bool extended) {
    if (!count) {
        lastError_ = "nothing to write";
        return false;
    }
    return extended ? WriteExtended(buffer, *count, path) : WritePlain(buffer, *count, path);
}

uint32_t CHexFile::ReadPlain(uint8_t* buffer, const std::string& path) {
    // Clears overflow, neededSize and imageEnd so that they describe only this read.
    BeginPlainRead();
    CTextLineReader lines;
    // Open refuses files larger than kMaxHexFileSize and fills lastError_.
    if (!lines.Open(path, kMaxHexFileSize, lastError_)) return 0;
    RecordReader reader(lines, path);
    Record record;
    uint32_t upper = 0;
    uint32_t segment = 0;
    uint32_t result = 0;
    for (;;) {
        switch (reader.Next(record, lastError_)) {
            case RecordReader::Step::EndOfText:
                // If the text ends without a type-01 record, the read fails even when every data
                // record was good.
                lastError_ = reader.MissingEnd();
                return 0;
            case RecordReader::Step::Failed:
                return 0;
            case RecordReader::Step::Record:
                break;
        }
        if (record.type == kTypeData) {
            // The upper and segment bases add: a type-04 record does not clear an earlier type-02
            // base. The sum is 64-bit so it cannot wrap; upper 0x08000000 with record address
            // 0x0100 gives 0x08000100.
            if (!StorePlain(buffer, uint64_t{upper} + segment + record.address, record.data,
                            record.length, result)) {
                // Adds the path and line number to StorePlain's message.
                lastError_ = reader.Fault(lastError_);
                return 0;
            }
        } else if (record.type == kTypeEnd) {
            // Returns StorePlain's result, which is the address of the last data record stored, or
            // 0 when there were none.
            return result;
        } else if (record.type == kTypeUpper || record.type == kTypeSegment) {
            // Images above 64 KiB: HEX files of our own carry upper addresses, those of other
            // tools (objcopy) often segments. Both place the following records.
            uint32_t value = 0;
            if (!AddressValue(record, value)) {
                lastError_ = reader.Fault(kAddressLength);
                return 0;
            }
            if (record.type == kTypeUpper) {
                // Type 04 gives address bits 16 to 31 (0x0800 becomes 0x08000000); type 02 gives a
                // segment times 16 (0x1000 becomes 0x10000).
                upper = value << 16;
            } else {
                segment = value << 4;
            }
        }
    }
}

uint32_t CHexFile::ReadExtended(uint8_t* buffer, const std::string& path, uint32_t base) {
    lastError_.clear();
    CTextLineReader lines;
    if (!lines.Open(path, kMaxHexFileSize, lastError_)) return 0;
    RecordReader reader(lines, path);
    Record record;
    uint32_t upper = 0;
    uint32_t segment = 0;
    uint32_t used = 0;
    for (;;) {
        switch (reader.Next(record, lastError_)) {
            case RecordReader::Step::EndOfText:
                lastError_ = reader.MissingEnd();
                return 0;
            case RecordReader::Step::Failed:
                return 0;
            case RecordReader::Step::Record:
                break;
        }
        // Address records are applied before the base check, so a leading type-04 record can lift
        // `upper`.
        if (record.type == kTypeUpper || record.type == kTypeSegment) {
            uint32_t value = 0;
            if (!AddressValue(record, value)) {
                lastError_ = reader.Fault(kAddressLength);
                return 0;
            }
            if (record.type == kTypeUpper) {
                upper = value << 16;
            } else {
                segment = value << 4;
            }
        }
        // Checked after every record, the end record included, and against `upper` only. With base
        // 0x08000000 the first record must be a type-04 of 0x0800 or more, or the read fails at
        // once. Report shows the message as well.
        if (upper < base) {
            const std::string message = StartAddressMessage(base);
            lastError_ = reader.Fault(message);
            Report(message);
            return 0;
        }
        if (record.type == kTypeData) {
            // The position is counted from `base`: address 0x08000100 with base 0x08000000 lands
            // at buffer offset 0x100.
            if (!StoreExtended(buffer, uint64_t{segment} + upper + record.address, base,
                               record.data, record.length, used)) {
                lastError_ = reader.Fault(lastError_);
                return 0;
            }
        } else if (record.type == kTypeEnd) {
            // Returns the highest end offset written; a 16-byte record at offset 0x100 makes it at
            // least 0x110.
            return used;
        }
    }
}

// The format takes the base as its one argument, in the language Pick chooses for langId.
std::string CHexFile::StartAddressMessage(uint32_t base) const {
    char text[160];
    std::snprintf(text, sizeof text, Pick(kStartAddressMessage, langId), base);
    return text;
}

void CHexFile::BeginPlainRead() {
    lastError_.clear();
    overflow = 0;
    neededSize = 0;
    imageEnd = 0;
}

bool CHexFile::StorePlain(uint8_t* buffer, uint64_t address, const uint8_t* data, uint32_t length,
                          uint32_t& result) {
    // Compared without forming address + length: an ELF address may be close to 2^64.
    if (address > capacity || length > capacity - address) {
        overflow = 1;
        // Saturates at UINT32_MAX: address 0x20000 with length 16 gives 0x20010, while an address
        // near 2^64 gives UINT32_MAX.
        neededSize =
            static_cast<uint32_t>(std::min<uint64_t>(address, UINT32_MAX - length) + length);
        lastError_ = kBeyondBuffer;
        return false;
    }
    std::memcpy(buffer + address, data, length);
    // Overwritten by each call, so it ends as the last stored address; imageEnd keeps the highest
    // end.
    result = static_cast<uint32_t>(address);
    imageEnd = std::max(imageEnd, static_cast<uint32_t>(address + length));
    return true;
}

bool CHexFile::StoreExtended(uint8_t* buffer, uint64_t address, uint32_t base, const uint8_t* data,
                             uint32_t length, uint32_t& used) {
    // Checks the full address: a type-02 segment or an ELF address can still fall below `base`
    // after ReadExtended's check on `upper`.
    if (address < base) {
        lastError_ = StartAddressMessage(base);
        Report(lastError_);
        return false;
    }
    const uint64_t position = address - base;
    // Uses the same overflow-free form as StorePlain. overflow and neededSize are not set here;
    // the ROM-size message goes to Report.
    if (position > capacity || length > capacity - position) {
        lastError_ = Pick(kRomSizeMessage, langId);
        Report(lastError_);
        return false;
    }
    std::memcpy(buffer + position, data, length);
    used = std::max(used, static_cast<uint32_t>(position + length));
    return true;
}

bool CHexFile::WritePlain(const uint8_t* buffer, uint32_t count, const std::string& path) {
    lastError_.clear();
    // A null buffer is allowed only with count 0, which writes a file holding just the upper
    // record and the end record.
    if (count > 0 && !buffer) {
        lastError_ = "nothing to write";
        return false;
    }
    // ".hex" is added only when the path contains it nowhere, not just at its end: "image.hex.bak"
    // is kept as it is.
    const std::string target = path.find(".hex") == std::string::npos ? path + ".hex" : path;
    // Sizes the reservation only: the data lines, one upper record per block, the leading upper
    // record, the end record and one spare.
    HexWriter writer(count / kLineBytes + count / kBlockSize + 3);
    // Block 0's upper value is written before any data, so the lambda gives -1 for block 0 and the
    // block number otherwise; offset 0x10000 follows ":020000040001F9".
    writer.Upper(0);
    WriteData(writer, buffer, count,
              [](uint32_t block) { return block == 0 ? -1 : static_cast<int32_t>(block); });
    writer.End();
    return WriteFileAtomically(target, writer.Text(), lastError_);
}

bool CHexFile::WriteExtended(const uint8_t* buffer, uint32_t count, const std::string& path) {
    lastError_.clear();
    if (count > 0 && !buffer) {
        lastError_ = "nothing to write";
        return false;
    }
    HexWriter writer(count / kLineBytes + count / kBlockSize + 2);
    WriteData(writer, buffer, count,
              [this](uint32_t block) { return static_cast<int32_t>(UpperAddress(block)); });
    writer.End();
    return WriteFileAtomically(path, writer.Text(), lastError_);
}

uint16_t CHexFile::UpperAddress(uint32_t block) const {
    // Places block 0 at 0x08000000 and block 1 at 0x08010000. CArmHexFile's version below uses the
    // block number, so its addresses start at 0.
    return static_cast<uint16_t>(0x0800 + block);
}

uint16_t CArmHexFile::UpperAddress(uint32_t block) const { return static_cast<uint16_t>(block); }

bool WriteHexAt(const uint8_t* data, uint32_t count, uint32_t address, const std::string& path,
                std::string& error) {
    // Fails when the last byte, address + count - 1, would pass 0xFFFFFFFF, computed without
    // overflow: address 0xFFFFFFF0 allows 16 bytes but not 17.
    if (count > 0 && (data == nullptr || count - 1 > UINT32_MAX - address)) {
        error = "the data does not fit below 4 GiB";
        return false;
    }
    HexWriter writer(count / kLineBytes + count / kBlockSize + 3);
    uint32_t announced = UINT32_MAX;
    for (uint32_t done = 0; done < count;) {
        const uint32_t at = address + done;
        // Writes a new type-04 record whenever the upper 16 bits of the address change, including
        // before the first line.
        if (at >> 16 != announced) {
            announced = at >> 16;
            writer.Upper(static_cast<uint16_t>(announced));
        }
        // A line stops at 16 bytes, at the end of the data, or at the 64 KiB boundary, so no
        // record's 16-bit address wraps. For example, 16 bytes at 0x0800FFF8 become 8 bytes at
        // FFF8 under 0x0800, then 8 bytes at 0000 under 0x0801. Unlike WriteData, all-zero lines
        // are written here.
        const uint32_t length = std::min(
            {static_cast<uint32_t>(kLineBytes), count - done, kBlockSize - at % kBlockSize});
        writer.Record(kTypeData, static_cast<uint16_t>(at % kBlockSize), data + done, length);
        done += length;
    }
    writer.End();
    return WriteFileAtomically(path, writer.Text(), error);
}

}  // namespace qk
