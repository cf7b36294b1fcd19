#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "formats/message_sink.h"

namespace qk {

// A calendar date with a time of day as the INI files write it ("2024-05-01 13:45:00").
struct IniDateTime {
    int year = 0;
    int month = 0;
    int day = 0;
    int hour = 0;
    int minute = 0;
    int second = 0;
    bool operator==(const IniDateTime&) const = default;
};

// Typed access to one INI file. Every getter has a default, and a missing file, section or key
// is never an error: the getter returns its default. The string and list primitives come from
// the concrete class; this class builds the typed values on them.
//
// Paths: SetPath and OpenDescription take a path starting with "/" (or a drive letter) as it is
// and any other path below ProgramFolder().
//
// Enciphered descriptions: OpenDescription("…/FLASH/ZF101.dev") reads "…/FLASH/ZF101.dll",
// deciphers it with the current description key (formats/description_cipher.h) and serves the
// keys from memory; the deciphered text is never written to disk. A description that is missing,
// damaged or made with another key reads as an empty file, and the reason goes once to the
// object's message sink (or the process-wide one of description_cipher.h).
class CCustomIniFile {
public:
    CCustomIniFile() = default;
    CCustomIniFile(const CCustomIniFile&) = delete;
    CCustomIniFile& operator=(const CCustomIniFile&) = delete;
    virtual ~CCustomIniFile();

    // Deletes the file when `path` is set and the file exists.
    virtual bool DeleteFile();
    // The value (at most 65535 characters), or `def` when the key is missing. "key=" gives "".
    virtual std::string GetString(const std::string& section, const std::string& key,
                                  const std::string& def) = 0;
    virtual bool WriteString(const std::string& section, const std::string& key,
                             const std::string& value) = 0;
    // Read like the Windows profile integer: optional sign, decimal digits or "0x" and hex
    // digits, stopping at the first other character ("12ab" is 12, "abc" is 0); `def` when the
    // key is missing or empty.
    virtual int32_t GetInt(const std::string& section, const std::string& key, int32_t def);
    virtual bool WriteInt(const std::string& section, const std::string& key, int32_t value);
    // The decimal value of the value's last character (0 when it is no digit); `def` when empty.
    virtual int32_t GetDigit(const std::string& section, const std::string& key, int32_t def);
    // Written as a signed decimal, as the profile functions do; GetInt reads the same bits back.
    virtual bool WriteUInt(const std::string& section, const std::string& key, uint32_t value);
    virtual uint8_t GetByte(const std::string& section, const std::string& key, uint8_t def);
    virtual bool WriteByte(const std::string& section, const std::string& key, uint8_t value);
    virtual bool GetBool(const std::string& section, const std::string& key, bool def);
    virtual bool WriteBool(const std::string& section, const std::string& key, bool value);
    virtual float GetFloat(const std::string& section, const std::string& key, float def);
    virtual bool WriteFloat(const std::string& section, const std::string& key, float value);
    // A decimal number; `def` when empty or not a number. Writes use six decimals ("%f").
    virtual double GetDouble(const std::string& section, const std::string& key, double def);
    virtual bool WriteDouble(const std::string& section, const std::string& key, double value);
    // "year-month-day hour:minute:second" (the time may be left out); `def` when empty or
    // malformed.
    virtual IniDateTime GetDateTime(const std::string& section, const std::string& key,
                                    const IniDateTime& def);
    virtual bool WriteDateTime(const std::string& section, const std::string& key,
                               const IniDateTime& value);
    virtual IniDateTime GetDate(const std::string& section, const std::string& key,
                                const IniDateTime& def);
    virtual bool WriteDate(const std::string& section, const std::string& key,
                           const IniDateTime& value);
    // "hour:minute:second" with hour <= 23, minute and second <= 59; `def` otherwise. Only the
    // time fields of the result are meaningful.
    virtual IniDateTime GetTime(const std::string& section, const std::string& key,
                                const IniDateTime& def);
    virtual bool WriteTime(const std::string& section, const std::string& key,
                           const IniDateTime& value);
    virtual bool SectionExists(const std::string& section);
    virtual bool KeyExists(const std::string& section, const std::string& key);
    virtual bool DeleteKey(const std::string& section, const std::string& key) = 0;
    virtual bool DeleteSection(const std::string& section) = 0;
    virtual bool ClearSection(const std::string& section) = 0;
    virtual std::vector<std::string> GetSectionNames() = 0;
    virtual std::vector<std::string> GetKeyNames(const std::string& section) = 0;
    virtual void GetKeyNames(const std::string& section, std::vector<std::string>& names) = 0;
    // Forgets the cached copy of the file so that the next read sees the file as it is now.
    virtual void Flush() = 0;
    // While held, reads are served from the file as it was when the hold began instead of
    // checking the file again for every key; a write, Flush or a new path ends the hold. For
    // reading a whole description key by key (see IniReadHold).
    virtual void HoldReads(bool hold);
    // Uses the file at `path` (see above); an empty path does nothing. A missing file is
    // created empty when possible.
    virtual void SetPath(const std::string& path);
    // Opens a chip description; see above. Returns false for an empty path or when an
    // enciphered description could not be read; the object then reads as empty.
    virtual bool OpenDescription(const std::string& path);
    virtual bool OpenDescription(const char* path);
    // Drops the deciphered copy of an enciphered description.
    virtual void DeleteDecipheredFile();

    const std::filesystem::path& path() const { return path_; }
    bool enciphered() const { return enciphered_ != 0; }
    // The deciphered text lives in memory, so there is never a work file: always empty.
    const std::filesystem::path& workPath() const { return workPath_; }
    const std::filesystem::path& sourcePath() const { return sourcePath_; }

    // Receives the reason when an enciphered description cannot be read.
    void SetMessageSink(MessageSink sink) { sink_ = std::move(sink); }

protected:
    // The concrete class serves the keys from `text` instead of a file.
    virtual void AttachText(std::string text) = 0;
    virtual void DetachText() = 0;

    std::filesystem::path path_;
    uint8_t enciphered_ = 0;
    std::filesystem::path workPath_;
    std::filesystem::path sourcePath_;

private:
    void Report(const std::string& message) const;

    MessageSink sink_;
};

// Holds the reads of `ini` for its lifetime.
class IniReadHold {
public:
    explicit IniReadHold(CCustomIniFile& ini) : ini_(ini) { ini_.HoldReads(true); }
    ~IniReadHold() { ini_.HoldReads(false); }
    IniReadHold(const IniReadHold&) = delete;
    IniReadHold& operator=(const IniReadHold&) = delete;

private:
    CCustomIniFile& ini_;
};

}  // namespace qk
