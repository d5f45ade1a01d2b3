# Prints, for every sheet substream of a workbook (worksheets and chart sheets,
# in file order), the pictures its drawings show: the picture number each
# picture frame names (property 260) and the MD5 digest of the image data
# of that picture in the drawing group, or "missing" when the drawing group
# has no picture there. From the records alone.
import hashlib, struct, sys
import olefile


def escher(b, at, end, fn):
    while at + 8 <= end:
        vi, kind, length = struct.unpack_from("<HHI", b, at)
        fn(vi, kind, b, at + 8, length)
        at += 8 if vi & 0xF == 0xF else 8 + length


def main(path):
    data = olefile.OleFileIO(path).openstream("Workbook").read()
    pictures, lines, depth, sheet, group = [], [], 0, None, b""
    p = 0
    while p + 4 <= len(data):
        rid, n = struct.unpack_from("<HH", data, p)
        body = data[p + 4:p + 4 + n]
        if rid == 0x809:
            if depth == 0 and body[2:4] in (b"\x10\x00", b"\x20\x00"):
                sheet = ("chart sheet" if body[2] == 0x20 else "sheet") + " %d" % len(lines)
                lines.append([sheet])
            depth += 1
        elif rid == 0xA:
            depth -= 1
        elif rid in (0xEB, 0x3C) and depth == 1 and not lines:
            group += body
        elif rid == 0xEC and lines:
            def frame(vi, kind, b, at, length):
                if kind == 0xF00B:
                    for k in range(vi >> 4):
                        pid, value = struct.unpack_from("<HI", b, at + 6 * k)
                        if pid & 0x3FFF == 260 and pid & 0x4000:
                            lines[-1].append(value)
            escher(body, 0, len(body), frame)
        p += 4 + n

    def store(vi, kind, b, at, length):
        if kind == 0xF007:
            if length <= 36:
                pictures.append(None)
            else:
                blip = at + 36 + b[at + 33] * 2
                blen = struct.unpack_from("<I", b, blip + 4)[0]
                pictures.append(hashlib.md5(b[blip + 8 + 17:blip + 8 + blen]).hexdigest())
    escher(group, 0, len(group), store)
    for line in lines:
        refs = ["%d %s" % (v, pictures[v - 1] if 0 < v <= len(pictures) and pictures[v - 1] else "missing")
                for v in line[1:]]
        print(line[0] + ": " + ", ".join(refs))


main(sys.argv[1])
