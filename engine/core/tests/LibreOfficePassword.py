#!/usr/bin/python3
# Drives a headless LibreOffice through python3-uno to save a workbook with a
# password ("MS Excel 97") or to open one with a password and print its cells.
#   LibreOfficePassword.py save IN OUT.xls PASSWORD
#   LibreOfficePassword.py dump IN.xls PASSWORD...
# dump tries each password in turn within one office start-up and prints, per
# password, "try N" and then one "sheet<TAB>row<TAB>col<TAB>text" line per cell,
# or "not opened".
import os
import sys

import uno

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "formula", "tests", "tools"))
import lo_session  # noqa: E402
from lo_session import prop  # noqa: E402


def main():
    mode = sys.argv[1]
    with lo_session.office("lopw") as desktop:
        if mode == "save":
            src, out, password = sys.argv[2], sys.argv[3], sys.argv[4]
            doc = lo_session.load(desktop, src)
            doc.storeToURL(uno.systemPathToFileUrl(os.path.abspath(out)),
                           (prop("FilterName", "MS Excel 97"), prop("Password", password)))
            doc.close(True)
        else:
            src = sys.argv[2]
            for n, password in enumerate(sys.argv[3:]):
                print("try %d" % n)
                try:
                    doc = lo_session.load(desktop, src, prop("Password", password))
                except Exception:
                    doc = None
                if doc is None:
                    print("not opened")
                    continue
                sheets = doc.Sheets
                for s in range(sheets.Count):
                    sheet = sheets.getByIndex(s)
                    cur = sheet.createCursor()
                    cur.gotoEndOfUsedArea(False)
                    addr = cur.RangeAddress
                    for r in range(addr.EndRow + 1):
                        for c in range(addr.EndColumn + 1):
                            text = sheet.getCellByPosition(c, r).String
                            if text:
                                print("%d\t%d\t%d\t%s" % (s, r, c, text))
                doc.close(True)


if __name__ == "__main__":
    main()
