// Serial numbers from the production record's store. When an operation writes a serial number
// the host gives (CFamilyHooks::HostSerial) and a store is configured, the chip's number is
// taken from the store's sequence of the project before the operation starts, so stations and
// gang members sharing a store never write the same number. Without a store the project's own
// counter goes on as before.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "app/family_hooks.h"
#include "record/record_store.h"

namespace qk {

struct CStoreSerial {
    std::string sequence;
    uint64_t number = 0;
};

// The sequence of a project: the chip model and the name of the code or project file, without
// its folder (which differs from station to station). A new revision of the file goes on with
// the same numbers; the first station to take one starts the sequence at the project's first
// number.
std::string SerialSequenceName(const std::string& chipModel, const std::string& filePath);

// Takes the number of the next chip when the operation `code` writes one, and hands it to the
// burner. `taken` is empty when the operation writes none. False with `error` when the store
// gives no number (null `store`: it could not be opened, `error` says why): then the operation
// must not start.
bool TakeStoreSerial(record::IRecordStore* store, CBurner& burner, const CFamilyHooks& hooks,
                     uint8_t code, const std::string& sequence, std::optional<CStoreSerial>& taken,
                     std::string& error);

}  // namespace qk
