#include "app/family_hooks.h"

namespace qk {

CFamilyHooks DefaultFamilyHooks(uint8_t /*family*/) { return {}; }

}  // namespace qk
