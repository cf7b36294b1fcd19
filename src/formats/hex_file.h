#pragma once

#include "formats/code_file.h"

namespace qk {

// Intel HEX code files in two forms.
//
// Plain form (8-bit parts): record addresses are offsets into the buffer; type-04 upper
// addresses and type-02 segments place the records that follow them, so images above 64 KiB
// travel too. The
// writer starts with ":020000040000FA" and writes a further type-04 record before the first
// record of each later 64 KiB block.
//
// Extended form (ARM parts): addresses are taken relative to a base address (0x08000000 for the
// usual flash), with type-04 upper addresses and type-02 segments.
//
// Reading a line: blanks around it are dropped and empty lines skipped; a line that does not
// start with ":", holds anything but hex digit pairs, more than 261 pairs, a length byte that
// does not match its data, or a non-zero byte sum stops the read with result 0. The first
// end-of-file record (type 01) ends the read: what follows it is not read. A text that ends
// before it was cut short (a copy that stopped, a compiler still writing the file) and gives 0
// too, so a partial image is never taken for the whole. Every refused file leaves a message that
// names the line ("<path>: line 501: ..."; the line after the last for a missing end record).
//
// Records are written 16 bytes each, all-zero lines left out, a shorter record for the last
// bytes of a count that is not a multiple of 16.
class CHexFile : public CPFile {
public:
    // extended ? ReadExtended(buffer, path, base) : ReadPlain(buffer, path)
    uint32_t Read(uint8_t* buffer, const std::string& path, bool extended, uint32_t base) override;
    // extended ? WriteExtended : WritePlain
    bool Write(const uint8_t* buffer, const uint32_t* count, const std::string& path,
               bool extended) override;

    // Returns the used size counted from `base` (the largest end of a data record). Addresses
    // below `base` or data beyond `capacity` are reported through the message sink and give 0.
    virtual uint32_t ReadExtended(uint8_t* buffer, const std::string& path, uint32_t base);
    // Returns the load address of the last data record stored (not its end); 0 when none. Data
    // beyond `capacity` sets `overflow` and `neededSize` and gives 0. `imageEnd` tells where the
    // stored data ends.
    virtual uint32_t ReadPlain(uint8_t* buffer, const std::string& path);
    // Writes upper addresses 0x0800 + block (CArmHexFile: block) before each 64 KiB block.
    virtual bool WriteExtended(const uint8_t* buffer, uint32_t count, const std::string& path);
    // Adds ".hex" to a path that does not contain it.
    virtual bool WritePlain(const uint8_t* buffer, uint32_t count, const std::string& path);

    // Set by ReadPlain when a record reached beyond `capacity`; `neededSize` is that record's end.
    uint8_t overflow = 0;
    uint32_t neededSize = 0;
    // The largest end of the data the last ReadPlain stored (0 when it stored none), so a caller
    // learns the image's length without reading the file a second time.
    uint32_t imageEnd = 0;

protected:
    // Readers of other address-carrying formats (S-record, ELF) place their data with these two,
    // so every format keeps the rules of the HEX forms.
    // Starts a plain read: clears the message, `overflow`, `neededSize` and `imageEnd`.
    void BeginPlainRead();
    // Copies `length` bytes to buffer + address and makes `address` the plain result; data
    // reaching beyond `capacity` sets `overflow`, `neededSize` and the message (the reason only:
    // the format adds where it stands) and gives false.
    bool StorePlain(uint8_t* buffer, uint64_t address, const uint8_t* data, uint32_t length,
                    uint32_t& result);
    // Copies `length` bytes to buffer + (address - base) and keeps the largest end in `used`; an
    // address below `base` reports the start-address message, data beyond `capacity` the
    // ROM-size message, and both give false with that message left as the reason.
    bool StoreExtended(uint8_t* buffer, uint64_t address, uint32_t base, const uint8_t* data,
                       uint32_t length, uint32_t& used);

    // Why an address below `base` is refused, naming `base`, in the language `langId`.
    std::string StartAddressMessage(uint32_t base) const;

    // The upper address (high 16 bits) of 64 KiB block `block` in the extended form.
    virtual uint16_t UpperAddress(uint32_t block) const;
};

// Writes `count` bytes that lie at `address` as Intel HEX with their real addresses: a type-04
// upper address before each 64 KiB block, 16-byte records (shorter where the data or a block
// ends) and every line written, whatever its bytes, so that the file holds exactly what was
// given. False, with `error` set, when the data would pass 4 GiB or the file cannot be written.
bool WriteHexAt(const uint8_t* data, uint32_t count, uint32_t address, const std::string& path,
                std::string& error);

// The ARM variant whose extended form counts upper addresses from 0.
class CArmHexFile : public CHexFile {
protected:
    uint16_t UpperAddress(uint32_t block) const override;
};

}  // namespace qk
