#!/usr/bin/python3
# Writes the Excel 3.0 and Excel 4.0 worksheet fixtures (plain record streams)
# from the public BIFF documentation: fonts (bold, italic, a second name),
# FORMAT records in file order with built-in and custom masks, XF records with
# fonts, number formats, alignment, wrapping, borders and a fill pattern, and
# cells that use them (dates among them), a style of the user's, a formula,
# header, margin and a page break.
# Run from this folder: /usr/bin/python3 make-biff34-fixtures.py
import os
import struct


def rec(rid, body=b''):
    return struct.pack('<HH', rid, len(body)) + body


def bstr(text):
    raw = text.encode('cp1252')
    return bytes([len(raw)]) + raw


FONTS = [  # height (twips), option bits (1 bold, 2 italic, 4 underline), colour, name
    (200, 0, 0x7FFF, 'Arial'),
    (200, 1, 0x7FFF, 'Arial'),
    (200, 2, 0x7FFF, 'Arial'),
    (240, 0, 0x7FFF, 'Courier New'),
    # index 4 is skipped by the format: the next font is number 5
    (280, 1, 10, 'Times New Roman'),
]

FORMATS = ['General', '0', '0.00', '#,##0', '#,##0.00', '0%', 'm/d/yy', 'd-mmm-yy', 'h:mm', '0.000',
           'yyyy-mm-dd']

# font, format (position in FORMATS), horizontal, wrap, vertical, borders (top, left, bottom, right),
# pattern, pattern colour, background colour
XFS = [
    (0, 0, 0, 0, 2, (0, 0, 0, 0), 0, 0x18, 0x19),   # 0 style Normal
    (0, 0, 0, 0, 2, (0, 0, 0, 0), 0, 0x18, 0x19),   # 1 cell, plain
    (1, 0, 0, 0, 2, (0, 0, 0, 0), 0, 0x18, 0x19),   # 2 bold
    (0, 6, 0, 0, 2, (0, 0, 0, 0), 0, 0x18, 0x19),   # 3 date m/d/yy
    (0, 9, 0, 0, 2, (0, 0, 0, 0), 0, 0x18, 0x19),   # 4 custom 0.000
    (2, 10, 0, 0, 2, (0, 0, 0, 0), 0, 0x18, 0x19),  # 5 italic, custom date
    (5, 0, 3, 1, 1, (1, 2, 1, 5), 1, 13, 0x19),     # 6 big red bold, right, wrap, centred, borders, yellow fill
    (3, 2, 2, 0, 0, (0, 0, 6, 0), 0, 0x18, 0x19),   # 7 courier, 0.00, centred, top, double bottom
    (1, 0, 0, 0, 2, (0, 0, 0, 0), 0, 0x18, 0x19),   # 8 style "Heading" (bold)
]
STYLE_XFS = (0, 8)


def xf_body(version, x, style):
    font, fmt, horiz, wrap, vert, borders, pattern, pcolour, bcolour = x
    used = 0xFC if not style else 0
    prot = 0x0001 | (0x0004 if style else 0) | ((0xFFF if style else 0) << 4)
    align = horiz | (wrap << 3)
    background = pattern | (pcolour << 6) | (bcolour << 11)
    top, left, bottom, right = borders
    lines = (top | 0x18 << 3) | (left | 0x18 << 3) << 8 | (bottom | 0x18 << 3) << 16 | (right | 0x18 << 3) << 24
    if version == 4:
        return struct.pack('<BBHBBHI', font, fmt, prot, align | (vert << 4), used, background, lines)
    # Excel 3.0: protection byte, used flags, then alignment with the parent XF
    return struct.pack('<BBBBHHI', font, fmt, prot & 0x0F, used, align | (prot & 0xFFF0), background, lines)


def cell(row, col, xf):
    return struct.pack('<HHH', row, col, xf)


def sheet(version):
    bof = {3: 0x0209, 4: 0x0409}[version]
    out = rec(bof, struct.pack('<HHH', 0, 0x0010, 0))
    out += rec(0x0042, struct.pack('<H', 1252))
    out += rec(0x000D, struct.pack('<H', 1))
    out += rec(0x000C, struct.pack('<H', 100))
    out += rec(0x000F, struct.pack('<H', 1))
    out += rec(0x0011, struct.pack('<H', 0))
    out += rec(0x0010, struct.pack('<d', 0.001))
    out += rec(0x002A, struct.pack('<H', 0))
    out += rec(0x002B, struct.pack('<H', 0))
    out += rec(0x0225, struct.pack('<HH', 0, 255))
    out += rec(0x0081, struct.pack('<H', 0x04C1))
    out += rec(0x0014, bstr('Page &P'))
    out += rec(0x0015, bstr('Old versions'))
    out += rec(0x0026, struct.pack('<d', 1.25))
    out += rec(0x001B, struct.pack('<HH', 1, 10))
    for height, opts, colour, name in FONTS:
        out += rec(0x0231, struct.pack('<HHH', height, opts, colour) + bstr(name))
    for mask in FORMATS:
        body = bstr(mask) if version == 3 else struct.pack('<H', 0) + bstr(mask)
        out += rec(0x001E if version == 3 else 0x041E, body)
    for i, x in enumerate(XFS):
        out += rec(0x0243 if version == 3 else 0x0443, xf_body(version, x, i in STYLE_XFS))
    out += rec(0x0293, struct.pack('<HBB', 0x8000, 0, 0xFF))
    out += rec(0x0293, struct.pack('<H', 8) + bstr('Heading'))  # a style of the user's
    out += rec(0x0055, struct.pack('<H', 8))
    out += rec(0x0200, struct.pack('<HHHHH', 0, 4, 0, 4, 0))
    label = 0x0204
    number = 0x0203
    formula = 0x0206 if version == 3 else 0x0406

    def text(row, col, xf, s):
        raw = s.encode('cp1252')
        return rec(label, cell(row, col, xf) + struct.pack('<H', len(raw)) + raw)

    out += text(0, 0, 2, 'Bold text')
    out += rec(number, cell(0, 1, 3) + struct.pack('<d', 45000.0))
    out += rec(number, cell(0, 2, 4) + struct.pack('<d', 3.14159))
    out += text(0, 3, 6, 'Framed')
    out += rec(0x027E, cell(1, 0, 5) + struct.pack('<I', (42 << 2) | 2))
    out += rec(0x0205, cell(1, 1, 1) + struct.pack('<BB', 1, 0))
    out += rec(number, cell(1, 2, 5) + struct.pack('<d', 40000.5))
    out += rec(0x0201, cell(1, 3, 6))
    # =C1*2: a relative reference (row word with both relative bits), the integer 2, multiply
    tokens = struct.pack('<BHB', 0x44, 0xC000, 2) + struct.pack('<BH', 0x1E, 2) + b'\x05'
    out += rec(formula, cell(2, 0, 7) + struct.pack('<dHH', 6.28318, 0, len(tokens)) + tokens)
    out += text(3, 1, 1, 'plain')
    out += rec(0x003D, struct.pack('<HHHHB', 0, 0, 12000, 8000, 0))
    out += rec(0x023E, struct.pack('<HHHI', 0x00B6, 0, 0, 0))
    out += rec(0x001D, struct.pack('<BHHHHHHBB', 3, 0, 0, 0, 1, 0, 0, 0, 0))
    out += rec(0x000A)
    return out


here = os.path.dirname(os.path.abspath(__file__))
for version in (3, 4):
    with open(os.path.join(here, 'biff%d-formats.xls' % version), 'wb') as f:
        f.write(sheet(version))
