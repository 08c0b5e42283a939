#!/usr/bin/env python3
"""The format characters and separators of the Unicode version this Python knows.

Prints that version on the first line ("14.0.0"), then each range of consecutive code points of
general category Cf, Zl or Zp as "FIRST LAST" in hexadecimal (both included), in code point order.
The output under a given version is kept beside this file as format-characters-VERSION.txt, the
record the table of platform/base/FormatCharacters.h is compared with; made anew by

    python3 format_characters.py > format-characters-$(python3 -c \
        'import unicodedata; print(unicodedata.unidata_version)').txt

with a Python whose unicodedata is of the version wanted.
"""
import unicodedata

print(unicodedata.unidata_version)
start = None
for code in range(0x110001):
    inside = code < 0x110000 and unicodedata.category(chr(code)) in ("Cf", "Zl", "Zp")
    if inside and start is None:
        start = code
    elif not inside and start is not None:
        print("%04X %04X" % (start, code - 1))
        start = None
