#!/usr/bin/python3
# Writes an Excel 97 workbook, record by record from the public BIFF8 format,
# whose cells name number formats by id without any FORMAT record: the
# built-ins of every reader (14), the East Asian built-ins (27-36, 50-58) and
# an id nothing defines (100). Every cell holds 326.5. xlwt's compound file
# writer wraps the record stream.
# Usage: make-builtin-format-ids.py OUT ID...
import struct
import sys

from xlwt import CompoundDoc


def rec(rid, body=b''):
    return struct.pack('<HH', rid, len(body)) + body


def bof(kind):
    return rec(0x0809, struct.pack('<HHHHII', 0x0600, kind, 0x0DBB, 0x07CC, 0, 6))


ids = [int(a) for a in sys.argv[2:]]
book = bof(0x0005)
book += rec(0x0042, struct.pack('<H', 1200))
font = struct.pack('<HHHHHBBBB', 200, 0, 0x7FFF, 400, 0, 0, 0, 0, 0) + bytes([5, 1]) + 'Arial'.encode('utf-16-le')
for _ in range(4):
    book += rec(0x0031, font)
# 15 style XFs and the default cell XF, then one cell XF per id.
for i in range(16):
    book += rec(0x00E0, struct.pack('<HHH', 0, 0, 0xFFF5 if i < 15 else 0x0001) + bytes(14))
for fid in ids:
    book += rec(0x00E0, struct.pack('<HHH', 0, fid, 0x0001) + bytes(14))
book += rec(0x0293, struct.pack('<HBB', 0x8000, 0, 0xFF))  # the built-in style Normal
sheet_at = len(book) + 4
book += rec(0x0085, struct.pack('<IBB', 0, 0, 0) + bytes([6, 0]) + b'Format')
book += rec(0x000A)
book = book[:sheet_at] + struct.pack('<I', len(book)) + book[sheet_at + 4:]
sheet = bof(0x0010)
sheet += rec(0x0200, struct.pack('<IIHHH', 0, len(ids), 0, 1, 0))
for row in range(len(ids)):
    sheet += rec(0x0203, struct.pack('<HHHd', row, 0, 16 + row, 326.5))
sheet += rec(0x023E, struct.pack('<HHHHHHHHH', 0x06B6, 0, 0, 0x40, 0, 0, 0, 0, 0))
sheet += rec(0x000A)
CompoundDoc.XlsDoc().save(sys.argv[1], book + sheet)
