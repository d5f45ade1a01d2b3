#!/usr/bin/python3
# Makes notes-picture-lo.xls: a LibreOffice workbook with notes on A1 and D3
# and one picture (an 8x8 red PNG made here), for the tests that damage its
# NOTE and picture ids. Run by hand; the result is committed so that the
# tests start no office suite to make it.
import os
import struct
import sys
import tempfile
import zlib

import uno
from com.sun.star.awt import Point, Size
from com.sun.star.table import CellAddress

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "..", "..", "formula", "tests", "tools"))
import lo_session  # noqa: E402
from lo_session import prop  # noqa: E402


def png(width, height):
    raw = b"".join(b"\x00" + bytes([255, 0, 0]) * width for _ in range(height))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))


def note(sheet, col, row, text):
    at = CellAddress()
    at.Sheet, at.Column, at.Row = 0, col, row
    sheet.Annotations.insertNew(at, text)


def main():
    image = os.path.join(tempfile.mkdtemp(), "red.png")
    with open(image, "wb") as f:
        f.write(png(8, 8))
    with lo_session.office("notepic") as desktop:
        doc = desktop.loadComponentFromURL("private:factory/scalc", "_blank", 0, (prop("Hidden", True),))
        sheet = doc.Sheets.getByIndex(0)
        sheet.getCellByPosition(0, 0).String = "noted"
        sheet.getCellByPosition(0, 5).Value = 7
        note(sheet, 0, 0, "a note on A1")
        note(sheet, 3, 2, "a note on D3")
        picture = doc.createInstance("com.sun.star.drawing.GraphicObjectShape")
        picture.GraphicURL = uno.systemPathToFileUrl(image)
        sheet.DrawPage.add(picture)
        p = Point()
        p.X, p.Y = 3000, 3000
        picture.Position = p
        s = Size()
        s.Width, s.Height = 2000, 2000
        picture.Size = s
        doc.storeToURL(uno.systemPathToFileUrl(os.path.join(here, "notes-picture-lo.xls")),
                       (prop("FilterName", "MS Excel 97"),))
        doc.close(True)
    os.remove(image)


if __name__ == "__main__":
    main()
