# A compound file of one stream, written by the public compound file format
# for the fixture generators beside it.
import struct


def compound_file(stream):
    """A version 3 compound file holding one stream "Workbook" of 4096 bytes or more."""
    assert len(stream) >= 4096
    sector = 512
    data = stream + b"\0" * (-len(stream) % sector)
    n_stream = len(data) // sector
    n_fat = 1
    while (1 + n_stream + n_fat) > n_fat * 128:
        n_fat += 1
    fat = [0xFFFFFFFE]  # sector 0: the directory
    fat += [2 + i if i + 1 < n_stream else 0xFFFFFFFE for i in range(n_stream)]  # sectors 1..n_stream
    fat += [0xFFFFFFFD] * n_fat
    fat += [0xFFFFFFFF] * (n_fat * 128 - len(fat))

    def entry(name, kind, child, start, size):
        raw = name.encode("utf-16-le") + b"\0\0"
        return (raw.ljust(64, b"\0") + struct.pack("<HBB", len(raw), kind, 1)
                + struct.pack("<III", 0xFFFFFFFF, 0xFFFFFFFF, child) + b"\0" * 16 + struct.pack("<I", 0)
                + b"\0" * 16 + struct.pack("<III", start, size, 0))
    directory = entry("Root Entry", 5, 1, 0xFFFFFFFE, 0) + entry("Workbook", 2, 0xFFFFFFFF, 1, len(stream))
    directory += b"\0" * (sector - len(directory))
    difat = [1 + n_stream + i for i in range(n_fat)] + [0xFFFFFFFF] * (109 - n_fat)
    header = (bytes.fromhex("D0CF11E0A1B11AE1") + b"\0" * 16
              + struct.pack("<HHHHH", 0x3E, 3, 0xFFFE, 9, 6) + b"\0" * 6
              + struct.pack("<IIIIIIIII", 0, n_fat, 0, 0, 4096, 0xFFFFFFFE, 0, 0xFFFFFFFE, 0)
              + struct.pack("<109I", *difat))
    return header + directory + data + struct.pack("<%dI" % len(fat), *fat)
