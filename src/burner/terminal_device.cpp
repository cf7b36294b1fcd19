/*
 * Decides whether a device node belongs to a terminal driver by comparing its major and minor
 * numbers with the driver table in /proc/tty/drivers, without opening the node.
 */
#include "burner/terminal_device.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <fstream>
#include <iterator>
#include <sstream>

namespace qk {

bool IsTerminalDeviceIn(const std::string& drivers, dev_t device) {
    const unsigned major = ::major(device);
    const unsigned minor = ::minor(device);
    std::istringstream lines(drivers);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        std::string name;
        std::string node;
        unsigned driverMajor = 0;
        std::string minors;
        // Lines without four readable fields, or with another major, are skipped.
        if (!(fields >> name >> node >> driverMajor >> minors) || driverMajor != major) continue;
        unsigned first = 0;
        unsigned last = 0;
        char dash = 0;
        std::istringstream range(minors);
        if (!(range >> first)) continue;
        // "64-111" gives first 64 and last 111; a lone "0" makes both 0.
        last = (range >> dash >> last) && dash == '-' ? last : first;
        if (minor >= first && minor <= last) return true;
    }
    return false;
}

bool IsTerminalDevice(const std::string& device) {
    struct stat info {};
    if (::stat(device.c_str(), &info) != 0 || !S_ISCHR(info.st_mode)) return false;
    std::ifstream list("/proc/tty/drivers");
    // Without a readable driver list every character device is accepted.
    if (!list) return true;
    const std::string drivers((std::istreambuf_iterator<char>(list)),
                              std::istreambuf_iterator<char>());
    return IsTerminalDeviceIn(drivers, info.st_rdev);
}

}  // namespace qk
