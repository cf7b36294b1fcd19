#pragma once

// Reading an ARM chip description ("<root>/ARM/<model>.ini") into the chip state.

#include <cstdint>
#include <string>

#include "arm/arm_chip_state.h"
#include "formats/ini_file.h"

namespace qk {

// The description file of a model under the description root.
std::string ArmDescriptionPath(const std::string& root, const std::string& model);

// Whether the model has a description file under the root (a name that is not a plain file
// name has none).
bool ArmDescriptionExists(const std::string& root, const std::string& model,
                          const std::string& folder = "ARM");

// Opens the model's description in `ini`; a missing file or a name that is not a plain file
// name reads as an empty description (every key gives its default). False in those cases.
bool OpenArmDescription(CIniFile& ini, const std::string& root, const std::string& model,
                        const std::string& folder = "ARM");

// The keys of the description in their order: the burner fields, the layout block, the chip
// record's algorithm bytes and, with `readVdd`, the supply, the steps, the family code of the
// config block and the default options. `images.chipRecord` byte 18 is set from `nameLength`.
// The ROM size goes to `romSize`.
void ReadArmDescription(CCustomIniFile& ini, bool readVdd, size_t nameLength, uint8_t familyCode,
                        ArmImages& images, ArmChipParams& params, uint32_t& romSize);

// The description keys that a project keeps from its model's current description.
void ReadArmLayoutKeys(CCustomIniFile& ini, ArmImages& images);

}  // namespace qk
