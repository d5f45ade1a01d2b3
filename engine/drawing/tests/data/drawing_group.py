# The record-level steps the picture fixtures share: walking the BIFF8 records
# of a workbook stream, and writing a copy of a workbook whose drawing group
# (MSODRAWINGGROUP and its CONTINUE records) a transform has rewritten, with the
# records split again and the sheets' stream positions moved to fit.
import os, struct
import olefile
from compound_file import compound_file

here = os.path.dirname(os.path.abspath(__file__))


def records(data):
    p = 0
    while p + 4 <= len(data):
        rid, n = struct.unpack_from("<HH", data, p)
        yield p, rid, data[p + 4:p + 4 + n]
        p += 4 + n


def rewrite_drawing_group(source, target, transform):
    data = olefile.OleFileIO(os.path.join(here, source)).openstream("Workbook").read()
    recs = list(records(data))
    first = next(i for i, r in enumerate(recs) if r[1] == 0xEB)
    last = first
    while recs[last + 1][1] == 0x3C:
        last += 1
    group = transform(b"".join(r[2] for r in recs[first:last + 1]))
    parts = [group[i:i + 8224] for i in range(0, len(group), 8224)]
    block = b"".join(struct.pack("<HH", 0xEB if i == 0 else 0x3C, len(p)) + p for i, p in enumerate(parts))
    start = recs[first][0]
    end = recs[last][0] + 4 + len(recs[last][2])
    delta = len(block) - (end - start)
    out = bytearray(data[:start] + block + data[end:])
    for p, rid, body in records(bytes(out)):
        if rid == 0x85:
            pos = struct.unpack_from("<I", out, p + 4)[0]
            if pos > start:
                struct.pack_into("<I", out, p + 4, pos + delta)
    stream = bytes(out)
    stream += b"\0" * (max(4096, len(stream)) - len(stream))
    path = os.path.join(here, target)
    open(path, "wb").write(compound_file(stream))
    print("written", path)
