#!/usr/bin/python3
# Makes cf-rules-gnumeric.xls: one conditional format over A1:A6 with five
# rules (cell equal to 1, 2, 3 and 4, greater than $B$1), each with a style of
# its own, as Gnumeric's ssconvert writes it (a CONDFMT followed by five CF
# records) from the workbook LibreOffice saves. Run by hand; the result is
# committed so that the tests start no office suite.
import os
import subprocess
import sys
import tempfile

import uno

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "..", "..", "formula", "tests", "tools"))
import lo_session  # noqa: E402
from lo_session import prop  # noqa: E402


def enum(name, value):
    return uno.Enum(name, value)


def main():
    tmp = tempfile.mkdtemp()
    ods = os.path.join(tmp, "cf-rules.ods")
    with lo_session.office("cfrules") as desktop:
        doc = desktop.loadComponentFromURL("private:factory/scalc", "_blank", 0, (prop("Hidden", True),))
        sheet = doc.Sheets.getByIndex(0)
        for r in range(6):
            sheet.getCellByPosition(0, r).Value = r + 1
        sheet.getCellByPosition(1, 0).Value = 4
        styles = doc.StyleFamilies.getByName("CellStyles")
        looks = [("Rule1", "CharWeight", 150.0), ("Rule2", "CharPosture", enum("com.sun.star.awt.FontSlant", "ITALIC")),
                 ("Rule3", "CharColor", 0xFF0000), ("Rule4", "CellBackColor", 0xFFFF00),
                 ("Rule5", "CharColor", 0x0000FF)]
        for name, key, value in looks:
            style = doc.createInstance("com.sun.star.style.CellStyle")
            styles.insertByName(name, style)
            style.setPropertyValue(key, value)
        cells = sheet.getCellRangeByName("A1:A6")
        cf = cells.ConditionalFormat
        rules = [("EQUAL", "1"), ("EQUAL", "2"), ("EQUAL", "3"), ("EQUAL", "4"), ("GREATER", "$B$1")]
        for (op, formula), (name, _, _) in zip(rules, looks):
            cf.addNew((prop("Operator", enum("com.sun.star.sheet.ConditionOperator", op)),
                       prop("Formula1", formula), prop("StyleName", name)))
        cells.ConditionalFormat = cf
        doc.storeToURL(uno.systemPathToFileUrl(ods), (prop("FilterName", "calc8"),))
        doc.close(True)
    subprocess.run(["ssconvert", "--export-type=Gnumeric_Excel:excel_biff8", ods,
                    os.path.join(here, "cf-rules-gnumeric.xls")], check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    subprocess.run(["rm", "-rf", tmp])


if __name__ == "__main__":
    main()
