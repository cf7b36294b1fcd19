/*
 * Reads and writes Motorola S-record files for CSRecFile. Reading streams lines through
 * CTextLineReader into ForEachData, which checks each record's form, length and checksum and hands
 * every data record to a store callback. The two Read methods differ only in that callback.
 * Writing builds the whole text in an SRecWriter, one record per 16-byte line framed by header,
 * count and end records, then hands it to WriteFileAtomically. Failures leave their message in
 * lastError_, and a failed read returns 0.
 */
#include "formats/srec_file.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>

#include "formats/atomic_file.h"
#include "formats/hex_digits.h"
#include "formats/text_lines.h"

namespace qk {
namespace {

// Largest S-record file we read: a 4 GiB image would not be larger than this.
constexpr uintmax_t kMaxSRecFileSize = uintmax_t{12} << 30;
constexpr size_t kMaxBytes = 256;  // the count byte and up to 255 bytes after it
constexpr uint32_t kLineBytes = 16;
constexpr const char kHeaderText[] = "QK-Programmer";

// Address bytes of each record type; 0 for S4, which no tool writes.
constexpr std::array<size_t, 10> kAddressBytes = {2, 2, 3, 4, 0, 2, 3, 4, 3, 2};

enum class Kind { Header, Data, Count, End };

// Only types 0 to 9 reach here, and 4 is refused before this is called; 7, 8 and 9 fall to the
// default and end the file.
Kind KindOf(int type) {
    switch (type) {
        case 0:
            return Kind::Header;
        case 1:
        case 2:
        case 3:
            return Kind::Data;
        case 5:
        case 6:
            return Kind::Count;
        default:
            return Kind::End;
    }
}

// Walks the data records of an S-record file up to its end record, calling
// store(address, data, length) for each; stops with a message that names the line at the first
// bad line, when `store` refuses (leaving its reason in `error`) or when the text ends before the
// end record (the file was cut short), and stops when the file cannot be read.
template <typename Store>
bool ForEachData(CTextLineReader& lines, const std::string& path, std::string& error, Store store) {
    std::array<uint8_t, kMaxBytes> bytes{};
    uint32_t dataRecords = 0;
    const auto fail = [&](std::string_view why) {
        error = LineFault(path, lines.LineNumber(), why);
        return false;
    };
    for (;;) {
        std::string_view line;
        switch (lines.Next(line, error)) {
            case CTextLineReader::Step::End:
                // LineNumber is the last line handed out, so the fault names the line after it.
                error = LineFault(path, lines.LineNumber() + 1,
                                  "no S7, S8 or S9 end record: the file is incomplete");
                return false;
            case CTextLineReader::Step::Failed:
                return false;
            case CTextLineReader::Step::Line:
                break;
        }
        const char* begin = line.data();
        const char* end = begin + line.size();
        if (end - begin < 4 || begin[0] != 'S' || begin[1] < '0' || begin[1] > '9') {
            return fail("not an S-record");
        }
        const int type = begin[1] - '0';
        const size_t addressBytes = kAddressBytes[static_cast<size_t>(type)];
        if (addressBytes == 0) return fail("unknown record type S4");
        const size_t digits = static_cast<size_t>(end - begin) - 2;
        if (digits % 2 != 0) return fail("odd number of hex digits");
        const size_t count = digits / 2;
        if (count > kMaxBytes) return fail("record longer than 255 bytes");
        uint8_t sum = 0;
        if (!DecodeHexPairs(begin + 2, count, bytes.data(), sum)) return fail("not a hex digit");
        // The count byte tells how many bytes follow it. For an S1 with 16 data bytes the line
        // holds 40 hex digits, so count is 20 and the count byte reads 0x13 (19): 2 address bytes,
        // 16 data bytes and 1 checksum byte.
        if (bytes[0] != count - 1) return fail("count byte does not match the record's length");
        // Count byte, address and checksum must all be present before the address is read below.
        if (count < 1 + addressBytes + 1) return fail("record shorter than its address");
        // In this format the count, address, data and checksum together add up to 0xFF in their
        // low byte, which is what this compares.
        if (sum != 0xFF) return fail("checksum does not match");

        uint32_t address = 0;
        // Big-endian: the S2 address bytes 12 34 56 give 0x123456.
        for (size_t i = 0; i < addressBytes; ++i) address = (address << 8) | bytes[1 + i];
        const uint8_t* data = bytes.data() + 1 + addressBytes;
        // The bytes between the address and the checksum; the S1 above gives 20 - 1 - 2 - 1 = 16.
        const auto length = static_cast<uint32_t>(count - 1 - addressBytes - 1);
        switch (KindOf(type)) {
            case Kind::Header:
                break;
            case Kind::Data:
                // `store` leaves its reason in `error`, and fail prefixes it with the path and the
                // line.
                if (!store(address, data, length)) return fail(error);
                ++dataRecords;
                break;
            case Kind::Count:
                // In S5 and S6 the address field carries the count, so it is compared with the
                // data records read so far.
                if (address != dataRecords) {
                    return fail("record count does not match the data records before it");
                }
                break;
            case Kind::End:
                return true;
        }
    }
}

constexpr char kDigits[] = "0123456789ABCDEF";

class SRecWriter {
public:
    explicit SRecWriter(size_t expectedLines) { out_.reserve(expectedLines * 46 + 64); }

    void Record(int type, uint32_t address, size_t addressBytes, const uint8_t* data,
                size_t length) {
        // The count byte covers address, data and checksum; the S0 header gives 2 + 13 + 1 = 16.
        const auto count = static_cast<uint8_t>(addressBytes + length + 1);
        out_.push_back('S');
        out_.push_back(static_cast<char>('0' + type));
        unsigned sum = count;
        Byte(count);
        // Highest address byte first: 3 bytes of 0x123456 are written as 12, 34, 56.
        for (size_t i = addressBytes; i-- > 0;) {
            const auto b = static_cast<uint8_t>(address >> (8 * i));
            Byte(b);
            sum += b;
        }
        for (size_t i = 0; i < length; ++i) {
            Byte(data[i]);
            sum += data[i];
        }
        Byte(static_cast<uint8_t>(~sum));
        out_.push_back('\n');
    }

    const std::string& Text() const { return out_; }

private:
    void Byte(uint8_t b) {
        out_.push_back(kDigits[b >> 4]);
        out_.push_back(kDigits[b & 0x0F]);
    }

    std::string out_;
};

// Writes `count` bytes of `buffer` from `start` as a whole S-record file.
bool WriteImage(const uint8_t* buffer, uint32_t count, uint64_t start, const std::string& path,
                std::string& error) {
    // A null buffer is accepted only for an empty image, which still gets header, count and end
    // records.
    if (count > 0 && !buffer) {
        error = "nothing to write";
        return false;
    }
    // The image's last address; an empty image uses `start` itself. Example: start 0x08000000 with
    // count 0x10000 gives 0x0800FFFF, so S3 records are written.
    const uint64_t last = start + count - (count > 0 ? 1 : 0);
    if (last > UINT32_MAX) {
        error = "the image does not fit below 4 GiB";
        return false;
    }
    // S1 with S9, S2 with S8 or S3 with S7, the narrowest that holds the last address.
    const int dataType = last <= 0xFFFF ? 1 : (last <= 0xFFFFFF ? 2 : 3);
    const size_t addressBytes = kAddressBytes[static_cast<size_t>(dataType)];
    SRecWriter writer(count / kLineBytes + 4);
    writer.Record(0, 0, 2, reinterpret_cast<const uint8_t*>(kHeaderText), sizeof(kHeaderText) - 1);
    uint32_t records = 0;
    for (uint32_t offset = 0; offset < count; offset += kLineBytes, ++records) {
        // Only the last line can be shorter: count 40 gives lines of 16, 16 and 8 bytes.
        const size_t length = std::min(kLineBytes, count - offset);
        writer.Record(dataType, static_cast<uint32_t>(start + offset), addressBytes,
                      buffer + offset, length);
    }
    // S5 holds a 2-byte count; more records than that need S6 with 3 bytes.
    if (records <= 0xFFFF) {
        writer.Record(5, records, 2, nullptr, 0);
    } else {
        writer.Record(6, records, 3, nullptr, 0);
    }
    // 10 - dataType pairs S1 with S9, S2 with S8 and S3 with S7; the end record uses the data
    // records' address width and address 0.
    writer.Record(10 - dataType, 0, addressBytes, nullptr, 0);
    return WriteFileAtomically(path, writer.Text(), error);
}

}  // namespace

// The return is the value StorePlain builds in `result`, or 0 after any failure.
uint32_t CSRecFile::ReadPlain(uint8_t* buffer, const std::string& path) {
    BeginPlainRead();
    CTextLineReader lines;
    if (!lines.Open(path, kMaxSRecFileSize, lastError_)) return 0;
    uint32_t result = 0;
    const bool ok = ForEachData(lines, path, lastError_,
                                [&](uint32_t address, const uint8_t* data, uint32_t length) {
                                    return StorePlain(buffer, address, data, length, result);
                                });
    return ok ? result : 0;
}

uint32_t CSRecFile::ReadExtended(uint8_t* buffer, const std::string& path, uint32_t base) {
    lastError_.clear();
    CTextLineReader lines;
    if (!lines.Open(path, kMaxSRecFileSize, lastError_)) return 0;
    uint32_t used = 0;
    const bool ok = ForEachData(lines, path, lastError_,
                                [&](uint32_t address, const uint8_t* data, uint32_t length) {
                                    return StoreExtended(buffer, address, base, data, length, used);
                                });
    return ok ? used : 0;
}

bool CSRecFile::WriteExtended(const uint8_t* buffer, uint32_t count, const std::string& path) {
    lastError_.clear();
    return WriteImage(buffer, count, writeBase, path, lastError_);
}

bool CSRecFile::WritePlain(const uint8_t* buffer, uint32_t count, const std::string& path) {
    lastError_.clear();
    return WriteImage(buffer, count, 0, path, lastError_);
}

}  // namespace qk
