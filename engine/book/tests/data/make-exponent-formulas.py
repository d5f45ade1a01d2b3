#!/usr/bin/python3
# Makes exponent-formulas-lo.xls: LibreOffice formulas whose number constants
# the decoder writes in exponent form, for the test that types those texts
# back. Run by hand; the result is committed.
import os
import sys

import uno

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "..", "..", "formula", "tests", "tools"))
import lo_session  # noqa: E402
from lo_session import prop  # noqa: E402

FORMULAS = ["=A1*1E+20", "=A1+1.5E-07", "=1E-300*A1", "=123456789012345678+A1", "=A1/2.5E+15", "=SUM(1E+16;A1)"]


def main():
    with lo_session.office("exponents") as desktop:
        doc = desktop.loadComponentFromURL("private:factory/scalc", "_blank", 0, (prop("Hidden", True),))
        sheet = doc.Sheets.getByIndex(0)
        sheet.getCellByPosition(0, 0).Value = 2
        for row, text in enumerate(FORMULAS, start=1):
            sheet.getCellByPosition(0, row).Formula = text
        doc.storeToURL(uno.systemPathToFileUrl(os.path.join(here, "exponent-formulas-lo.xls")),
                       (prop("FilterName", "MS Excel 97"),))
        doc.close(True)


if __name__ == "__main__":
    main()
