#pragma once

#include <cstdint>
#include <string>

namespace qk {

// The per-user profile as burners see it (sections "Settings" and "SET"). Every getter has a
// default and a missing key is never an error.
class IProfileStore {
public:
    virtual ~IProfileStore() = default;
    virtual int32_t GetInt(const std::string& section, const std::string& key,
                           int32_t defaultValue) const = 0;
    virtual std::string GetString(const std::string& section, const std::string& key,
                                  const std::string& defaultValue) const = 0;
    virtual bool SetInt(const std::string& section, const std::string& key, int32_t value) = 0;
    virtual bool SetString(const std::string& section, const std::string& key,
                           const std::string& value) = 0;
};

}  // namespace qk
