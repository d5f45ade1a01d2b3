#!/usr/bin/python3
# Writes seeds of the drawing fuzz target from the workbooks in ../tests/data:
# for each worksheet with a drawing, a byte 0 (read as a sheet drawing) and the
# records from its first MSODRAWING record through its NOTE records. Also the
# text box of lo-runs.xls with its formatting-runs length made 65528 (damaged).
#   make-seeds.py FIXTURE.xls...   (the files named in WANTED without arguments)
import os, struct, sys
import olefile

here = os.path.dirname(os.path.abspath(__file__))
data = os.path.join(here, "..", "tests", "data")
WANTED = ["lo-tall-shapes.xls", "lo-notes.xls", "lo-notes-inserted.xls", "lo-runs.xls"]


def records(stream):
    p = 0
    while p + 4 <= len(stream):
        rid, n = struct.unpack_from("<HH", stream, p)
        yield p, rid, n
        p += 4 + n


def drawings(stream):
    """(start, end) of each worksheet's drawing records."""
    depth, start, end, out = 0, None, None, []
    for p, rid, n in records(stream):
        if rid == 0x0809:
            depth += 1
        elif rid == 0x000A:
            depth -= 1
            if depth == 0 and start is not None:
                out.append((start, end))
                start = None
        elif depth == 1 and rid in (0xEC, 0x5D, 0x1B6, 0x3C, 0x1C, 0x7F):
            if start is None and rid == 0xEC:
                start = p
            if start is not None:
                end = p + 4 + n
    return out


def main():
    for name in sys.argv[1:] or WANTED:
        stream = olefile.OleFileIO(os.path.join(data, name)).openstream("Workbook").read()
        base = os.path.splitext(name)[0]
        for i, (start, end) in enumerate(drawings(stream)):
            region = bytearray(stream[start:end])
            with open(os.path.join(here, "seeds", "%s-sheet%d.bin" % (base, i)), "wb") as f:
                f.write(b"\0" + region)
            if name == "lo-runs.xls":
                # The second TXO's runs length (offset 12 of its data) made 65528.
                seen = 0
                for p, rid, n in records(bytes(region)):
                    if rid == 0x1B6:
                        seen += 1
                        if seen == 2:
                            struct.pack_into("<H", region, p + 4 + 12, 0xFFF8)
                with open(os.path.join(here, "seeds", "%s-damaged-runs.bin" % base), "wb") as f:
                    f.write(b"\0" + region)


main()
