#!/usr/bin/python3
# Prints the drawing bookkeeping of a workbook, read from its records with
# olefile: one line per item.
#   dgg MAX CLUSTERS SAVEDSHAPES SAVEDDRAWINGS DGID:USED...   the drawing group
#   sheet N                                               a worksheet begins
#   dg ID SHAPES LASTID                                   its drawing
#   shape SPID TYPE C1 DX1 R1 DY1 C2 DX2 R2 DY2           a cell-anchored shape
#   shape SPID TYPE -                                     any other shape
#   obj TYPE ID                                           the shape's OBJ
#   txo CHARS RUNBYTES                                    a text object
#   note ROW COL OBJID                                    a NOTE record
# and at the end "largest record N" (the longest record's data, CONTINUE
# records included) and "largest continue N".
#   DrawingAnchors.py FILE
import os, struct, sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "book", "tests"))
from workbook_records import records  # noqa: E402


def atoms(b):
    """Drawing records of one MSODRAWING record's data, containers opened."""
    q = 0
    while q + 8 <= len(b):
        ver, typ, ln = struct.unpack_from("<HHI", b, q)
        if ver & 0xF == 0xF:
            yield ver >> 4, typ, b""
            q += 8
        else:
            yield ver >> 4, typ, b[q + 8:q + 8 + ln]
            q += 8 + ln


def main():
    sheet = -1
    depth = 0
    largest = largest_continue = 0
    pending = None
    for rid, b in records(sys.argv[1]):
        largest = max(largest, len(b))
        if rid == 0x3C:
            largest_continue = max(largest_continue, len(b))
        if rid == 0x0809:
            depth += 1
            if depth == 1:
                sheet += 1
                if sheet > 0:
                    print("sheet", sheet - 1)
        elif rid == 0x000A:
            depth -= 1
        elif rid == 0xEB:
            for ver, typ, d in atoms(b):
                if typ == 0xF006:
                    mx, cid, saved, drawings = struct.unpack_from("<IIII", d)
                    ids = ["%d:%d" % struct.unpack_from("<II", d, 16 + 8 * i) for i in range(cid - 1)]
                    print("dgg", mx, cid - 1, saved, drawings, " ".join(ids))
        elif rid == 0xEC and depth == 1:
            for inst, typ, d in atoms(b):
                if typ == 0xF008:
                    print("dg", inst, *struct.unpack_from("<II", d))
                elif typ == 0xF00A:
                    if pending:
                        print(*pending, "-")
                    pending = ["shape", struct.unpack_from("<I", d)[0], inst]
                elif typ == 0xF010 and pending:
                    print(*pending, *struct.unpack_from("<8H", d, 2))
                    pending = None
        elif rid == 0x5D and depth == 1:
            if pending:
                print(*pending, "-")
                pending = None
            if len(b) >= 8 and struct.unpack_from("<H", b)[0] == 0x15:
                print("obj", *struct.unpack_from("<HH", b, 4))
        elif rid == 0x1B6 and depth == 1:
            print("txo", *struct.unpack_from("<HH", b, 10))
        elif rid == 0x1C and depth == 1:
            print("note", *struct.unpack_from("<HHxxH", b))
    print("largest record", largest)
    print("largest continue", largest_continue)


main()
