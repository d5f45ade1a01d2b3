#!/usr/bin/python3
# Makes the defined-name and link fixtures with LibreOffice: "linked.xls" (the
# workbook other files point at) and "names.xls" with workbook and sheet names,
# a print area, 3-D references and references into linked.xls with cached values.
# Usage: lo_make_names.py OUTDIR
import os
import sys

import uno
from com.sun.star.beans import PropertyValue
from com.sun.star.table import CellAddress, CellRangeAddress

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from lo_session import office  # noqa: E402


def prop(name, value):
    p = PropertyValue()
    p.Name, p.Value = name, value
    return p


def save(doc, path):
    doc.storeToURL(uno.systemPathToFileUrl(path), (prop("FilterName", "MS Excel 97"),))


def main():
    out = os.path.abspath(sys.argv[1])
    linked = os.path.join(out, "linked.xls")
    with office() as desktop:
        doc = desktop.loadComponentFromURL("private:factory/scalc", "_blank", 0, (prop("Hidden", True),))
        s = doc.Sheets.getByIndex(0)
        s.Name = "Data"
        s.getCellByPosition(0, 0).setValue(42)
        s.getCellByPosition(1, 0).setString("txt")
        s.getCellByPosition(2, 0).setFormula("=1=1")
        s.getCellByPosition(3, 0).setValue(2.5)
        save(doc, linked)
        doc.close(True)

        doc = desktop.loadComponentFromURL("private:factory/scalc", "_blank", 0, (prop("Hidden", True),))
        sheets = doc.Sheets
        sheets.insertNewByName("Sheet2", 1)
        sheets.insertNewByName("Sheet3", 2)
        s1, s2, s3 = (sheets.getByIndex(i) for i in range(3))
        here = CellAddress(0, 0, 0)
        doc.NamedRanges.addNewByName("Rate", "0.1", here, 0)
        doc.NamedRanges.addNewByName("Block", "$Sheet3.$A$1:$B$2", here, 0)
        doc.NamedRanges.addNewByName("ab", "$Sheet2.$C$3", here, 0)
        s2.NamedRanges.addNewByName("Local", "$Sheet2.$A$1", CellAddress(1, 0, 0), 0)
        s2.setPrintAreas((CellRangeAddress(1, 0, 0, 3, 9),))
        s3.getCellByPosition(0, 0).setValue(4)
        s3.getCellByPosition(1, 1).setValue(6)
        s2.getCellByPosition(2, 2).setValue(8)
        s1.getCellByPosition(0, 0).setFormula("=Rate*100")
        s1.getCellByPosition(0, 1).setFormula("=$Sheet3.A1+1")
        s1.getCellByPosition(0, 2).setFormula("=SUM(Block)+ab")
        url = uno.systemPathToFileUrl(linked)
        s1.getCellByPosition(0, 3).setFormula("='%s'#$Data.A1*2" % url)
        s1.getCellByPosition(0, 4).setFormula("=LEN('%s'#$Data.B1)" % url)
        s1.getCellByPosition(0, 5).setFormula("=SUM('%s'#$Data.C1:D1)" % url)
        doc.calculateAll()
        save(doc, os.path.join(out, "names.xls"))
        doc.close(True)


if __name__ == "__main__":
    main()
