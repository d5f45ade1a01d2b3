# Prints the drawing records of a workbook (drawing group, drawings, objects,
# text boxes, notes and embedded chart substreams), one line each, in a form
# that leaves out what the engine rebuilds on a save: the shape counts of the
# drawing group and the drawings, the picture identifiers (the engine's are
# the MD4 digests of the pictures), and the 8-bit or UTF-16 form of texts.
# A line "sheet N" starts the records of the N-th worksheet.
import struct, sys

from workbook_records import records

DRAWING = {0xEB, 0xEC, 0x5D, 0x1B6, 0x1C, 0x7F}


def text(b, at):
    """A string with a 16-bit count at `at` and an option byte."""
    n, opt = struct.unpack_from("<HB", b, at)
    start = at + 3
    if opt & 1:
        return b[start:start + 2 * n].decode("utf-16-le"), start + 2 * n
    return b[start:start + n].decode("latin-1"), start + n


def main(path):
    chart = 0
    after_txo = False
    first_drawing = True
    for rid, b in records(path):
        if rid == 0x809 and b[2:4] == b"\x10\x00":
            first_drawing = True
            sheet = sheet + 1 if "sheet" in locals() else 0
            print("sheet %d" % sheet)
        if rid == 0x809 and b[2:4] == b"\x20\x00":
            chart += 1
        if chart:
            print("chart %04X %s" % (rid, b.hex()))
            if rid == 0x0A:
                chart -= 1
            continue
        if rid == 0x3C and after_txo is not None and after_txo:
            # The first CONTINUE after a TXO holds its text: option byte and characters.
            chars = b[1:].decode("utf-16-le") if b[0] & 1 else b[1:].decode("latin-1")
            print("txo-text %r" % chars)
            after_txo = False
            continue
        if rid == 0x3C:
            print("continue %s" % b.hex())
            continue
        after_txo = rid == 0x1B6
        if rid not in DRAWING:
            continue
        b = bytearray(b)
        if rid == 0xEB:
            b[24:28] = b"...."          # saved shape count
            b[82:99] = b"." * 17        # picture UID and tag in the BSE
            b[114:116] = b".."
            b[124:140] = b"." * 16      # picture UID in the BLIP
        if rid == 0xEC and first_drawing:
            b[16:20] = b"...."          # the drawing's shape count
            first_drawing = False
        if rid == 0x1C:
            author, end = text(b, 8)
            print("note %s %r" % (b[:8].hex(), author))
            continue
        print("%04X %s" % (rid, bytes(b).hex()))


if __name__ == "__main__":
    main(sys.argv[1])
