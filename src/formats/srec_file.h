#pragma once

#include "formats/hex_file.h"

namespace qk {

// Motorola S-record code files. They read and write into the caller's buffer in the same two
// forms as a HEX file, so every loader that takes a CHexFile takes them too: the plain form puts
// each record's address straight into the buffer, the extended form counts it from a base
// address.
//
// Reading: blanks around a line are dropped and empty lines skipped. A line is "S", a record
// type digit and hex digit pairs: the count of the bytes that follow it, the address (2 bytes for
// S0/S1/S5/S9, 3 for S2/S6/S8, 4 for S3/S7), the data and a checksum, the ones' complement of the
// low byte of the sum of count, address and data. S0 (header) is skipped, S1/S2/S3 carry data,
// S5/S6 must count the data records before them, S7/S8/S9 end the file: what follows the end
// record is not read. Any other line, data the buffer cannot take, or a text that ends before its
// end record (a file cut short) stops the read with result 0 and a message naming the line number
// (for a missing end record the line after the last).
//
// Writing: an S0 header, every 16-byte line of the image as S1, S2 or S3 (the narrowest address
// that holds the image's last byte), an S5 (or S6) record count and the matching S9/S8/S7 end.
// Unlike the HEX writer, lines of zeros are written too: a file of another tool must describe the
// whole image, as a gap is often filled with 0xFF.
class CSRecFile : public CHexFile {
public:
    uint32_t ReadExtended(uint8_t* buffer, const std::string& path, uint32_t base) override;
    uint32_t ReadPlain(uint8_t* buffer, const std::string& path) override;
    // Writes the image from address `writeBase`.
    bool WriteExtended(const uint8_t* buffer, uint32_t count, const std::string& path) override;
    // Writes the image from address 0; the path is used as given.
    bool WritePlain(const uint8_t* buffer, uint32_t count, const std::string& path) override;

    // Where the extended form's image starts: the usual ARM flash unless the caller says.
    uint32_t writeBase = 0x08000000;
};

}  // namespace qk
