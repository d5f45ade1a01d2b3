// Host slot calls that need more than one step (strings, colours, 8 bytes).
#include "framework/DXHost.h"

#include <vector>

namespace dx::host {

// The length is asked first so that the buffer can be sized for the copy. A null interface, a
// failed call or a length of zero or less gives an empty string. For example, with 5 announced the
// buffer is 6 bytes; if the host then writes only "abc", the text goes from 5 characters to 3.
std::string StringOf(IMoaMmValue* mm, const HostValue* v) {
    int32_t len = 0;
    if (!mm || mm->vtbl->GetStringLength(mm, v, &len) != HOST_OK || len <= 0) return {};
    // The host copies length + 1 bytes including the NUL.
    std::string s(size_t(len) + 1, '\0');
    if (mm->vtbl->GetString(mm, v, s.data(), len + 1) != HOST_OK) return {};
    s.resize(size_t(len));
    // A shorter text than announced ends at its NUL.
    s.resize(std::char_traits<char>::length(s.c_str()));
    return s;
}

// Leaves out as it was when the interface is not offered or the call fails, so the caller must
// preset it. The host writes to tmp first, which keeps a half-finished answer from reaching out.
void EightBytesOf(IMoaMmValue* mm, const HostValue* v, uint8_t out[8]) {
    IHostEightBytes* eb = Query<IHostEightBytes>(mm, IID_IHostEightBytes);
    if (!eb) return;
    uint8_t tmp[8] = {};
    if (eb->vtbl->GetBytes(eb, v, tmp) == HOST_OK) std::memcpy(out, tmp, 8);
    ReleaseInterface(eb);
}

uint32_t ColorOf(IMoaMmValue* mm, const HostValue* v) {
    IHostColorValue* cv = Query<IHostColorValue>(mm, IID_IHostColorValue);
    if (!cv) return 0;
    uint32_t c = 0;
    if (cv->vtbl->GetColor(cv, v, &c) != HOST_OK) c = 0;
    // Words below 256 are palette indexes and are looked up: 255 becomes the colour of entry 255,
    // while 256 is already taken as a colour. A failed lookup gives 0.
    if (c < 256) {
        uint32_t rgb = 0;
        if (cv->vtbl->PaletteColor(cv, uint8_t(c), &rgb) != HOST_OK) rgb = 0;
        c = rgb;
    }
    ReleaseInterface(cv);
    // Only the low 24 bits are colour; a word such as 0xFF102030 comes back as 0x102030.
    return c & 0xFFFFFFu;
}

void MakeColor(IMoaMmValue* mm, uint32_t colorWord, HostValue* out) {
    IHostColorValue* cv = Query<IHostColorValue>(mm, IID_IHostColorValue);
    if (!cv) return;
    cv->vtbl->ColorValue(cv, colorWord, out);
    ReleaseInterface(cv);
}

void Make8Bytes(IMoaMmValue* mm, const uint8_t bytes[8], HostValue* out) {
    IHostEightBytes* eb = Query<IHostEightBytes>(mm, IID_IHostEightBytes);
    if (!eb) return;
    eb->vtbl->BytesValue(eb, bytes, out);
    ReleaseInterface(eb);
}

} // namespace dx::host
