#!/usr/bin/env python3
"""Writes the support files of the RISC-V sample chips under data/DEV/RSICV/Burnfiles.

The images are made up for this product: a tag naming the file, then bytes from a small
generator seeded by the name, so every file is its own and reproducible. Each starts with a
word other than FFFFFFFF (a program the simulated chip will run). Sizes follow the rules the
burner checks: checksum and test images at most 0x4000 bytes, boot loaders at most 512.
Usage: data/src/make_rsicv_burnfiles.py
"""
import os
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "..", "DEV", "RSICV", "Burnfiles")
FILES = {
    "Checksum_0x20000000.bin": 0x600,
    "ZD101_Checksum_0x20000000.bin": 0x500,
    "ZD102_Checksum_0x20000000.bin": 0x700,
    "24g_test_0x20000000.bin": 0x900,
    "24g_test_qkv107.bin": 0x400,
    "flash/Flash_bootloader.bin": 0x1C0,
    "flash/bootloader_0x1F803F80.bin": 0x80,
    "otp/QK_bootloader.bin": 0x80,
}


def image(name, size):
    head = b"QKRV" + os.path.basename(name).encode("ascii")[:12].ljust(12, b"\0")
    state = zlib.crc32(name.encode("ascii"))
    body = bytearray()
    while len(head) + len(body) < size:
        state = (state * 1103515245 + 12345) & 0xFFFFFFFF
        body.append((state >> 16) & 0xFF)
    return (head + bytes(body))[:size]


for name, size in FILES.items():
    path = os.path.join(OUT, name)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(image(name, size))
