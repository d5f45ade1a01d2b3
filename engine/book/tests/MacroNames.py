# Prints, for every worksheet of a workbook, the macro each drawing object
# calls: the sheet number, the object type (ftCmo), the text of the defined
# name its macro formula names, and the first sheet of the external sheet
# entry it goes through (65534: the workbook itself), from the records alone.
import struct, sys

from workbook_records import records


def name_text(b):
    count, at = b[3], 14
    if b[0x0E] & 1:
        return b[at + 1:at + 1 + 2 * count].decode("utf-16-le")
    return b[at + 1:at + 1 + count].decode("latin-1")


def main(path):
    names, entries, sheet, macros = [], [], -1, []
    for rid, b in records(path):
        if rid == 0x18:
            names.append(name_text(b))
        elif rid == 0x17:
            entries = [struct.unpack_from("<HHH", b, 2 + 6 * i) for i in range(struct.unpack_from("<H", b)[0])]
        elif rid == 0x809 and b[2:4] == b"\x10\x00":
            sheet += 1
        elif rid == 0x5D:
            at, kind = 0, None
            while at + 4 <= len(b):
                ft, cb = struct.unpack_from("<HH", b, at)
                if ft == 0x15:
                    kind = struct.unpack_from("<H", b, at + 4)[0]
                if ft == 0x04 and cb >= 11:
                    entry, index = struct.unpack_from("<HH", b, at + 4 + 7)
                    macros.append((sheet, kind, entry, index))
                if ft == 0 or ft == 0x13:
                    break
                at += 4 + cb
    for sheet, kind, entry, index in macros:
        name = names[index - 1] if 0 < index <= len(names) else "?"
        first = entries[entry][1] if entry < len(entries) else "?"
        print(sheet, kind, name, first)


main(sys.argv[1])
