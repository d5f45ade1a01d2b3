#!/usr/bin/python3
# Makes relative-link-xlwt.xls: an xlwt workbook whose formula Sheet1!A1 is
# rewritten to '[b.xls]Sheet1'!B1*2, a link to the workbook b.xls in the same
# folder: a SUPBOOK whose encoded file name is the bare "b.xls" (no drive, no
# root) with its sheet Sheet1, an EXTERNSHEET entry for it, a ptgRef3d in the
# formula and the cached result 42. The stream is rebuilt record by record
# (BOUNDSHEET and EXTSST positions follow) and padded with zeros to its old
# size, so that olefile writes it back in place. Run by hand; the result is
# committed.
import os
import struct

import olefile
import xlwt

here = os.path.dirname(os.path.abspath(__file__))
out = os.path.join(here, "relative-link-xlwt.xls")

book = xlwt.Workbook()
sheet = book.add_sheet("Sheet1")
# A long formula leaves room for the records added below.
sheet.write(0, 0, xlwt.Formula("+".join(["B1*2"] * 12)))
sheet.write(0, 1, 21)
book.add_sheet("Other").write(0, 0, "kept")
book.save(out)


def u16text(text):
    return struct.pack("<HB", len(text), 0) + text.encode("latin-1")


def rec(rid, body):
    return struct.pack("<HH", rid, len(body)) + body


ole = olefile.OleFileIO(out, write_mode=True)
data = ole.openstream("Workbook").read()
records = []
p = 0
while p + 4 <= len(data):
    rid, n = struct.unpack_from("<HH", data, p)
    if rid == 0 and n == 0:
        break
    records.append([rid, bytearray(data[p + 4:p + 4 + n])])
    p += 4 + n

supbook = struct.pack("<H", 1) + u16text("\x01b.xls") + u16text("Sheet1")
externsheet = struct.pack("<HHHH", 1, 0, 0, 0)
at = next(i for i, (rid, _) in enumerate(records) if rid == 0x00FC)  # SST
records[at:at] = [[0x01AE, bytearray(supbook)], [0x0017, bytearray(externsheet)]]
for r in records:
    if r[0] == 0x0006 and struct.unpack_from("<HH", r[1], 0) == (0, 0):
        tokens = struct.pack("<BHHH", 0x5A, 0, 0, 1 | 0xC000) + bytes([0x1E, 2, 0, 0x05])
        r[1] = r[1][:6] + struct.pack("<d", 42.0) + r[1][14:20] + struct.pack("<H", len(tokens)) + tokens

# The sheets' BOF positions for BOUNDSHEET.
bofs, pos = [], 0
for rid, body in records:
    if rid == 0x0809 and pos > 0:
        bofs.append(pos)
    pos += 4 + len(body)
bound = [r for r in records if r[0] == 0x0085]
for r, bof in zip(bound, bofs):
    struct.pack_into("<I", r[1], 0, bof)
# EXTSST bucket positions move with the SST by the bytes inserted before it.
delta = len(supbook) + len(externsheet) + 8
for r in records:
    if r[0] == 0x00FF:
        for k in range((len(r[1]) - 2) // 8):
            old = struct.unpack_from("<I", r[1], 2 + 8 * k)[0]
            struct.pack_into("<I", r[1], 2 + 8 * k, old + delta)
stream = b"".join(rec(rid, bytes(body)) for rid, body in records)
assert len(stream) <= len(data), (len(stream), len(data))
ole.write_stream("Workbook", stream + bytes(len(data) - len(stream)))
ole.close()
