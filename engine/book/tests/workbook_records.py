# The records of a workbook's "Workbook" stream, for the checks that look at
# what a saved file holds record by record (read with olefile).
import struct
import olefile


def records(path):
    """(identifier, data) of each record, up to the zeros that may pad the stream."""
    data = olefile.OleFileIO(path).openstream("Workbook").read()
    p = 0
    while p + 4 <= len(data):
        rid, n = struct.unpack_from("<HH", data, p)
        if rid == 0 and n == 0:
            break
        yield rid, data[p + 4:p + 4 + n]
        p += 4 + n
