#!/usr/bin/python3
# Writes, from the public BIFF8 record layouts, workbooks whose formula cells
# bring the records that belong to them:
# shared-overlap.xls: two shared formulas whose areas overlap: A1 holds 1+1
#   for A1, A2, A3 and B3 (area A1:B3), B1 holds 2+2 for B1 and B2 (area B1:B2);
# long-text-result.xls: a formula whose text result of 5000 characters (4100
#   Cyrillic, then 900 Latin) is a STRING record continued in a CONTINUE
#   record with an option byte of its own;
# table-text.xls: a data table B3:B4 over the column input A1, whose formula
#   B2 is A1&"x" and whose cells have text results with Cyrillic characters;
# formula-0406.xls: formulas of the Excel 97 layout under the identifier
#   0x0406, in a sheet whose BOF gives no lowest version.
# Run from this folder: /usr/bin/python3 make-formula-records.py
import os
import struct
import sys

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "..", "..", "drawing", "tests", "data"))
from compound_file import compound_file  # noqa: E402


def rec(rid, body=b""):
    return struct.pack("<HH", rid, len(body)) + body


def bof(kind, lowest=6):
    return rec(0x0809, struct.pack("<HHHHII", 0x0600, kind, 0x0DBB, 0x07CC, 0, lowest))


def text16(s):
    """A BIFF8 string with a 16-bit count, compressed when it can be."""
    try:
        return struct.pack("<HB", len(s), 0) + s.encode("latin-1")
    except UnicodeEncodeError:
        return struct.pack("<HB", len(s), 1) + s.encode("utf-16-le")


def text8(s):
    """A BIFF8 string with an 8-bit count (sheet and font names)."""
    return struct.pack("<BB", len(s), 0) + s.encode("latin-1")


def globals_stream(sheet_names):
    out = bof(0x0005) + rec(0x0042, struct.pack("<H", 1200))
    out += rec(0x003D, struct.pack("<HHHHHHHHH", 0, 0, 0x4000, 0x2000, 0x38, 0, 0, 1, 600))
    for _ in range(5):
        out += rec(0x0031, struct.pack("<HHHHHBBBB", 200, 0, 0x7FFF, 400, 0, 0, 0, 0, 0) + text8("Arial"))
    # 16 style XFs and one cell XF, all of font 0 and the General format.
    for i in range(17):
        kind = 0xFFF5 if i < 16 else 0x0001
        out += rec(0x00E0, struct.pack("<HHHBBBBIIH", 0, 0, kind, 0x20, 0, 0, 0, 0, 0, 0x20C0))
    out += rec(0x0293, struct.pack("<HBB", 0x8000, 0, 0xFF))
    bounds = []
    for name in sheet_names:
        bounds.append(len(out))
        out += rec(0x0085, struct.pack("<IBB", 0, 0, 0) + text8(name))
    return bytearray(out + rec(0x000A)), bounds


def workbook(sheets, lowest=6):
    """sheets: (name, cell records) pairs; the file's bytes."""
    stream, bounds = globals_stream([name for name, _ in sheets])
    for (name, cells), at in zip(sheets, bounds):
        struct.pack_into("<I", stream, at + 4, len(stream))
        stream += bof(0x0010, lowest) + rec(0x0200, struct.pack("<IIHHH", 0, 10, 0, 4, 0))
        stream += cells
        stream += rec(0x023E, struct.pack("<HHHIHHI", 0x06B6, 0, 0, 64, 0, 0, 0)) + rec(0x000A)
    stream += b"\0" * max(0, 4096 - len(stream))
    return compound_file(bytes(stream))


XF = 16
NUMBER_FLAGS = 0x0002  # calculate on load


def formula(row, col, result, tokens, options=0, rid=0x0006):
    return rec(rid, struct.pack("<HHH", row, col, XF) + result + struct.pack("<HIH", options, 0, len(tokens)) + tokens)


def num(v):
    return struct.pack("<d", v)


TEXT_RESULT = bytes([0, 0, 0, 0, 0, 0, 0xFF, 0xFF])


def t_int(v):
    return struct.pack("<BH", 0x1E, v)


def t_str(s):
    # An 8-bit count, then the option byte and the characters.
    return bytes([0x17, len(s)]) + text16(s)[2:]


def t_exp(row, col):
    return struct.pack("<BHH", 0x01, row, col)


def t_tbl(row, col):
    return struct.pack("<BHH", 0x02, row, col)


def t_ref(row, col):
    # Relative row and column.
    return struct.pack("<BHH", 0x44, row, 0xC000 | col)


T_ADD, T_CONCAT = b"\x03", b"\x08"
T_REPT = struct.pack("<BH", 0x41, 30)


def shrfmla(r1, r2, c1, c2, tokens):
    return rec(0x04BC, struct.pack("<HHBBHH", r1, r2, c1, c2, 0, len(tokens)) + tokens)


def string_record(text, first_chars=None):
    """STRING with the text; characters past first_chars go into CONTINUE records."""
    n = len(text) if first_chars is None else first_chars
    head, rest = text[:n], text[n:]
    out = rec(0x0207, struct.pack("<H", len(text)) + text16(head)[2:])
    if rest:
        out += rec(0x003C, text16(rest)[2:])
    return out


def label_sst_free(row, col, s):
    # A LABEL record (BIFF8 form): readers take it without an SST.
    return rec(0x0204, struct.pack("<HHH", row, col, XF) + text16(s))


def shared_overlap():
    one, two = t_int(1) + t_int(1) + T_ADD, t_int(2) + t_int(2) + T_ADD
    shared = 0x0008 | NUMBER_FLAGS
    cells = formula(0, 0, num(2), t_exp(0, 0), shared) + shrfmla(0, 2, 0, 1, one)
    cells += formula(0, 1, num(4), t_exp(0, 1), shared) + shrfmla(0, 1, 1, 1, two)
    cells += formula(1, 0, num(2), t_exp(0, 0), shared) + formula(1, 1, num(4), t_exp(0, 1), shared)
    cells += formula(2, 0, num(2), t_exp(0, 0), shared) + formula(2, 1, num(2), t_exp(0, 0), shared)
    return workbook([("Shared", cells)])


def long_text():
    text = "\u0436" * 4100 + "b" * 900
    tokens = t_str("\u0436") + t_int(4100) + T_REPT + t_str("b") + t_int(900) + T_REPT + T_CONCAT
    cells = formula(0, 0, TEXT_RESULT, tokens) + string_record(text, 4100)
    cells += rec(0x0203, struct.pack("<HHH", 1, 0, XF) + num(7))
    return workbook([("Long", cells)])


def table_text():
    # A1 the input cell, B2 the formula, A3:A4 the inputs, B3:B4 the table.
    cells = label_sst_free(0, 0, "in")
    cells += formula(1, 1, TEXT_RESULT, t_ref(0, 0) + t_str("x") + T_CONCAT) + string_record("inx")
    cells += label_sst_free(2, 0, "\u0436\u0430")
    cells += formula(2, 1, TEXT_RESULT, t_tbl(2, 1))
    cells += rec(0x0236, struct.pack("<HHBBHHHHH", 2, 3, 1, 1, 0, 0, 0, 0, 0)) + string_record("\u0436\u0430x")
    cells += label_sst_free(3, 0, "b\u0443")
    cells += formula(3, 1, TEXT_RESULT, t_tbl(2, 1)) + string_record("b\u0443x")
    return workbook([("Table", cells)])


def formula_0406():
    cells = rec(0x0203, struct.pack("<HHH", 0, 0, XF) + num(5))
    cells += formula(0, 1, num(12), t_ref(0, 0) + t_int(7) + T_ADD, rid=0x0406)
    cells += formula(1, 1, TEXT_RESULT, t_str("five") + t_str("!") + T_CONCAT, rid=0x0406) + string_record("five!")
    return workbook([("Old id", cells)], lowest=0)


def main():
    files = {
        "shared-overlap.xls": shared_overlap,
        "long-text-result.xls": long_text,
        "table-text.xls": table_text,
        "formula-0406.xls": formula_0406,
    }
    for name, make in files.items():
        with open(os.path.join(here, name), "wb") as f:
            f.write(make())


if __name__ == "__main__":
    main()
