#!/usr/bin/python3
# A LibreOffice workbook with validations, conditional formats, hyperlinks and
# an auto-filter, loaded, changed and saved through the Xtra's methods in
# xtrahost: LibreOffice finds the validations and conditional formats moved
# with the inserted rows and the deleted column, the hyperlinks and the filter
# as they were, and xlrd the cells moved with them.
# Usage: sheet_parts_check.py XTRAHOST XTRA_DIR SOURCE_DIR
import os, shutil, subprocess, sys, tempfile
import xlrd

xtrahost, xtras, source = sys.argv[1:4]
work = tempfile.mkdtemp()
try:
    src = os.path.join(work, "parts.xls")
    out = os.path.join(work, "changed.xls")
    shutil.copy(os.path.join(source, "engine/sheet/tests/data/sheetparts-lo.xls"), src)
    script = os.path.join(work, "parts.lingo")
    with open(script, "w") as f:
        f.write("\n".join([
            'x = new(xtra "qevXLS")', 'x.loadFromFile("%s")' % src, "put x.errorMsg()",
            "x.setActiveSheet(1)", "x.InsertRow(1, 2)", "x.DeleteCol(4, 4)",
            'x.saveToFile("%s")' % out, "put x.errorMsg()"]) + "\n")
    r = subprocess.run([xtrahost, "--xtras", xtras, "--bytes", script], capture_output=True, timeout=60)
    said = [l[3:] for l in r.stdout.decode("latin-1").split("\n") if l.startswith("-- ")]
    if r.returncode != 0 or said != ['""', '""']:
        raise SystemExit("xtrahost: %r %s" % (said, r.stderr.decode("latin-1")))

    before = xlrd.open_workbook(src).sheet_by_index(0)
    after = xlrd.open_workbook(out).sheet_by_index(0)
    moved = [(r + 2, c if c < 3 else c - 1) for r in range(before.nrows) for c in range(before.ncols) if c != 3]
    wrong = [(r, c) for (r, c) in moved if before.cell_value(r - 2, c if c < 3 else c + 1) != after.cell_value(r, c)]
    failures = ["cells moved wrongly: %r" % wrong[:5]] if wrong else []

    listing = subprocess.run(["/usr/bin/python3", os.path.join(source, "engine/book/tests/SheetPartsListing.py"), out],
                             capture_output=True, timeout=240).stdout.decode()
    seen = [l.split(": ", 1)[1] for l in listing.splitlines()]
    expected = []
    for row in range(3, 13):
        expected.append((row, 'val Checks!A%d of:cell-content-is-in-list("red";"green";"blue")' % row))
    for row in range(3, 8):
        expected.append((row, "val Checks!B%d of:cell-content-is-whole-number() and cell-content-is-between(1,100)" % row))
    for row in range(3, 6):
        expected.append((row, "val Checks!C%d of:cell-content-is-in-list([$Links.$A$1:.$A$4])" % row))
    for row in range(4, 7):
        expected.append((row, "val Checks!D%d of:cell-content-text-length()<=5" % row))
    expected = [l for _, l in sorted(expected, key=lambda e: e[0])]
    vals = [l for l in seen if l.startswith("val ")]
    if sorted(vals) != sorted(expected):
        failures.append("validations: %r" % vals)
    rest = [l for l in seen if not l.startswith("val ")]
    if rest != ["link Links!A1 https://example.org/page?x=1", "link Links!A2 mailto:someone@example.org",
                "link Links!A3 #Checks.B2", "link Links!A5 ../abs.txt",
                "cf Checks!E3:Checks!E12 between(3,9)|>20", "cf Checks!F3:Checks!F6 formula-is(MOD([.K3];2)=0)",
                "filter Filter!A1:Filter!B6"]:
        failures.append("links, conditional formats, filter: %r" % rest)
finally:
    shutil.rmtree(work, ignore_errors=True)

for f in failures:
    print("FAIL:", f)
sys.exit(1 if failures else 0)
