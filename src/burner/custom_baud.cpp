// Kept apart from cn_comm.cpp: the kernel's termios2 declarations clash with <termios.h>.
#include "burner/custom_baud.h"

#ifdef __linux__
#include <asm/termbits.h>
#include <sys/ioctl.h>
#endif

namespace qk {

// Sets both directions to an arbitrary rate (BOTHER) carrying the numeric baud, then reads the
// line back. A driver that rejects or rounds the output rate makes the call return false.
bool SetCustomBaud(int fd, uint32_t baud) {
#ifdef __linux__
    termios2 line{};
    if (::ioctl(fd, TCGETS2, &line) != 0) return false;
    // The old speed codes of both directions are cleared first, or they would combine with BOTHER.
    line.c_cflag &= ~static_cast<tcflag_t>(CBAUD | (CBAUD << IBSHIFT));
    line.c_cflag |= BOTHER | (BOTHER << IBSHIFT);
    line.c_ispeed = baud;
    line.c_ospeed = baud;
    if (::ioctl(fd, TCSETS2, &line) != 0) return false;
    termios2 applied{};
    return ::ioctl(fd, TCGETS2, &applied) == 0 && applied.c_ospeed == baud;
#else
    (void)fd;
    (void)baud;
    return false;
#endif
}

}  // namespace qk
