#!/usr/bin/python3
# Writes biff2-names.xls (a plain record stream) from the public BIFF
# documentation: an Excel 2.1 worksheet with the defined names Total (A1:A4)
# and Rate (0.5) and formulas that use them, with their results as
# LibreOffice's recalculation gives them: B1 = SUM(Total) 10, B2 = A2*Rate 1,
# B3 = IF(Rate>0.4,SUM(Total)*Rate,0) 5. The script checks those results with
# LibreOffice (headless, python3-uno) when it is there.
# Run from this folder: /usr/bin/python3 make-biff2-names-fixture.py
import os
import struct
import sys

here = os.path.dirname(os.path.abspath(__file__))


def rec(rid, body=b''):
    return struct.pack('<HH', rid, len(body)) + body


def name(text, tokens):
    # Options (2), shortcut, the name's length, the tokens' size (1 byte), the
    # name, the tokens and their size once more.
    return rec(0x0018, struct.pack('<HBBB', 0, 0, len(text), len(tokens)) + text + tokens + bytes([len(tokens)]))


def name_ref(index):
    # Excel 2.1: the 1-based index word and 5 reserved bytes.
    return struct.pack('<BH', 0x43, index) + b'\0' * 5


def func_var(count, number):
    return struct.pack('<BBB', 0x42, count, number)


out = rec(0x0009, struct.pack('<HH', 2, 0x0010))
out += name(b'Total', struct.pack('<BHHBB', 0x25, 0, 3, 0, 0))
out += name(b'Rate', struct.pack('<Bd', 0x1F, 0.5))
out += rec(0x0031, struct.pack('<HH', 200, 0) + bytes([5]) + b'Arial')
out += rec(0x0043, bytes(4))
out += rec(0x0000, struct.pack('<HHHH', 0, 4, 0, 2))
for r in range(4):
    out += rec(0x0003, struct.pack('<HH', r, 0) + bytes(3) + struct.pack('<d', r + 1.0))
a2 = struct.pack('<BHB', 0x44, 0xC000 | 1, 0)
cells = [
    (0, 10.0, name_ref(1) + func_var(1, 4)),
    (1, 1.0, a2 + name_ref(2) + b'\x05'),
    # IF(Rate>0.4, SUM(Total)*Rate, 0)
    (2, 5.0, name_ref(2) + struct.pack('<Bd', 0x1F, 0.4) + b'\x0D' + name_ref(1) + func_var(1, 4) + name_ref(2) +
     b'\x05' + struct.pack('<BH', 0x1E, 0) + func_var(3, 1)),
]
for row, value, tokens in cells:
    out += rec(0x0006, struct.pack('<HH', row, 1) + bytes(3) + struct.pack('<d', value) + b'\0' + bytes([len(tokens)]) +
               tokens)
out += rec(0x000A)
path = os.path.join(here, 'biff2-names.xls')
with open(path, 'wb') as f:
    f.write(out)

try:
    sys.path.insert(0, os.path.join(here, "..", "..", "..", "formula", "tests", "tools"))
    import lo_session
except ImportError:
    sys.exit(0)
with lo_session.office("lobiff2") as desktop:
    doc = lo_session.load(desktop, path)
    sheet = doc.Sheets.getByIndex(0)
    got = []
    for row, value, _ in cells:
        cell = sheet.getCellByPosition(1, row)
        cell.setFormula(cell.getFormula())  # calculated anew, not the stored result
        got.append(cell.getValue())
    doc.close(True)
assert got == [value for _, value, _ in cells], got
