#!/usr/bin/python3
# Writes Excel 4.0 worksheets (plain record streams) with cell notes and
# drawing objects, from the public BIFF3/BIFF4 documentation:
#   biff4-notes.xls    three notes: a short one on a number, one of 2,100
#                      characters with a line break and accented letters (its
#                      text runs on in a second NOTE record of row 0xFFFF) and
#                      one on an empty cell
#   biff4-objects.xls  the notes and a line, a rectangle, an oval and a text box
#                      (of 23 characters, so padded to an even length), all
#                      four in the automatic colours, patterns and weights
#   biff4-arc.xls      a text box and an arc
#   biff4-button.xls   a button with a macro formula
#   biff4-picture.xls  two pictures with their bitmaps (IMDATA) of 24 and of 8
#                      bits a pixel
#   biff4-metafile.xls a picture of a Windows metafile
#   biff4-formatted.xls a rectangle with a fill and line of its own
# Run from this folder: /usr/bin/python3 make-biff4-objects.py
import os
import struct


def rec(rid, body=b''):
    return struct.pack('<HH', rid, len(body)) + body


def bstr(text):
    raw = text.encode('cp1252')
    return bytes([len(raw)]) + raw


LONG_NOTE = ('First line of a long note\n' + 'Caf\u00e9 cr\u00e8me ' * 200 + 'end')[:2100]
NOTES = [(0, 0, 'A short note'), (2, 2, LONG_NOTE), (4, 1, 'Note on an empty cell')]


def notes():
    out = b''
    for row, col, text in NOTES:
        raw = text.encode('cp1252')
        first, rest = raw[:2048], raw[2048:]
        out += rec(0x001C, struct.pack('<HHH', row, col, len(raw)) + first)
        while rest:
            part, rest = rest[:2048], rest[2048:]
            out += rec(0x001C, struct.pack('<HHH', 0xFFFF, 0, len(part)) + part)
    return out


def obj(count, kind, oid, anchor, specific, macro=b''):
    # Common part: object count, type, id, flags, anchor (column, 1/1024 of its
    # width, row, 1/256 of its height for the top-left and bottom-right
    # corners), size of the macro formula, 6 bytes not used.
    c1, x1, r1, y1, c2, x2, r2, y2 = anchor
    head = struct.pack('<IHHH8HH6x', count, kind, oid, 0x0014, c1, x1, r1, y1, c2, x2, r2, y2, len(macro))
    return head, specific, macro


def obj_rec(parts, tail=b''):
    head, specific, macro = parts
    return rec(0x005D, head + specific + macro + tail)


# Fill: background colour, pattern colour, pattern, automatic; line: colour,
# style, weight, automatic.
def fill(colour, pattern=1, auto=1):
    return struct.pack('<BBBB', 9, colour, pattern, auto)


def line(colour, style=0, weight=1, auto=1):
    return struct.pack('<BBBB', colour, style, weight, auto)


def text_box(count, oid, anchor, text, font=0):
    raw = text.encode('cp1252')
    runs = struct.pack('<HHHH', 0, font, len(raw), 0)
    specific = fill(9) + line(8) + struct.pack('<H', 0) + struct.pack('<HHHHH8x', len(raw), len(runs), font, 0x0012, 0)
    tail = raw + (b'\0' if len(raw) % 2 else b'') + runs
    return obj_rec(obj(count, 6, oid, anchor, specific), tail)


def objects(kinds):
    out = b''
    n = len(kinds)
    for i, k in enumerate(kinds, start=1):
        if k == 'line':
            # Line from the bottom-left to the top-right corner, red, single weight, no arrow.
            out += obj_rec(obj(n, 1, i, (1, 0, 1, 0, 3, 512, 4, 128), line(10) + struct.pack('<HBB', 0, 3, 0)))
        elif k == 'rectangle':
            out += obj_rec(obj(n, 2, i, (4, 256, 1, 0, 6, 0, 5, 0), fill(13) + line(12, 0, 2) + struct.pack('<H', 0)))
        elif k == 'oval':
            out += obj_rec(obj(n, 3, i, (1, 0, 6, 64, 3, 0, 9, 0), fill(11, 0) + line(8) + struct.pack('<H', 0)))
        elif k == 'text':
            out += text_box(n, i, (4, 0, 6, 0, 7, 0, 10, 0), 'Hello box\nsecond line!')
        elif k == 'formatted':
            out += obj_rec(obj(n, 2, i, (4, 0, 12, 0, 6, 0, 14, 0), fill(13, 1, 0) + line(12, 0, 2, 0) + struct.pack('<H', 0)))
        elif k == 'arc':
            out += obj_rec(obj(n, 4, i, (8, 0, 1, 0, 9, 0, 3, 0), fill(9, 0) + line(8) + struct.pack('<BB', 1, 0)))
        elif k == 'button':
            # A button runs the macro named by its formula: the tokens of =Macro1.
            raw = b'Go'
            macro = struct.pack('<BH8x', 0x23, 1)
            specific = fill(9) + line(8) + struct.pack('<H', 0) + struct.pack('<HHHHH6x', len(raw), 8, 0, 0x0022, 0)
            parts = obj(n, 7, i, (8, 0, 5, 0, 9, 0, 6, 0), specific, macro)
            out += obj_rec(parts, raw + struct.pack('<HHHH', 0, 0, len(raw), 0))
        elif k in ('picture', 'picture8', 'metafile'):
            cf = 0x02 if k == 'metafile' else 0x09
            specific = fill(9) + line(8) + struct.pack('<HHH', 0, cf, 0)
            anchor = (8, 0, 1, 0, 9, 0, 3, 0) if k != 'picture8' else (1, 0, 10, 0, 3, 0, 12, 0)
            out += obj_rec(obj(n, 8, i, anchor, specific))
            if k == 'picture8':
                # A bitmap of 5x1 pixels of 8 bits: a colour table of 256 entries
                # (blue, green, red), the row padded to 8 bytes.
                table = b''.join(struct.pack('<BBB', c, 255 - c, (c * 7) % 256) for c in range(256))
                image = struct.pack('<IHHHH', 12, 5, 1, 1, 8) + table + bytes([0, 17, 99, 200, 255, 0, 0, 0])
            elif k == 'picture':
                # A bitmap of 3x2 pixels of 24 bits (rows padded to 4 bytes: red, green,
                # blue over white, black, grey) behind a 12-byte core header.
                rows = [b'\xff\xff\xff\x00\x00\x00\x80\x80\x80', b'\x00\x00\xff\x00\xff\x00\xff\x00\x00']
                image = struct.pack('<IHHHH', 12, 3, 2, 1, 24) + b''.join(r + b'\0\0\0' for r in rows)
            else:
                # A metafile of its header and the end record.
                image = struct.pack('<HHHIHIH', 1, 9, 0x300, 12, 0, 3, 0) + struct.pack('<IH', 3, 0)
            out += rec(0x007F, struct.pack('<HHI', cf, 0x01, len(image)) + image)
    return out


def sheet(kinds, with_notes):
    out = rec(0x0409, struct.pack('<HHH', 0, 0x0010, 0))
    out += rec(0x0042, struct.pack('<H', 1252))
    out += rec(0x000D, struct.pack('<H', 1))
    out += rec(0x000C, struct.pack('<H', 100))
    out += rec(0x000F, struct.pack('<H', 1))
    out += rec(0x0231, struct.pack('<HHH', 200, 0, 0x7FFF) + bstr('Arial'))
    for i in range(16):
        style = i < 15
        prot = 0x0001 | (0x0004 if style else 0) | ((0xFFF if style else 0) << 4)
        out += rec(0x0443, struct.pack('<BBHBBHI', 0, 0, prot, 0x20, 0 if style else 0xFC, 0, 0))
    out += rec(0x0293, struct.pack('<HBB', 0x8000, 0, 0xFF))
    out += rec(0x0200, struct.pack('<HHHHH', 0, 4, 0, 3, 0))
    for r in range(4):
        out += rec(0x0203, struct.pack('<HHHd', r, 0, 15, r + 1.0))
    out += rec(0x0204, struct.pack('<HHHH', 2, 2, 15, 5) + b'noted')
    if with_notes:
        out += notes()
    out += objects(kinds)
    out += rec(0x003D, struct.pack('<HHHHB', 0, 0, 12000, 8000, 0))
    out += rec(0x023E, struct.pack('<HHHI', 0x00B6, 0, 0, 0))
    out += rec(0x000A)
    return out


here = os.path.dirname(os.path.abspath(__file__))
FILES = {
    'biff4-notes.xls': ([], True),
    'biff4-objects.xls': (['line', 'rectangle', 'oval', 'text'], True),
    'biff4-arc.xls': (['text', 'arc'], False),
    'biff4-button.xls': (['button'], False),
    'biff4-picture.xls': (['picture', 'picture8'], False),
    'biff4-metafile.xls': (['metafile'], False),
    'biff4-formatted.xls': (['formatted'], False),
}
for name, (kinds, with_notes) in FILES.items():
    with open(os.path.join(here, name), 'wb') as f:
        f.write(sheet(kinds, with_notes))
