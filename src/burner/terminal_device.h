// Whether a device node is a terminal (a serial port, a USB-serial adapter, a pseudo-terminal)
// without opening it: opening some character devices already acts (a watchdog starts, a tape
// rewinds), so a port path is looked at before it is opened.
#pragma once

#include <string>
#include <sys/types.h>

namespace qk {

// True when `device` is a character device of a terminal driver the system lists (on Linux,
// /proc/tty/drivers); where the system keeps no such list, true for any character device, and
// the open that follows still refuses what is not a terminal.
bool IsTerminalDevice(const std::string& device);

// The same test for a device number against a driver list in the form of /proc/tty/drivers:
// one driver a line, "name node major minors type", minors a number or "first-last".
bool IsTerminalDeviceIn(const std::string& drivers, dev_t device);

}  // namespace qk
