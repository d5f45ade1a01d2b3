#!/usr/bin/python3
# Makes calc-chart-first.xls from calc-lo.xls (LibreOffice's workbook of the
# calculation corpus): a chart sheet put in front of the worksheets, written
# from the public BIFF8 and compound file formats. Every sheet number of the
# file moves up by one: the BOUNDSHEET list and TABID, the sheets of the
# internal SUPBOOK and its EXTERNSHEET entries, the sheet of local names, the
# selected tab. Run by make-calc-corpus.py, or: make-chart-first.py SRC DST
import struct
import sys

import olefile


def records(data):
    out, i = [], 0
    while i + 4 <= len(data):
        rid, length = struct.unpack_from("<HH", data, i)
        out.append([rid, bytearray(data[i + 4:i + 4 + length])])
        i += 4 + length
    return out


def chart_substream(name):
    # The smallest chart substream: its BOF, the chart's frame and EOF.
    bof = struct.pack("<HHHHII", 0x0600, 0x0020, 0x0DBB, 0x07CC, 0, 6)
    chart = struct.pack("<iiii", 0, 0, 0x01000000, 0x01000000)
    return [[0x0809, bytearray(bof)], [0x1002, bytearray(chart)], [0x000A, bytearray()]]


def rebuild(recs):
    globals_end = next(i for i, r in enumerate(recs) if r[0] == 0x000A) + 1
    glob, rest = recs[:globals_end], recs[globals_end:]
    supbooks = []
    for r in glob:
        body = r[1]
        if r[0] == 0x01AE:
            supbooks.append(body[2:4] == b"\x01\x04")
            if supbooks[-1]:
                struct.pack_into("<H", body, 0, struct.unpack_from("<H", body, 0)[0] + 1)
        elif r[0] == 0x0017:
            for k in range(struct.unpack_from("<H", body, 0)[0]):
                at = 2 + 6 * k
                book, first, last = struct.unpack_from("<HHH", body, at)
                if book < len(supbooks) and supbooks[book] and first < 0xFFFE:
                    struct.pack_into("<HHH", body, at, book, first + 1, last + 1)
        elif r[0] == 0x0018:
            itab = struct.unpack_from("<H", body, 8)[0]
            if itab:
                struct.pack_into("<H", body, 8, itab + 1)
        elif r[0] == 0x013D:
            r[1] = bytearray(struct.pack("<H", len(body) // 2 + 1)) + body
        elif r[0] == 0x003D:
            struct.pack_into("<H", body, 10, struct.unpack_from("<H", body, 10)[0] + 1)
    first_sheet = next(i for i, r in enumerate(glob) if r[0] == 0x0085)
    name = "Chart1".encode("latin-1")
    glob.insert(first_sheet, [0x0085, bytearray(struct.pack("<IBBBB", 0, 0, 2, len(name), 0) + name)])
    substreams = [chart_substream("Chart1")]
    cur = []
    for r in rest:
        cur.append(r)
        if r[0] == 0x000A:
            substreams.append(cur)
            cur = []
    # BOUNDSHEET positions: where each substream's BOF starts.
    size = lambda rs: sum(4 + len(r[1]) for r in rs)
    pos = size(glob)
    sheets = [r for r in glob if r[0] == 0x0085]
    for bs, sub in zip(sheets, substreams):
        struct.pack_into("<I", bs[1], 0, pos)
        pos += size(sub)
    out = bytearray()
    for r in glob + [r for sub in substreams for r in sub]:
        out += struct.pack("<HH", r[0], len(r[1])) + r[1]
    return bytes(out)


def compound_file(stream, name="Workbook"):
    """A version 3 compound file holding one stream of 4096 bytes or more."""
    sec = 512
    data = stream + b"\0" * (-len(stream) % sec)
    n_data = len(data) // sec
    n_dir = 1
    n_fat = 1
    while (n_data + n_dir + n_fat) > n_fat * (sec // 4):
        n_fat += 1
    fat = []
    # Sectors: FAT sectors, directory sector, stream sectors.
    fat += [0xFFFFFFFD] * n_fat
    fat += [0xFFFFFFFE]
    start = len(fat)
    fat += [start + i + 1 for i in range(n_data - 1)] + [0xFFFFFFFE]
    fat += [0xFFFFFFFF] * (n_fat * (sec // 4) - len(fat))

    def entry(nm, typ, child, start_sec, size, left=0xFFFFFFFF, right=0xFFFFFFFF):
        e = nm.encode("utf-16-le") + b"\0\0"
        e = e + b"\0" * (64 - len(e))
        return (e + struct.pack("<HBB", len(nm) * 2 + 2, typ, 1) + struct.pack("<III", left, right, child) +
                b"\0" * 16 + b"\0" * 4 + b"\0" * 16 + struct.pack("<IIi", start_sec, size, 0))

    directory = entry("Root Entry", 5, 1, 0xFFFFFFFE, 0) + entry(name, 2, 0xFFFFFFFF, start, len(stream))
    directory += (b"\0" * 64 + struct.pack("<HBB", 0, 0, 0) + struct.pack("<III", 0xFFFFFFFF, 0xFFFFFFFF,
                                                                          0xFFFFFFFF) + b"\0" * 48) * 2
    header = bytearray(b"\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1" + b"\0" * 16 + struct.pack("<HHHHH", 0x3E, 3, 0xFFFE, 9, 6))
    header += b"\0" * 6 + struct.pack("<IIIIIIIII", 0, n_fat, n_fat, 0, 4096, 0xFFFFFFFE, 0, 0xFFFFFFFE, 0)
    difat = list(range(n_fat)) + [0xFFFFFFFF] * (109 - n_fat)
    header += struct.pack("<109I", *difat)
    assert len(header) == 512
    return bytes(header) + struct.pack("<%dI" % len(fat), *fat) + directory + data


def main():
    src, dst = sys.argv[1], sys.argv[2]
    stream = olefile.OleFileIO(src).openstream("Workbook").read()
    with open(dst, "wb") as f:
        f.write(compound_file(rebuild(records(stream))))


if __name__ == "__main__":
    main()
