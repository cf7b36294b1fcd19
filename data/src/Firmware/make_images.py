#!/usr/bin/env python3
"""Writes the sample instrument firmware images data/Firmware/WR.bin and EMUL.bin.

The images are our own demonstration bytes for the simulated instruments, not real firmware.
Layout (little-endian):
  0x000  initial stack pointer (0x20005000) and reset address (0x08005101), as a Cortex-M
         image starts
  0x100  "QKFW:" followed by the version text and a zero byte; the simulated instrument
         reports this text on "GetVersion" once the boot loader has started the image
  rest   deterministic filler from a 32-bit linear congruential generator seeded per kind
Both sizes are deliberately not multiples of 32, so an update pads the last chunk with 0xFF.
The versions are the ones DEV/setting.ini accepts (FmVer, EmulVer), so an instrument updated in
the simulator passes the connection check afterwards.

Run from anywhere: python3 data/src/Firmware/make_images.py
"""

import pathlib
import struct

MARKER = b"QKFW:"
VERSION_OFFSET = 0x100

IMAGES = {
    "WR": {"version": "WR V2.1.0", "size": 6000, "seed": 0x5752},
    "EMUL": {"version": "EMUL V2.1.0", "size": 9000, "seed": 0x454D},
}


def filler(seed, count):
    state = seed
    out = bytearray()
    for _ in range(count):
        state = (state * 1103515245 + 12345) & 0xFFFFFFFF
        out.append((state >> 16) & 0xFF)
    return out


def build(version, size, seed):
    image = filler(seed, size)
    image[0:8] = struct.pack("<II", 0x20005000, 0x08005101)
    text = MARKER + version.encode("ascii") + b"\0"
    image[VERSION_OFFSET:VERSION_OFFSET + len(text)] = text
    # The simulator takes the first marker it finds; the filler must not make another one.
    if image.count(MARKER) != 1:
        raise SystemExit("filler produced a second version marker; change the seed")
    return bytes(image)


def main():
    folder = pathlib.Path(__file__).resolve().parents[2] / "Firmware"
    folder.mkdir(exist_ok=True)
    for kind, spec in IMAGES.items():
        path = folder / (kind + ".bin")
        temp = path.with_suffix(".bin.tmp")
        temp.write_bytes(build(spec["version"], spec["size"], spec["seed"]))
        temp.replace(path)
        print(f"{path}: {spec['size']} bytes, {spec['version']}")


if __name__ == "__main__":
    main()
