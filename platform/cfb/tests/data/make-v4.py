#!/usr/bin/python3
# Builds v4-4096-sectors.cfb, a version 4 compound file (4096-byte sectors) laid
# out by hand: a 5000-byte stream in normal sectors, two small streams in the mini
# stream, one of them inside a storage. The test checks it with olefile first.
import struct

SS = 4096
EOC, FREE, FATSECT, NOSTREAM = 0xFFFFFFFE, 0xFFFFFFFF, 0xFFFFFFFD, 0xFFFFFFFF

def pattern(n, seed):
    return bytes((i * 7 + seed) & 0xFF for i in range(n))

workbook, small, inner = pattern(5000, 1), pattern(100, 2), pattern(10, 3)

def entry(name, typ, colour, left, right, child, start, size):
    raw = name.encode('utf-16-le')
    e = raw.ljust(64, b'\0')
    e += struct.pack('<HBB', len(raw) + 2, typ, colour)
    e += struct.pack('<III', left, right, child)
    e += b'\0' * 16 + struct.pack('<I', 0) + b'\0' * 16
    e += struct.pack('<IQ', start, size)
    assert len(e) == 128
    return e

# Sectors: 0 FAT, 1 directory, 2 mini FAT, 3 mini stream, 4-5 "Workbook".
dir_ = entry('Root Entry', 5, 1, NOSTREAM, NOSTREAM, 2, 3, 192)
dir_ += entry('Workbook', 2, 1, NOSTREAM, NOSTREAM, NOSTREAM, 4, len(workbook))
dir_ += entry('small', 2, 1, 3, 1, NOSTREAM, 0, len(small))
dir_ += entry('Sub', 1, 1, NOSTREAM, NOSTREAM, 4, 0, 0)
dir_ += entry('inner', 2, 1, NOSTREAM, NOSTREAM, NOSTREAM, 2, len(inner))
unused = b'\0' * 68 + struct.pack('<III', NOSTREAM, NOSTREAM, NOSTREAM) + b'\0' * 48
dir_ = dir_.ljust(SS, b'\0')
dir_ = b''.join(dir_[i:i + 128] if i < 5 * 128 else unused for i in range(0, SS, 128))

fat = [FATSECT, EOC, EOC, EOC, 5, EOC] + [FREE] * (SS // 4 - 6)
minifat = [1, EOC, EOC] + [FREE] * (SS // 4 - 3)
ministream = (small.ljust(128, b'\0') + inner).ljust(SS, b'\0')

header = bytes.fromhex('D0CF11E0A1B11AE1') + b'\0' * 16
header += struct.pack('<HHHHH', 0x3E, 4, 0xFFFE, 12, 6) + b'\0' * 6
header += struct.pack('<IIIIIIIII', 1, 1, 1, 0, 4096, 2, 1, EOC, 0)
header += struct.pack('<109I', 0, *([FREE] * 108))
assert len(header) == 512

image = header.ljust(SS, b'\0')
image += struct.pack('<%dI' % (SS // 4), *fat) + dir_
image += struct.pack('<%dI' % (SS // 4), *minifat) + ministream
image += workbook.ljust(2 * SS, b'\0')
open('v4-4096-sectors.cfb', 'wb').write(image)
