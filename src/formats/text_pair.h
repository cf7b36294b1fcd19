#pragma once

#include <cstdint>

namespace qk {

// A text in English and Chinese; Pick chooses by language id (2052 gives the Chinese text).
struct TextPair {
    const char* english;
    const char* chinese;
};

inline const char* Pick(const TextPair& text, uint16_t langId) {
    return langId == 2052 ? text.chinese : text.english;
}

}  // namespace qk
