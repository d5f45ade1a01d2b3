#!/usr/bin/python3
# Makes biff5-charts.xls, written from the public Excel 5.0 record layouts:
# three worksheets "Alpha", "Beta" and "Gamma" of labels and numbers, with an
# embedded chart on "Alpha" and two on "Beta": each an OBJ record of a chart
# object followed by the chart's own substream (BOF of type 0x20 up to its
# EOF) inside the worksheet's substream, where Excel 5.0 puts them.
# (LibreOffice no longer writes Excel 5.0, and Gnumeric's Excel 5.0 files
# leave charts out.) Run by hand: make-biff5-chart-fixtures.py [DST]
import importlib.util
import os
import struct
import sys

here = os.path.dirname(os.path.abspath(__file__))
spec = importlib.util.spec_from_file_location("chart_first", os.path.join(here, "make-chart-first.py"))
chart_first = importlib.util.module_from_spec(spec)
spec.loader.exec_module(chart_first)


def rec(rid, body=b""):
    return struct.pack("<HH", rid, len(body)) + body


def bof(kind):
    return rec(0x0809, struct.pack("<HHHH", 0x0500, kind, 0x0DBB, 0x07CC))


def font():
    name = b"Arial"
    return rec(0x0031, struct.pack("<HHHHHBBBBB", 200, 0, 0x7FFF, 400, 0, 0, 0, 0, 0, len(name)) + name)


def xf(style):
    # Font 0, format 0; a style XF names no parent, a cell XF style XF 0.
    kind = 0xFFF5 if style else 0x0001
    return rec(0x00E0, struct.pack("<HHHHIHH", 0, 0, kind, 0x0020, 0x20C0, 0, 0))


def obj_chart(obj_id, col, row):
    # OBJ of Excel 5.0: count, type 5 (chart), id, options, the anchor
    # (columns and rows with their offsets), no macro, then the fill and line
    # of the chart's frame, its flags and its name.
    name = ("Chart %d" % obj_id).encode("latin-1")
    body = struct.pack("<IHHH", 1, 5, obj_id, 0x0614)
    body += struct.pack("<8H", col, 0, row, 0, col + 5, 0, row + 10, 0)
    body += struct.pack("<H", 0) + b"\0" * 6
    body += bytes([0x09, 0x41, 0x01, 0x00, 0x08, 0x00, 0x01, 0x01]) + struct.pack("<HH", 0, 0) + b"\0" * 16
    body += bytes([len(name)]) + name
    return rec(0x005D, body)


def chart_substream(series_row, extent):
    # The chart's own records: units, its frame, one series of three values.
    out = bof(0x0020)
    out += rec(0x0014) + rec(0x0015) + rec(0x0083, b"\0\0") + rec(0x0084, b"\0\0")
    out += rec(0x1001, b"\0\0")
    out += rec(0x1002, struct.pack("<iiii", 0, 0, extent << 16, extent << 16))
    out += rec(0x1033)
    out += rec(0x1032, struct.pack("<HH", 0, 2))
    out += rec(0x1003, struct.pack("<6H", 1, 1, 3, 3, 1, 0))
    out += rec(0x1033)
    out += rec(0x1051, struct.pack("<BBHHH", 1, 2, 0, 0, 0))
    out += rec(0x1045, struct.pack("<H", series_row))
    out += rec(0x1034)
    out += rec(0x1034)
    out += rec(0x0012, b"\0\0")
    out += rec(0x000A)
    return out


def sheet(name, k, charts):
    out = bof(0x0010)
    out += rec(0x000C, struct.pack("<H", 100)) + rec(0x000D, struct.pack("<H", 1))
    out += rec(0x0055, struct.pack("<H", 8))
    out += rec(0x0200, struct.pack("<HHHHH", 0, 61, 0, 2, 0))
    label = (name + " label").encode("latin-1")
    out += rec(0x0204, struct.pack("<HHHH", 0, 0, 15, len(label)) + label)
    for r in range(1, 61):
        out += rec(0x0203, struct.pack("<HHHd", r, 0, 15, r * (k + 1)))
        out += rec(0x0203, struct.pack("<HHHd", r, 1, 15, r * r + k + 0.5))
    for i, (obj_id, col, row) in enumerate(charts):
        out += obj_chart(obj_id, col, row) + chart_substream(i, 300 + 50 * i)
    out += rec(0x023E, struct.pack("<HHHI", 0x06B6 | (0x0400 if k == 0 else 0), 0, 0, 0))
    out += rec(0x001D, struct.pack("<BHHHHHHBB", 3, 0, 0, 0, 1, 0, 0, 0, 0))
    out += rec(0x000A)
    return out


def workbook():
    names = ["Alpha", "Beta", "Gamma"]
    charts = {"Alpha": [(1, 3, 2)], "Beta": [(1, 4, 1), (2, 4, 14)], "Gamma": []}
    glob = bof(0x0005) + rec(0x0042, struct.pack("<H", 1252))
    glob += rec(0x003D, struct.pack("<HHHHHHHHH", 0, 0, 0x3000, 0x2000, 0x38, 0, 0, 1, 600))
    glob += b"".join(font() for _ in range(4))
    glob += b"".join(xf(True) for _ in range(15)) + xf(False)
    glob += rec(0x0293, struct.pack("<HBB", 0x8000, 0, 0xFF))
    subs = [sheet(n, k, charts[n]) for k, n in enumerate(names)]
    bounds_size = sum(4 + 6 + 1 + len(n) for n in names)
    pos = len(glob) + bounds_size + 4
    bounds = b""
    for n, s in zip(names, subs):
        bounds += rec(0x0085, struct.pack("<IBBB", pos, 0, 0, len(n)) + n.encode("latin-1"))
        pos += len(s)
    return glob + bounds + rec(0x000A) + b"".join(subs)


def main():
    dst = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "biff5-charts.xls")
    with open(dst, "wb") as f:
        f.write(chart_first.compound_file(workbook(), "Book"))


if __name__ == "__main__":
    main()
