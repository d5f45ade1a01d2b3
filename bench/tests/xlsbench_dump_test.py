#!/usr/bin/python3
# xlsbench dump writes every number as "%.17g" gives it and every text as
# UTF-8 with tabs, line breaks and backslashes escaped. A workbook written by
# xlwt holds numbers where the digits are hard to get right (ties of the 17th
# digit, the powers of ten and their neighbours, the edges of the fixed and
# exponent forms, whole numbers about 2^53, tiny and huge values) and texts
# of 8-bit and of 16-bit characters with escapes at every place of an 8-byte
# step; the dump's text of each cell must be Python's "%.17g" of the value
# xlrd reads, or the escaped UTF-8 of xlrd's text.
#   xlsbench_dump_test.py BUILD
import math
import os
import random
import subprocess
import sys
import tempfile


def values():
    vs = [0.0, -0.0, 1.0, -1.0, 0.1, 0.30000000000000004, 1.0 / 3, -2.0 / 3, 1e-4, 0.00009999999999999999,
          1e-5, 5e-324, 2.2250738585072014e-308, 1.7976931348623157e308, 2.0 ** 53, 2.0 ** 53 - 1, -(2.0 ** 53 - 1),
          2.0 ** 53 + 2, 1e15, 1e16, 1e17, 1e17 - 16, 123456789012345680.0, 4294967296.5, 2147483647.0, -2147483648.0]
    # Ties of the 17th significant digit, which round to the even digit.
    for whole in (1234567890123456, 1234567890123457, 2251799813685248, 4503599627370495):
        for frac in (0.25, 0.5, 0.75):
            vs.append(whole + frac)
    for e in range(-6, 18):
        t = 10.0 ** e
        vs += [t, -t, math.nextafter(t, 0), math.nextafter(t, math.inf), 9.5 * t, 0.95 * t, 1.25 * t + 0.1]
    rnd = random.Random(7)
    for _ in range(300):
        vs.append(rnd.uniform(-1, 1) * 10 ** rnd.uniform(-8, 18))
        vs.append(rnd.randrange(-2 ** 53, 2 ** 53) / 2 ** rnd.randrange(0, 6))
    for r in range(0, 2000, 7):
        vs.append(r * 1.25 + 0.1)
    return vs


def texts():
    ts = ["a", "plain text", "exactly8", "sixteen chars ok", "caf\u00e9", "\u00ff" * 20, "\u00a0\u00bb\u00ab",
          "\u20ac 5", "\u4e2d\u6587\u5b57", "emoji \U0001F600 end", "a\\b", "\\" * 9, "\t\n\r", "\x01\x0b\x0c\x0e\x1f",
          "x" * 300 + "\t" + "y" * 300, "z" * 32767]
    for special in ("\t", "\n", "\r", "\\", "\u00e9", "\u20ac", "\x0d", "\x7f"):
        for at in range(0, 18):
            ts.append("abcdefghijklmnopqr"[:at] + special + "stuvwxyz"[: (at * 3) % 9])
    return ts


def escaped(text):
    return text.replace("\\", "\\\\").replace("\t", "\\t").replace("\n", "\\n").replace("\r", "\\r")


def main():
    try:
        import xlrd
        import xlwt
    except ImportError:
        print("xlrd or xlwt not installed: skipped")
        return 77
    xlsbench = os.path.join(sys.argv[1], "bin", "xlsbench")
    vs = values()
    with tempfile.TemporaryDirectory() as work:
        book = os.path.join(work, "numbers.xls")
        wb = xlwt.Workbook()
        sh = wb.add_sheet("numbers")
        for i, v in enumerate(vs):
            sh.write(i // 200, i % 200, v)
        ts = texts()
        sh = wb.add_sheet("texts")
        for i, t in enumerate(ts):
            sh.write(i, 0, t)
        wb.save(book)
        expected = {}
        book_read = xlrd.open_workbook(book)
        for s, sheet in enumerate(book_read.sheets()):
            for r in range(sheet.nrows):
                for c, cell in enumerate(sheet.row(r)):
                    if cell.ctype == xlrd.XL_CELL_NUMBER:
                        expected[(s, r, c)] = ("n", "%.17g" % cell.value)
                    elif cell.ctype == xlrd.XL_CELL_TEXT:
                        expected[(s, r, c)] = ("s", escaped(cell.value))
        out = subprocess.run([xlsbench, "dump", book], check=True, capture_output=True).stdout.decode("utf-8")
    got = {}
    for line in out.split("\n"):
        parts = line.split("\t")
        if len(parts) >= 5:
            got[(int(parts[0]), int(parts[1]), int(parts[2]))] = (parts[3], parts[4])
    failures = ["%s: dump %r, expected %r" % (at, got.get(at), text) for at, text in sorted(expected.items())
                if got.get(at) != text]
    print("%d values, %d differ" % (len(expected), len(failures)))
    for f in failures[:20]:
        print("FAILED:", f[:300])
    return 1 if failures or len(expected) < len(vs) + len(ts) else 0


if __name__ == "__main__":
    sys.exit(main())
