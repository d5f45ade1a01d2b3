#!/usr/bin/python3
# Makes offsets3d-xlwt.xls, by hand (the result is committed): a workbook that
# xlwt writes (sheet "Rules" with numbers in A1:C10, sheet "Other" with a
# formula through Rules, which gives the link table its entry for Rules), with
# a conditional format and a validation added to Rules from the public record
# formats, their same-sheet references in the 3-D form as Excel writes them:
# ptgRef3d through the entry for Rules, whose relative row and column count
# from the first cell of the rule's area.
#   B2:B6  conditional format "B2 > $A$1" (red fill)
#   C3:C7  custom validation "C3 < $A$2"
import os
import struct
import sys

import xlwt

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "..", "..", "drawing", "tests", "data"))
sys.path.insert(0, os.path.join(here, ".."))
from compound_file import compound_file  # noqa: E402
from workbook_records import records  # noqa: E402

tmp = os.path.join(here, "offsets3d-tmp.xls")
w = xlwt.Workbook()
rules = w.add_sheet("Rules")
for r in range(10):
    for c in range(3):
        rules.write(r, c, r * 3 + c)
other = w.add_sheet("Other")
other.write(0, 0, xlwt.Formula("Rules!A1*2"))
w.save(tmp)
recs = list(records(tmp))
os.remove(tmp)

# The entry of the link table that names Rules alone.
ixti = None
for rid, d in recs:
    if rid == 0x0017:
        for i in range(struct.unpack_from("<H", d, 0)[0]):
            sup, first, last = struct.unpack_from("<HHH", d, 2 + 6 * i)
            if first == last == 0 and ixti is None:
                ixti = i
assert ixti is not None, "no link table entry for Rules"


def ref3d(row, col, rel):
    # ptgRef3d (value class): entry, row, column with the relative flags.
    return struct.pack("<BHHH", 0x5A, ixti, row & 0xFFFF, (col & 0xFF) | (0xC000 if rel else 0))


def rec(rid, body):
    return struct.pack("<HH", rid, len(body)) + body


def area(r1, r2, c1, c2):
    return struct.pack("<HHHH", r1, r2, c1, c2)


cf_tokens = ref3d(0, 0, True) + ref3d(0, 0, False) + b"\x0D"  # B2 > $A$1
flags = (0x003FFFFF & ~0x00030000) | 0x20000000  # a pattern block: fill pattern and colour set
pattern = struct.pack("<HH", 1 << 10, 10)  # solid, red
cf = struct.pack("<BBHHIH", 2, 0, len(cf_tokens), 0, flags, 0) + pattern + cf_tokens
condfmt = struct.pack("<HH", 1, 1) + area(1, 5, 1, 1) + struct.pack("<H", 1) + area(1, 5, 1, 1)

dv_tokens = ref3d(0, 0, True) + ref3d(1, 0, False) + b"\x09"  # C3 < $A$2
empty = struct.pack("<HBB", 1, 0, 0)
dv = (struct.pack("<I", 7 | 0x100 | 0x80000) + empty * 4 + struct.pack("<HH", len(dv_tokens), 0) + dv_tokens +
      struct.pack("<HH", 0, 0) + struct.pack("<H", 1) + area(2, 6, 2, 2))
dval = struct.pack("<HIIII", 0, 0, 0, 0xFFFFFFFF, 1)
added = rec(0x01B0, condfmt) + rec(0x01B1, cf) + rec(0x01B2, dval) + rec(0x01BE, dv)

# Rules is the first sheet: the parts go before its EOF, the sheets behind move.
out = b""
bof = 0
placed = False
for rid, d in recs:
    if rid == 0x0809:
        bof += 1
    if rid == 0x000A and bof == 2 and not placed:
        insert_at = len(out)
        out += added
        placed = True
    out += rec(rid, d)
assert placed
stream = bytearray(out)
p = 0
while p + 4 <= len(stream):
    rid, n = struct.unpack_from("<HH", stream, p)
    if rid == 0x0085:
        pos = struct.unpack_from("<I", stream, p + 4)[0]
        if pos > insert_at:
            struct.pack_into("<I", stream, p + 4, pos + len(added))
    p += 4 + n
stream = bytes(stream) + b"\0" * max(0, 4096 - len(stream))
with open(os.path.join(here, "offsets3d-xlwt.xls"), "wb") as f:
    f.write(compound_file(stream))
print("written", os.path.join(here, "offsets3d-xlwt.xls"))
