#!/usr/bin/python3
# Inserts and deletes rows and columns of the first sheet of a workbook in
# LibreOffice and prints, per operation, the text of every formula of the sheet
# afterwards: "operation<TAB>row<TAB>column<TAB>formula", rows and columns 0-based.
import sys

from lo_session import office, load

OPERATIONS = [("insert-rows", 2, 2), ("delete-rows", 2, 2), ("insert-columns", 1, 2), ("delete-columns", 1, 2)]


def main():
    path = sys.argv[1]
    with office() as desktop:
        for name, first, count in OPERATIONS:
            doc = load(desktop, path)
            sheet = doc.Sheets.getByIndex(0)
            if name == "insert-rows":
                sheet.Rows.insertByIndex(first, count)
            elif name == "delete-rows":
                sheet.Rows.removeByIndex(first, count)
            elif name == "insert-columns":
                sheet.Columns.insertByIndex(first, count)
            else:
                sheet.Columns.removeByIndex(first, count)
            cursor = sheet.createCursor()
            cursor.gotoEndOfUsedArea(False)
            last_row, last_col = cursor.RangeAddress.EndRow, cursor.RangeAddress.EndColumn
            for row in range(last_row + 1):
                for col in range(last_col + 1):
                    cell = sheet.getCellByPosition(col, row)
                    if cell.getType().value == "FORMULA":
                        print("%s\t%d\t%d\t%s" % (name, row, col, cell.getFormula()))
            doc.close(True)


main()
