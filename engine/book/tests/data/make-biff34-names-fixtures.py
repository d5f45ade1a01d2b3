#!/usr/bin/python3
# Writes biff3-names.xls and biff4-names.xls (plain record streams) from the
# public BIFF documentation: an Excel 3.0 and an Excel 4.0 worksheet with
# three defined names (Total, a reference to A1:A4; Rate, the number 0.5;
# the built-in print area) and formulas that use them, with their cached
# results, page setup (landscape A3) and a page break.
# Run from this folder: /usr/bin/python3 make-biff34-names-fixtures.py
import os
import struct


def rec(rid, body=b''):
    return struct.pack('<HH', rid, len(body)) + body


def bstr(text):
    raw = text.encode('cp1252')
    return bytes([len(raw)]) + raw


def name(options, text, tokens):
    return rec(0x0218, struct.pack('<HBBH', options, 0, len(text), len(tokens)) + text + tokens)


def area(r1, r2, c1, c2, cls=0x25):
    # Absolute rows and columns: no relative bits in the row words.
    return struct.pack('<BHHBB', cls, r1, r2, c1, c2)


def sheet(version):
    bof = {3: 0x0209, 4: 0x0409}[version]
    formula = 0x0206 if version == 3 else 0x0406

    def func_var(count, number):
        return struct.pack('<BBB', 0x42, count, number) if version == 3 else struct.pack('<BBH', 0x42, count, number)

    def func(number):
        return struct.pack('<BB', 0x41, number) if version == 3 else struct.pack('<BH', 0x41, number)

    def name_ref(index):
        return struct.pack('<BH', 0x43, index) + b'\0' * 8

    out = rec(bof, struct.pack('<HHH', 0, 0x0010, 0))
    out += rec(0x0042, struct.pack('<H', 1252))
    out += rec(0x000D, struct.pack('<H', 1))
    out += rec(0x000C, struct.pack('<H', 100))
    out += rec(0x000F, struct.pack('<H', 1))
    out += name(0, b'Total', area(0, 3, 0, 0))
    out += name(0, b'Rate', struct.pack('<Bd', 0x1F, 0.5))
    out += name(0x0020, b'\x06', area(0, 3, 0, 1))
    out += rec(0x002A, struct.pack('<H', 0))
    out += rec(0x002B, struct.pack('<H', 0))
    out += rec(0x001B, struct.pack('<HHH', 2, 3, 10))
    out += rec(0x001A, struct.pack('<HH', 1, 2))
    if version == 4:
        # A3 (8), landscape (portrait bit 0x02 clear), paper size valid.
        out += rec(0x00A1, struct.pack('<HHHHHHHHddH', 8, 100, 1, 1, 1, 0x0000, 600, 600, 0.5, 0.5, 1))
    out += rec(0x0231, struct.pack('<HHH', 200, 0, 0x7FFF) + bstr('Arial'))
    for i in range(16):
        style = i < 15
        prot = 0x0001 | (0x0004 if style else 0) | ((0xFFF if style else 0) << 4)
        if version == 4:
            out += rec(0x0443, struct.pack('<BBHBBHI', 0, 0, prot, 0x20, 0 if style else 0xFC, 0, 0))
        else:
            out += rec(0x0243, struct.pack('<BBBBHHI', 0, 0, prot & 0x0F, 0 if style else 0xFC, prot & 0xFFF0, 0, 0))
    out += rec(0x0293, struct.pack('<HBB', 0x8000, 0, 0xFF))
    out += rec(0x0200, struct.pack('<HHHHH', 0, 4, 0, 3, 0))
    for r in range(4):
        out += rec(0x0203, struct.pack('<HHHd', r, 0, 15, r + 1.0))
    # B1 = SUM(Total), B2 = A2*Rate, B3 = IF(A3>2,"big","small"), B4 = ROUND(SUM(Total)/3,2)
    cells = [
        (0, 10.0, name_ref(1) + func_var(1, 4)),
        (1, 1.0, struct.pack('<BHB', 0x44, 0xC000 | 1, 0) + name_ref(2) + b'\x05'),
        (2, None, struct.pack('<BHB', 0x44, 0xC000 | 2, 0) + struct.pack('<BH', 0x1E, 2) + b'\x0D' +
         bstr('big').join([b'\x17', b'']) + b'\x17' + bstr('small') + func_var(3, 1)),
        (3, 3.33, name_ref(1) + func_var(1, 4) + struct.pack('<BH', 0x1E, 3) + b'\x06' + struct.pack('<BH', 0x1E, 2) +
         func(27)),
    ]
    for row, value, tokens in cells:
        result = struct.pack('<d', value) if value is not None else struct.pack('<BBBBBBH', 0, 0, 0, 0, 0, 0, 0xFFFF)
        out += rec(formula, struct.pack('<HHH', row, 1, 15) + result + struct.pack('<HH', 0, len(tokens)) + tokens)
        if value is None:
            out += rec(0x0207, struct.pack('<H', 3) + b'big')
    out += rec(0x003D, struct.pack('<HHHHB', 0, 0, 12000, 8000, 0))
    out += rec(0x023E, struct.pack('<HHHI', 0x00B6, 0, 0, 0))
    out += rec(0x000A)
    return out


here = os.path.dirname(os.path.abspath(__file__))
for version in (3, 4):
    with open(os.path.join(here, 'biff%d-names.xls' % version), 'wb') as f:
        f.write(sheet(version))
