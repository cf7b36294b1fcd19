// The id a station gives a record before its first send: 32 hexadecimal digits from the system's
// random source, so a record sent again is recognised and ids of different stations never meet.
#pragma once

#include <string>

namespace qk::record {

std::string NewRecordId();

}  // namespace qk::record
