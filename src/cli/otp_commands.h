// qkprog commands of the OTP and MTP families:
//   stats                 the instrument's programming statistics (total, successful, yield)
//   sim new-chip          a fresh blank chip in the simulated socket of the selected instrument
//   service-hash          the setting.ini line that opens Service Mode with an access code
// and the OTP/MTP forms of "project create", "project info" and "read".
#pragma once

#include <CLI/CLI.hpp>

#include <string>
#include <vector>

#include "cli/cli_app.h"
#include "cli/cli_session.h"

namespace qk {

class COtpBurner;

// The restriction options of "project create".
struct COtpCreateRequest {
    // Code files loaded in order (for an MTP chip with EEPROM, --data-type answers each).
    std::vector<std::string> files;
    std::string out;
    std::string downloadLimit;
    std::string burnLimit;
    std::vector<std::string> uids;
    std::string password;
};

// The OTP/MTP burner of the session; null for other families.
COtpBurner* OtpBurnerOf(CCliSession& session);
int OtpProjectCreate(CCliSession& session, CCliOutput& out, const COtpCreateRequest& request);
int OtpProjectInfo(CCliSession& session, CCliOutput& out);
// After the read operation: the code read (and, MTP, the EEPROM) into the given files.
int OtpReadOut(CCliSession& session, CCliOutput& out, const std::string& codeOut,
               const std::string& eepromOut);

void AddOtpCommands(CLI::App& app, CCliApp& cli);

}  // namespace qk
