// Host stream readers and writers: little-endian values without padding,
// strings as a 16-bit length and their characters.
#include "framework/DXStream.h"

#include "framework/DXHost.h"

#include <cstring>

namespace dx {

namespace {
// Moves plain values and strings between memory and a host stream. The typed readers and writers
// go through DoRead and DoWrite, which check the host's result and throw EDXStreamException when
// asked to. Values are copied byte for byte from memory, so the stream has the machine's byte
// order. A writer made without a stream only adds up sizes, so the same writing code can measure
// its output first.
constexpr const char* kReadFailed = "Could not read from stream";
constexpr const char* kWriteFailed = "Could not write to stream";
} // namespace

TDXReadStream::TDXReadStream(IMoaStream* stream) : fStream(stream) { host::AddRefInterface(fStream); }

TDXReadStream::~TDXReadStream() { host::ReleaseInterface(fStream); }

bool TDXReadStream::DoRead(void* buffer, int32_t count, bool raise) {
    // A negative count or a null stream fails before the host is called. The number of bytes read
    // is not requested, so success rests on the host's result code alone.
    const bool ok = count >= 0 && fStream && fStream->vtbl->Read(fStream, buffer, count, nullptr) == HOST_OK;
    if (!ok && raise) throw EDXStreamException(kReadFailed);
    return ok;
}

uint8_t TDXReadStream::ReadByte() {
    uint8_t b = 0;
    DoRead(&b, 1, true);
    return b;
}

bool TDXReadStream::Read(void* buffer, int32_t count) { return DoRead(buffer, count, true); }

double TDXReadStream::ReadDouble() {
    double d = 0;
    DoRead(&d, 8, true);
    return d;
}

int32_t TDXReadStream::ReadInteger() {
    int32_t i = 0;
    DoRead(&i, 4, true);
    return i;
}

uint16_t TDXReadStream::ReadWord() {
    uint16_t w = 0;
    DoRead(&w, 2, true);
    return w;
}

std::string TDXReadStream::ReadString() {
    const uint16_t length = ReadWord();
    std::string s(length, '\0');
    // An empty string consumes just its two length bytes.
    if (length) DoRead(s.data(), length, true);
    return s;
}

TDXWriteStream::TDXWriteStream(IMoaStream* stream) : fStream(stream), fCountOnly(stream == nullptr) {
    host::AddRefInterface(fStream);
}

TDXWriteStream::~TDXWriteStream() { host::ReleaseInterface(fStream); }

bool TDXWriteStream::DoWrite(const void* buffer, int32_t count, bool raise) {
    bool ok = count >= 0;
    // A counting writer has no stream to call, so any count that is not negative succeeds and the
    // buffer is left untouched.
    if (ok && !fCountOnly) ok = fStream->vtbl->Write(fStream, buffer, count, nullptr) == HOST_OK;
    // Only successful writes count towards the total: "abc" adds 2 + 3 = 5.
    if (ok) fTotal += count;
    else if (raise) throw EDXStreamException(kWriteFailed);
    return ok;
}

void TDXWriteStream::WriteByte(uint8_t value) { DoWrite(&value, 1, true); }

bool TDXWriteStream::Write(const void* buffer, int32_t count) { return DoWrite(buffer, count, true); }

void TDXWriteStream::WriteDouble(double value) { DoWrite(&value, 8, true); }

void TDXWriteStream::WriteInteger(int32_t value) { DoWrite(&value, 4, true); }

void TDXWriteStream::WriteWord(uint16_t value) { DoWrite(&value, 2, true); }

bool TDXWriteStream::WriteString(const std::string& value) {
    // The length word cannot hold more: refused before any byte is written,
    // so that the stream is never left with a length that lies.
    if (value.size() > 0xFFFF) throw EDXStreamException(kWriteFailed);
    WriteWord(uint16_t(value.size()));
    if (value.empty()) return true;
    // A failure here is returned as false, while a failed length word throws, so callers have to
    // check the result as well.
    return DoWrite(value.data(), int32_t(value.size()), false);
}

} // namespace dx
