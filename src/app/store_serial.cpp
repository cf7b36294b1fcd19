/*
 * Names a project's serial sequence and takes its next number from the record store, handing it to
 * the burner through the family hooks; an operation that writes no number succeeds with `taken`
 * left empty.
 */
#include "app/store_serial.h"

#include <filesystem>

namespace qk {

std::string SerialSequenceName(const std::string& chipModel, const std::string& filePath) {
    // Model "X" with "/a/b/code.hex" gives "X/code.hex".
    return chipModel + "/" + std::filesystem::path(filePath).filename().string();
}

bool TakeStoreSerial(record::IRecordStore* store, CBurner& burner, const CFamilyHooks& hooks,
                     uint8_t code, const std::string& sequence, std::optional<CStoreSerial>& taken,
                     std::string& error) {
    taken.reset();
    CHostSerial serial;
    if (!hooks.HostSerial || !hooks.SetHostSerial || !hooks.HostSerial(burner, code, serial)) {
        return true;
    }
    uint64_t number = 0;
    if (store == nullptr ||
        !store->TakeSerial(sequence, serial.first, serial.step, number, error)) {
        return false;
    }
    hooks.SetHostSerial(burner, number);
    taken = CStoreSerial{sequence, number};
    return true;
}

}  // namespace qk
