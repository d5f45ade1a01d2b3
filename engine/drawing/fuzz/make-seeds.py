#!/usr/bin/python3
# Writes the seeds of the drawing fuzz target from the LibreOffice workbooks of
# the drawing tests: per workbook, its drawing group (first byte 1, then the
# MSODRAWINGGROUP record and its CONTINUE records) and each sheet's drawing
# (first byte 0, then the sheet's records from its first MSODRAWING record up
# to WINDOW2, notes included). Run by hand; the seeds are committed.
#   make-seeds.py          all the workbooks named below
#   engine_drawing_fuzz engine/drawing/fuzz/seeds   runs the target over them
import os, struct
import olefile

here = os.path.dirname(os.path.abspath(__file__))
data_dir = os.path.join(here, "..", "tests", "data")
books = ["lo-drawings.xls", "lo-charts.xls", "lo-autofilter.xls", "lo-polyline.xls", "lo-textshapes.xls",
         "lo-pictures.xls", "lo-checkboxes.xls", "lo-markers.xls", "picture-second-uid.xls",
         "chartsheet-picture.xls", "lo-tall-shapes.xls", "lo-notes.xls", "lo-notes-inserted.xls", "lo-runs.xls"]


def records(data):
    p = 0
    while p + 4 <= len(data):
        rid, n = struct.unpack_from("<HH", data, p)
        if rid == 0 and n == 0:
            break
        yield p, rid, 4 + n
        p += 4 + n


def seeds(data):
    out, group, sheet, depth = [], None, -1, 0
    drawing = None
    for p, rid, n in records(data):
        if rid == 0x0809:
            depth += 1
            if depth == 1:
                sheet += 1
        if rid == 0x000A:
            depth -= 1
        if rid == 0x00EB:
            group = [p, p + n]
        elif rid == 0x003C and group and group[1] == p:
            group[1] = p + n
        if depth == 1 and sheet > 0:
            if rid == 0x00EC and drawing is None:
                drawing = p
            if rid == 0x023E and drawing is not None:
                out.append(("sheet%d" % sheet, b"\0" + data[drawing:p]))
                drawing = None
    if group:
        out.append(("group", b"\1" + data[group[0]:group[1]]))
    return out


os.makedirs(os.path.join(here, "seeds"), exist_ok=True)
seen = set()
for book in books:
    data = olefile.OleFileIO(os.path.join(data_dir, book)).openstream("Workbook").read()
    for name, seed in seeds(data):
        if seed in seen:  # the same records as an earlier workbook's
            continue
        seen.add(seed)
        path = os.path.join(here, "seeds", "%s-%s.bin" % (os.path.splitext(book)[0], name))
        open(path, "wb").write(seed)
        print("written", path, len(seed))
        if book == "lo-runs.xls" and name.startswith("sheet"):
            # The second TXO's runs length (offset 12 of its data) made 65528.
            region, txo = bytearray(seed[1:]), 0
            for p, rid, n in records(bytes(region)):
                if rid == 0x01B6:
                    txo += 1
                    if txo == 2:
                        struct.pack_into("<H", region, p + 4 + 12, 0xFFF8)
            path = os.path.join(here, "seeds", "lo-runs-damaged-runs.bin")
            open(path, "wb").write(b"\0" + region)
            print("written", path, len(region) + 1)
