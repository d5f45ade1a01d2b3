#!/usr/bin/python3
# Prints how xlrd and LibreOffice see the defined names of a workbook and the
# values of column A of its first sheet (LibreOffice recalculated):
#   xlrd<TAB>name<TAB>scope<TAB>text          lo<TAB>name<TAB>content
#   value<TAB>row<TAB>value or "error"
import os
import sys

import xlrd

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))


def main():
    path = sys.argv[1]
    book = xlrd.open_workbook(path)
    for n in book.name_obj_list:
        print("xlrd\t%s\t%d\t%s" % (n.name, n.scope, n.result.text if n.result else ""))
    from lo_session import office, load
    with office() as desktop:
        doc = load(desktop, path)
        for name in doc.NamedRanges.ElementNames:
            print("lo\t%s\t%s" % (name, doc.NamedRanges.getByName(name).Content))
        doc.calculateAll()
        sheet = doc.Sheets.getByIndex(0)
        for row in range(6):
            cell = sheet.getCellByPosition(0, row)
            print("value\t%d\t%s" % (row, "error" if cell.getError() else repr(cell.getValue())))
        doc.close(True)


if __name__ == "__main__":
    main()
