#!/usr/bin/python3
# Writes names-links-lo.xls: LibreOffice (headless, through python3-uno) saves
# as BIFF8, after recalculating, a workbook with a name Rate of the workbook
# (2) and one of its first sheet (4) used on both sheets; and formulas that
# read another workbook (made beside it and removed after): a cell, a name of
# that workbook (Price, its cell C5) and a cell whose cached value is then
# taken out of the file (its CRN record moved to row 1000, so that no value
# of that cell is kept; the formula's result stays as LibreOffice stored it).
# Run from this folder: /usr/bin/python3 make-names-links-fixture.py
import os, shutil, struct, sys, uno
import olefile

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "..", "..", "formula", "tests", "tools"))
import lo_session  # noqa: E402
from lo_session import prop  # noqa: E402
from com.sun.star.table import CellAddress  # noqa: E402

out = os.path.join(here, "names-links-lo.xls")
linked = "/tmp/names-links-book"
os.makedirs(linked, exist_ok=True)
with lo_session.office("lonames") as desktop:
    src = desktop.loadComponentFromURL("private:factory/scalc", "_blank", 0, (prop("Hidden", True),))
    sheet = src.Sheets.getByIndex(0)
    sheet.Name = "Sheet1"
    for ref, value in (("A1", 42), ("A2", 8), ("C5", 7)):
        sheet.getCellRangeByName(ref).setValue(value)
    src.NamedRanges.addNewByName("Price", "$Sheet1.$C$5", CellAddress(0, 0, 0), 0)
    src.storeToURL(uno.systemPathToFileUrl(linked + "/book.xls"), (prop("FilterName", "MS Excel 97"),))
    src.close(True)

    doc = desktop.loadComponentFromURL("private:factory/scalc", "_blank", 0, (prop("Hidden", True),))
    first = doc.Sheets.getByIndex(0)
    first.Name = "Sheet1"
    doc.Sheets.insertNewByName("Sheet2", 1)
    second = doc.Sheets.getByIndex(1)
    doc.NamedRanges.addNewByName("Rate", "2", CellAddress(0, 0, 0), 0)
    first.NamedRanges.addNewByName("Rate", "4", CellAddress(0, 0, 0), 0)
    for s in (first, second):
        s.getCellRangeByName("A1").setValue(3)
        s.getCellRangeByName("B1").setFormula("=A1*Rate")
        s.getCellRangeByName("B2").setFormula("=Rate+1")
    book = "'file://%s/book.xls'#" % linked
    for ref, formula in (("D1", "=%s$Sheet1.A1" % book), ("D2", "=%sPrice*2" % book),
                         ("D3", "=%s$Sheet1.A2+1" % book)):
        first.getCellRangeByName(ref).setFormula(formula)
    doc.calculateAll()
    doc.storeToURL(uno.systemPathToFileUrl(out), (prop("FilterName", "MS Excel 97"),))
    doc.close(True)
shutil.rmtree(linked)

# The CRN of the other workbook's A2 (row 1, column 0) moves to row 1000.
ole = olefile.OleFileIO(out, write_mode=True)
data = bytearray(ole.openstream("Workbook").read())
p = moved = 0
while p + 4 <= len(data):
    rid, n = struct.unpack_from("<HH", data, p)
    if rid == 0x005A and struct.unpack_from("<BBH", data, p + 4) == (0, 0, 1):
        struct.pack_into("<H", data, p + 6, 999)
        moved += 1
    p += 4 + n
assert moved == 1, moved
ole.write_stream("Workbook", bytes(data))
ole.close()
