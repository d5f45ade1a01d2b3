#!/usr/bin/python3
# Makes workbooks with a chart sheet from workbooks LibreOffice wrote, by the
# public BIFF8, drawing and compound file formats (LibreOffice writes no chart
# sheets; Gnumeric's save of one leaves the chart sheet's EOF out):
# chartsheet-generated.xls: lo-charts.xls with a chart sheet "Graph" between
#   "Data" and "Form", made of the records of the column chart LibreOffice
#   embedded in "Data" (BOF of type chart to its EOF);
# chartsheet-picture.xls: lo-drawings.xls with a chart sheet "Graph" after
#   "Chart", made of that sheet's chart, with a drawing that shows the picture
#   of "Shapes"; an empty picture slot first in the drawing group makes that
#   picture the second one stored, and both picture frames name it so.
# LibreOffice and Gnumeric read the chart sheets' charts, LibreOffice the
# pictures. Run by hand; the results are committed.
import os, struct
import olefile
from compound_file import compound_file

here = os.path.dirname(os.path.abspath(__file__))


def records(data):
    p = 0
    while p + 4 <= len(data):
        rid, n = struct.unpack_from("<HH", data, p)
        yield rid, data[p:p + 4 + n]
        p += 4 + n


def substreams(data):
    """The top-level substreams (BOF to matching EOF) as lists of whole records."""
    out, depth = [], 0
    for rid, rec in records(data):
        if rid == 0x0809:
            if depth == 0:
                out.append([])
            depth += 1
        out[-1].append(rec)
        if rid == 0x000A:
            depth -= 1
    return out


def boundsheet(name, kind):
    chars = name.encode("utf-16-le")
    body = struct.pack("<IBBBB", 0, 0, kind, len(name), 1) + chars
    return struct.pack("<HH", 0x85, len(body)) + body


def escher(version, instance, kind, payload=b""):
    return struct.pack("<HHI", version | instance << 4, kind, len(payload)) + payload


def first_chart(sheet):
    """The records of the first chart substream embedded in a worksheet's records."""
    chart, depth = [], 0
    for rid, rec in records(b"".join(sheet[1:])):
        depth += rid == 0x0809
        if depth:
            chart.append(rec)
        if rid == 0x000A and depth:
            depth -= 1
            if depth == 0:
                return chart


def with_picture(globals_, sheets, chart):
    """An empty picture slot before the picture of the drawing group, so that
    the picture is the second one stored (the worksheets' picture frames are
    pointed at it), and a drawing with a frame of that picture in the chart,
    after its PROTECT record, with a cluster of its own in the drawing group."""
    out = []
    for rec in globals_:
        if struct.unpack_from("<H", rec)[0] != 0xEB:
            out.append(rec)
            continue
        body = rec[4:]
        dgg_at = 8
        spid_max, cidcl, csp, cdg = struct.unpack_from("<IIII", body, dgg_at + 8)
        dgg_len = struct.unpack_from("<I", body, dgg_at + 4)[0]
        dg_id = cidcl
        dgg = struct.pack("<IIII", max(spid_max, dg_id * 1024 + 2), cidcl + 1, csp + 2, cdg + 1)
        dgg += body[dgg_at + 24:dgg_at + 8 + dgg_len] + struct.pack("<II", dg_id, 2)
        store_at = dgg_at + 8 + dgg_len
        vi, _, store_len = struct.unpack_from("<HHI", body, store_at)
        pictures = escher(2, 0, 0xF007, b"\0" * 36) + body[store_at + 8:store_at + 8 + store_len]
        rest = body[store_at + 8 + store_len:]
        inner = escher(0, 0, 0xF006, dgg) + escher(0xF, (vi >> 4) + 1, 0xF001, pictures) + rest
        group = escher(0xF, 0, 0xF000, inner)
        out.append(struct.pack("<HH", 0xEB, len(group)) + group)
    globals_ = out

    def point_at_second(rec):
        rid = struct.unpack_from("<H", rec)[0]
        if rid != 0xEC:
            return rec
        body = bytearray(rec[4:])
        at = 0
        while at + 8 <= len(body):
            vi, kind, length = struct.unpack_from("<HHI", body, at)
            if vi & 0xF == 0xF:
                at += 8
                continue
            if kind == 0xF00B:
                for k in range(vi >> 4):
                    pid, value = struct.unpack_from("<HI", body, at + 8 + 6 * k)
                    if pid & 0x3FFF == 260 and value == 1:
                        struct.pack_into("<I", body, at + 8 + 6 * k + 2, 2)
            at += 8 + length
        return rec[:4] + bytes(body)
    sheets = [(name, kind, [point_at_second(r) for r in sub]) for name, kind, sub in sheets]

    base = dg_id * 1024
    root = escher(0xF, 0, 0xF004, escher(1, 0, 0xF009, b"\0" * 16) + escher(2, 0, 0xF00A, struct.pack("<II", base, 5)))
    frame = escher(0xF, 0, 0xF004,
                   escher(2, 75, 0xF00A, struct.pack("<II", base + 1, 0xA00))
                   + escher(3, 1, 0xF00B, struct.pack("<HI", 0x4000 | 260, 2))
                   + escher(0, 0, 0xF010, struct.pack("<HIIII", 0, 500, 500, 1500, 1500))
                   + escher(0, 0, 0xF011))
    drawing = escher(0xF, 0, 0xF002, escher(0, dg_id, 0xF008, struct.pack("<II", 2, base + 2))
                     + escher(0xF, 0, 0xF003, root + frame))
    obj = (struct.pack("<HHHHH", 0x15, 18, 8, 1, 0x6011) + b"\0" * 12 + struct.pack("<HHH", 0x07, 2, 0xFFFF)
           + struct.pack("<HHH", 0x08, 2, 0) + struct.pack("<HH", 0, 0))
    at = next(i for i, r in enumerate(chart) if struct.unpack_from("<H", r)[0] == 0x12)
    chart = chart[:at + 1] + [struct.pack("<HH", 0xEC, len(drawing)) + drawing,
                              struct.pack("<HH", 0x5D, len(obj)) + obj] + chart[at + 1:]
    return globals_, sheets, chart


def make(source_name, chart_sheet, out_name, picture):
    """A chart sheet "Graph" after worksheet number chart_sheet - 1, made of the
    first chart embedded in worksheet number chart_sheet - 1 of the source."""
    source = olefile.OleFileIO(os.path.join(here, source_name)).openstream("Workbook").read()
    globals_, *worksheets = substreams(source)
    names = [r for r in globals_ if struct.unpack_from("<H", r)[0] == 0x85]
    sheets = [(n[4 + 8:].decode("utf-16-le") if n[4 + 7] & 1 else n[4 + 8:].decode("latin-1"), 0, w)
              for n, w in zip(names, worksheets)]
    chart = first_chart(worksheets[chart_sheet - 1])
    if picture:
        globals_, sheets, chart = with_picture(globals_, sheets, chart)
    sheets.insert(chart_sheet, ("Graph", 2, chart))
    at = next(i for i, r in enumerate(globals_) if struct.unpack_from("<H", r)[0] == 0x85)
    bound = [boundsheet(name, kind) for name, kind, _ in sheets]
    head = [r for r in globals_ if struct.unpack_from("<H", r)[0] != 0x85]
    head = head[:at] + bound + head[at:]
    out = bytearray(b"".join(head))
    offset = len(out)
    for index, (_, _, sub) in enumerate(sheets):
        struct.pack_into("<I", out, sum(map(len, head[:at + index])) + 4, offset)
        offset += sum(map(len, sub))
    for _, _, sub in sheets:
        out += b"".join(sub)
    path = os.path.join(here, out_name)
    open(path, "wb").write(compound_file(bytes(out)))
    print("written", path)


make("lo-charts.xls", 1, "chartsheet-generated.xls", False)
make("lo-drawings.xls", 4, "chartsheet-picture.xls", True)
