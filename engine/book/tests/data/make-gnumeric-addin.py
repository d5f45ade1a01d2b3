#!/usr/bin/python3
# Makes gnumeric-addin.xls: a workbook whose SUMPRODUCT Gnumeric writes as a
# function of its own, an external name of the add-in SUPBOOK (ODF.SUMPRODUCT)
# called through function number 255. LibreOffice types the formulas into an
# ODF file, which ssconvert saves as Excel 97. Run: /usr/bin/python3 make-gnumeric-addin.py
import os
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "..", "formula", "tests", "tools"))

import lo_session  # noqa: E402
from lo_session import prop  # noqa: E402
import uno  # noqa: E402


def main():
    tmp = tempfile.mkdtemp(prefix="addin-")
    try:
        ods = os.path.join(tmp, "addin.ods")
        with lo_session.office() as desktop:
            doc = desktop.loadComponentFromURL("private:factory/scalc", "_blank", 0, (prop("Hidden", True),))
            sheet = doc.Sheets.getByIndex(0)
            for r, v in enumerate([1, 2, 3]):
                sheet.getCellByPosition(0, r).setValue(v)
                sheet.getCellByPosition(6, r).setValue(v * 10)
            sheet.getCellRangeByName("B2").setFormula("=SUMPRODUCT(A1:A3;G1:G3)")
            sheet.getCellRangeByName("B4").setFormula("=SUM(A1:A3)")
            doc.storeToURL(uno.systemPathToFileUrl(ods), (prop("FilterName", "calc8"),))
            doc.close(True)
        subprocess.run(["ssconvert", "-T", "Gnumeric_Excel:excel_biff8", ods, os.path.join(HERE, "gnumeric-addin.xls")],
                       check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    finally:
        shutil.rmtree(tmp)


if __name__ == "__main__":
    main()
