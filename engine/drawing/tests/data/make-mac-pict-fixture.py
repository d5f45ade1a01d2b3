#!/usr/bin/python3
# Makes picture-mac-pict.xls from lo-drawings.xls by the public drawing and
# BIFF8 formats: its PNG picture becomes a PICT picture as a Mac writes one,
# its BSE saying WMF for Windows and PICT for the Mac, its BLIP (instance
# 0x542) holding the metafile header, the compressed PICT data of the size the
# header gives and after it more bytes (the Windows rendering, compressed WMF
# data with a metafile header of its own), with the lengths of the BLIP, its
# BSE (record and size field), the BStore and the DGGCONTAINER, the
# MSODRAWINGGROUP record and the sheets' stream positions moved to fit.
# Run by hand; the result is committed.
import struct, zlib
from drawing_group import rewrite_drawing_group


def metafile_header(raw, stored, bounds):
    # cbSize, rcBounds, ptSize (EMU), cbSave, compression 0 (deflate), filter 0xFE.
    return (struct.pack("<I", len(raw)) + struct.pack("<iiii", *bounds) +
            struct.pack("<ii", bounds[2] * 12700, bounds[3] * 12700) + struct.pack("<I", len(stored)) + b"\x00\xFE")


# A PICT version 2 picture: size, frame, version, header, a filled rectangle, end.
pict = (struct.pack(">Hhhhh", 0, 0, 0, 40, 60) + bytes.fromhex("001102ff0c00fffe0000004800000048000000000000002800000000003c0000") +
        bytes.fromhex("001e0001000a000000000028003c0034000000000028003c00ff"))
pict_stored = zlib.compress(pict)
# The Windows rendering: a small WMF metafile, compressed, with its header.
wmf = bytes.fromhex("010009000003220000000100050000000000") + b"\x05\x00\x00\x00\x0b\x02\x00\x00\x00\x00" + \
    b"\x03\x00\x00\x00\x00\x00" + bytes(range(256)) * 4
wmf_stored = zlib.compress(wmf)
trailing = metafile_header(wmf, wmf_stored, (0, 0, 60, 40)) + wmf_stored


def with_pict(group):
    """The DGGCONTAINER with its first PNG BLIP replaced by the PICT BLIP."""
    out = bytearray(group)
    vi, kind, length = struct.unpack_from("<HHI", out, 0)
    assert kind == 0xF000
    at = 8
    while at < 8 + length:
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
            if bkind != 0xF01E:  # PNG
                pos += 8 + bse_len
                continue
            uid = bytes(out[blip + 8:blip + 24])
            body = uid + metafile_header(pict, pict_stored, (0, 0, 60, 40)) + pict_stored + trailing
            new_blip = struct.pack("<HHI", 0x542 << 4, 0xF01C, len(body)) + body
            bse = bytearray(out[pos + 8:pos + 8 + 36])
            bse[0], bse[1] = 3, 4  # WMF for Windows, PICT for the Mac
            struct.pack_into("<I", bse, 20, len(new_blip))
            new_bse = struct.pack("<HHI", (4 << 4) | 2, 0xF007, 36 + len(new_blip)) + bytes(bse) + new_blip
            old = out[pos:pos + 8 + bse_len]
            delta = len(new_bse) - len(old)
            out[pos:pos + 8 + bse_len] = new_bse
            struct.pack_into("<I", out, store + 4, n + delta)
            struct.pack_into("<I", out, 4, length + delta)
            return bytes(out)
        at += 8 + n
    raise SystemExit("no PNG picture")


rewrite_drawing_group("lo-drawings.xls", "picture-mac-pict.xls", with_pict)
