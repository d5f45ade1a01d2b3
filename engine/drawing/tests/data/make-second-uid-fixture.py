#!/usr/bin/python3
# Makes picture-second-uid.xls from lo-drawings.xls by the public drawing and
# BIFF8 formats: its PNG picture's BLIP record takes the instance that says a
# second 16-byte UID follows the first (0x6E1 instead of 0x6E0), with that UID
# inserted, and the lengths of the BLIP, its BSE (record and size field), the
# BStore and the DGGCONTAINER, the MSODRAWINGGROUP record and the sheets'
# stream positions moved by 16. LibreOffice shows the picture as before.
# Run by hand; the result is committed.
import struct
from drawing_group import rewrite_drawing_group


SECOND_UID = bytes(range(0xA0, 0xB0))


def with_second_uid(group):
    """The DGGCONTAINER with every one-UID bitmap BLIP given a second UID."""
    out = bytearray(group)
    grown = 0
    vi, kind, length = struct.unpack_from("<HHI", out, 0)
    assert kind == 0xF000
    at = 8
    while at < 8 + length + grown:
        vi, kind, n = struct.unpack_from("<HHI", out, at)
        if kind != 0xF001:
            at += 8 + n
            continue
        store, pos = at, at + 8
        while pos < store + 8 + n:
            _, k, bse_len = struct.unpack_from("<HHI", out, pos)
            assert k == 0xF007
            blip = pos + 8 + 36
            bvi, bkind, blen = struct.unpack_from("<HHI", out, blip)
            instance = bvi >> 4
            if instance in (0x6E0, 0x46A, 0x7A8):
                struct.pack_into("<HHI", out, blip, (bvi & 0xF) | (instance + 1) << 4, bkind, blen + 16)
                out[blip + 24:blip + 24] = SECOND_UID
                struct.pack_into("<I", out, pos + 4, bse_len + 16)
                size_field = struct.unpack_from("<I", out, pos + 8 + 20)[0]
                struct.pack_into("<I", out, pos + 8 + 20, size_field + 16)
                struct.pack_into("<I", out, store + 4, struct.unpack_from("<I", out, store + 4)[0] + 16)
                struct.pack_into("<I", out, 4, struct.unpack_from("<I", out, 4)[0] + 16)
                n += 16
                grown += 16
                bse_len += 16
            pos += 8 + bse_len
        at += 8 + n
    return bytes(out), grown


def with_one_second_uid(group):
    group, grown = with_second_uid(group)
    assert grown == 16
    return group


rewrite_drawing_group("lo-drawings.xls", "picture-second-uid.xls", with_one_second_uid)
