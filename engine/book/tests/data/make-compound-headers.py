#!/usr/bin/python3
# Writes a small xlwt workbook into a compound file laid out by hand from the
# public compound file format, with the header fields other writers are known
# to leave: the record stream lives in the mini stream, and
#   mini-end     the root entry's size is the end of that stream, not a whole
#                number of 64-byte mini sectors
#   fat-count    the header's FAT sector count is larger than its list
#   minifat-count  the header's mini FAT sector count is larger than its chain
#   byte-order   the byte-order mark is damaged
#   plain        none of these
# Usage: make-compound-headers.py VARIANT OUT
import struct
import sys

import xlwt

EOC, FREE, FATSECT, NOSTREAM = 0xFFFFFFFE, 0xFFFFFFFF, 0xFFFFFFFD, 0xFFFFFFFF
SS, MSS = 512, 64

variant, out = sys.argv[1], sys.argv[2]

wb = xlwt.Workbook(encoding='utf-8')
s = wb.add_sheet('Headers')
s.write(0, 0, 'mini stream')
s.write(1, 0, 2.5)
s.write(2, 1, u'caf\u00e9')
stream = wb.get_biff_data()
assert len(stream) < 4096 and len(stream) % MSS != 0


def entry(name, typ, left, right, child, start, size):
    raw = name.encode('utf-16-le')
    e = raw.ljust(64, b'\0')
    e += struct.pack('<HBB', len(raw) + 2 if name else 0, typ, 1)
    e += struct.pack('<III', left, right, child)
    e += b'\0' * 16 + struct.pack('<I', 0) + b'\0' * 16
    e += struct.pack('<IQ', start, size)
    assert len(e) == 128
    return e


# Sectors: 0 FAT, 1 directory, 2 mini FAT, 3.. the mini stream.
mini_sectors = (len(stream) + MSS - 1) // MSS
ministream = stream.ljust(mini_sectors * MSS, b'\0')
stream_sectors = (len(ministream) + SS - 1) // SS
root_size = len(stream) if variant == 'mini-end' else len(ministream)
directory = entry('Root Entry', 5, NOSTREAM, NOSTREAM, 1, 3, root_size)
directory += entry('Workbook', 2, NOSTREAM, NOSTREAM, NOSTREAM, 0, len(stream))
directory += entry('', 0, NOSTREAM, NOSTREAM, NOSTREAM, 0, 0) * 2

fat = [FATSECT, EOC, EOC] + [4 + i for i in range(stream_sectors - 1)] + [EOC]
fat += [FREE] * (SS // 4 - len(fat))
minifat = [i + 1 for i in range(mini_sectors - 1)] + [EOC]
minifat += [FREE] * (SS // 4 - len(minifat))

fat_count = 80 if variant == 'fat-count' else 1
minifat_count = 1000 if variant == 'minifat-count' else 1
byte_order = 0xFFFF if variant == 'byte-order' else 0xFFFE
header = bytes.fromhex('D0CF11E0A1B11AE1') + b'\0' * 16
header += struct.pack('<HHHHH', 0x3E, 3, byte_order, 9, 6) + b'\0' * 6
header += struct.pack('<IIIIIIIII', 0, fat_count, 1, 0, 4096, 2, minifat_count, EOC, 0)
header += struct.pack('<109I', 0, *([FREE] * 108))
assert len(header) == 512

image = header
image += struct.pack('<128I', *fat) + directory
image += struct.pack('<128I', *minifat) + ministream.ljust(stream_sectors * SS, b'\0')
open(out, 'wb').write(image)
