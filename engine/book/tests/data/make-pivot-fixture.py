#!/usr/bin/python3
# Makes pivot-lo.xls: a BIFF8 workbook written by LibreOffice whose first
# sheet holds a pivot table (SXVIEW and the records after it), which the
# engine keeps as it was read, and a second, empty sheet.
# Run by hand; the result is committed so that making it needs no office suite.
import os
import shutil
import sys
import tempfile

import uno

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "formula", "tests",
                                "tools"))
import lo_session  # noqa: E402
from lo_session import prop  # noqa: E402


def enum(type_name, value):
    return uno.Enum(type_name, value)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    tmp = tempfile.mkdtemp(prefix="lopivot")
    out = os.path.join(tmp, "pivot-lo.xls")
    with lo_session.office("lopivot") as desktop:
        doc = desktop.loadComponentFromURL("private:factory/scalc", "_blank", 0, (prop("Hidden", True),))
        s = doc.Sheets.getByIndex(0)
        doc.Sheets.insertNewByName("Other", 1)
        for r, row in enumerate((("fruit", "count"), ("apple", 4), ("pear", 7), ("apple", 9), ("fig", 12))):
            for c, value in enumerate(row):
                cell = s.getCellByPosition(c, r)
                if isinstance(value, str):
                    cell.String = value
                else:
                    cell.Value = value
        tables = s.DataPilotTables
        d = tables.createDataPilotDescriptor()
        d.setSourceRange(uno.createUnoStruct("com.sun.star.table.CellRangeAddress", 0, 0, 0, 1, 4))
        d.DataPilotFields.getByIndex(0).Orientation = enum("com.sun.star.sheet.DataPilotFieldOrientation", "ROW")
        d.DataPilotFields.getByIndex(1).Orientation = enum("com.sun.star.sheet.DataPilotFieldOrientation", "DATA")
        d.DataPilotFields.getByIndex(1).Function = enum("com.sun.star.sheet.GeneralFunction", "SUM")
        tables.insertNewByName("Pivot", uno.createUnoStruct("com.sun.star.table.CellAddress", 0, 3, 0), d)
        doc.storeToURL(uno.systemPathToFileUrl(out), (prop("FilterName", "MS Excel 97"),))
        doc.close(True)
    shutil.copy(out, os.path.join(here, "pivot-lo.xls"))
    shutil.rmtree(tmp, ignore_errors=True)


if __name__ == "__main__":
    main()
