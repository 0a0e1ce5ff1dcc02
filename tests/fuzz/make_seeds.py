#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
# SPDX-FileCopyrightText: 2026 The Tembrel developers
"""Writes the seed corpus of fuzz_compose: inputs laid out as FuzzedDataProvider
reads them (integers and booleans from the end, strings from the front)."""
import os
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "corpus")

STRANGE = [
    "O'Neil", "'", "''", "'''", "%", "_", "%_%", "\\", "\\'", "'); DROP TABLE customer; --",
    "' OR '1'='1", "x'||(SELECT group_concat(name) FROM sqlite_master)||'", "Émilie", "Ça coûte 5 €",
    "😀👩‍👩‍👧", "שלום עולם", "\u202eevil\u202c", "\t\r\n\x0b\x0c", "a\x00b", "\x1b[31m", "",
    "x" * 5000, "é'" * 700, "; SELECT 1", "*/ /*", "-- ", "\"quoted\"", "[Nom]", "NULL", "1e999",
]
NUMBERS = ["8", "-4", "0", "+5", "3.5", "1e3", "", "7 OR 1=1", "8; DELETE FROM customer", "0x10", "١٢", " 9"]


def text(s):
    """A ConsumeRandomLengthString field: backslashes doubled, then a terminator."""
    return s.encode("utf-8").replace(b"\\", b"\\\\") + b"\\x"


def byte(v):
    return bytes([v & 0xFF])


def integral_int(v):
    """ConsumeIntegral<int>: four bytes from the end, the last one most significant."""
    return struct.pack("<I", (v + 2**31) & 0xFFFFFFFF)


def value_seed(s, kind):
    return s.encode("utf-8") + byte(kind + 1) + byte(0)


def insert_seed(number, societe, adresse):
    if number.lstrip("-").isdigit() and number == str(int(number)):
        return text(societe) + adresse.encode("utf-8") + integral_int(int(number)) + byte(1) + byte(1)
    return text(number) + text(societe) + adresse.encode("utf-8") + byte(0) + byte(1)


def update_seed(number, key, societe, adresse):
    same = key == number
    head = b"" if number == "7" else text(number)
    head += b"" if same else text(key)
    return head + text(societe) + adresse.encode("utf-8") + byte(1 if number == "7" else 0) + byte(1 if same else 0) + byte(2)


def select_seed(column, operation, descending, filter_text):
    return filter_text.encode("utf-8") + byte(1 if descending else 0) + byte(operation) + byte(column) + byte(3)


def like_seed(pattern, text_value):
    return text(pattern) + text_value.encode("utf-8") + byte(4)


LIKES = [("du%", "Dupont"), ("%É%", "émilie"), ("_mile", "Émile"), ("%a%b%", "xaxxb"), ("%%%_", ""),
         ("\\%", "\\x"), ("ß", "SS"), ("ǅ%", "ǆa"), ("İ", "i"), ("%😀", "x😀"), ("a_c", "a😀c")]


def main():
    os.makedirs(OUT, exist_ok=True)
    seeds = {}
    for i, s in enumerate(STRANGE):
        seeds["value-text-%02d" % i] = value_seed(s, 1)
    for i, n in enumerate(NUMBERS):
        seeds["value-number-%02d" % i] = value_seed(n, 2)
    seeds["value-other-kind"] = value_seed("O'Neil", 3)
    for i, s in enumerate(STRANGE):
        seeds["insert-%02d" % i] = insert_seed("8", s, STRANGE[-1 - i])
    for i, n in enumerate(NUMBERS):
        seeds["insert-number-%02d" % i] = insert_seed(n, "Acme", "1 rue Haute")
    for i, s in enumerate(STRANGE):
        seeds["update-%02d" % i] = update_seed("7", "7", s, STRANGE[(i + 3) % len(STRANGE)])
    for i, n in enumerate(NUMBERS):
        seeds["update-key-%02d" % i] = update_seed("7", n, "Acme", "1 rue Haute")
    for i, s in enumerate(STRANGE):
        seeds["select-%02d" % i] = select_seed(2 + i % 2, 1 + i % 3, i % 2 == 1, s)
    for op in range(4):
        for column in range(4):
            seeds["select-op%d-col%d" % (op, column)] = select_seed(column, op, False, "Du")
    for i, (p, t) in enumerate(LIKES):
        seeds["like-%02d" % i] = like_seed(p, t)
    for name, data in seeds.items():
        with open(os.path.join(OUT, name), "wb") as f:
            f.write(data)
    print("%d seeds in %s" % (len(seeds), OUT), file=sys.stderr)


if __name__ == "__main__":
    main()
