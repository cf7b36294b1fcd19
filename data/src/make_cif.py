#!/usr/bin/env python3
"""Writes the sample chip-interface files (.cif) of the OTP and MTP sample chips.

A .cif file is 2048 opaque bytes that the host only passes to the instrument. The samples are
made up: the text "QKCIF", the model name, and bytes from a small generator seeded by the
name, so every model has its own reproducible file. Usage: data/src/make_cif.py
"""
import os
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
DEV = os.path.join(HERE, "..", "DEV")
MODELS = {"OTP": ["ZO101", "ZO102", "ZO201"],
          "MTP": ["ZA101", "ZA102", "ZA201", "ZA202", "ZA203"]}


def cif_bytes(model):
    head = b"QKCIF" + model.encode("ascii").ljust(11, b"\0")
    state = zlib.crc32(model.encode("ascii"))
    body = bytearray()
    while len(head) + len(body) < 2048:
        state = (state * 1103515245 + 12345) & 0xFFFFFFFF
        body.append((state >> 16) & 0xFF)
    return head + bytes(body)


for family, models in MODELS.items():
    folder = os.path.join(DEV, family, "CIF")
    os.makedirs(folder, exist_ok=True)
    for model in models:
        with open(os.path.join(folder, model + ".cif"), "wb") as out:
            out.write(cif_bytes(model))
