// Stream readers and writers over the in-process host's memory streams; the
// byte layout is checked by Python's struct module.
#include "framework/DXStream.h"

#include "host/InProcessHost.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

namespace {

using dx::EDXStreamException;
using dx::MakeDX;
using dx::TDXReadStream;
using dx::TDXWriteStream;

// Sends values through the framework's stream writer into a host memory stream and reads them
// back, checking byte counts, layout and failures on the way. Stream opens one host stream in the
// given mode and releases it when its scope ends, so a reader or writer declared after it is
// destroyed first. Unpack decodes the same bytes with Python, which keeps the layout check
// independent of the framework's own reader.
struct Stream {
    host::Host& h;
    IMoaStream* s;
    Stream(host::Host& host, std::vector<uint8_t> bytes, int32_t mode) : h(host), s(host.NewStream(std::move(bytes))) {
        s->vtbl->Open(s, mode, 0);
    }
    ~Stream() { s->vtbl->Release(s); }
};

// The ofstream is a temporary that closes at the end of its statement, so the file is complete
// before Python opens it. If the process cannot be started the result is empty and the caller's
// comparison fails.
std::string Unpack(const std::vector<uint8_t>& bytes, const char* format) {
    const std::string path = testing::TempDir() + "/dxstream.bin";
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    const std::string cmd = std::string("/usr/bin/python3 -c \"import struct;print(struct.unpack('") + format +
                            "',open('" + path + "','rb').read()))\"";
    std::string out;
    if (FILE* p = popen(cmd.c_str(), "r")) {
        char buf[512];
        while (fgets(buf, sizeof buf, p)) out += buf;
        pclose(p);
    }
    return out;
}

TEST(DXStream, CountingWriterTouchesNoStream) {
    auto w = MakeDX<TDXWriteStream>(nullptr);
    w->WriteInteger(1);
    w->WriteDouble(2.0);
    EXPECT_TRUE(w->WriteString("abc"));
    // 4 bytes of integer, 8 of double, then a 2-byte length and 3 characters: 4 + 8 + 5 = 17.
    EXPECT_EQ(w->Size(), 17);
    EXPECT_TRUE(w->CountOnly());
}

TEST(DXStream, LayoutReadBackAndStrings) {
    host::Host h;
    std::vector<uint8_t> bytes;
    {
        Stream out(h, {}, HOST_STREAM_WRITE);
        auto w = MakeDX<TDXWriteStream>(out.s);
        w->WriteInteger(5);
        w->WriteDouble(2.5);
        EXPECT_TRUE(w->WriteString("abc"));
        w->WriteWord(7);
        w->WriteByte(1);
        EXPECT_EQ(w->Size(), 20);
        EXPECT_TRUE(w->WriteString(""));
        EXPECT_TRUE(w->WriteString(std::string(40000, 'q')));
        // Copied here because the stream is released at the end of this block.
        bytes = h.StreamBytes(out.s);
    }
    ASSERT_EQ(bytes.size(), 20u + 2 + 2 + 40000);
    EXPECT_EQ(bytes[20], 0);
    EXPECT_EQ(bytes[21], 0);
    // The "<" asks for little-endian fields without padding: 4 + 8 + 2 + 3 + 2 + 1 = 20 bytes.
    EXPECT_EQ(Unpack({bytes.begin(), bytes.begin() + 20}, "<idH3sHB"), "(5, 2.5, 3, b'abc', 7, 1)\n");

    Stream in(h, bytes, HOST_STREAM_READ);
    auto r = MakeDX<TDXReadStream>(in.s);
    EXPECT_EQ(r->ReadInteger(), 5);
    EXPECT_EQ(r->ReadDouble(), 2.5);
    EXPECT_EQ(r->ReadString(), "abc");
    EXPECT_EQ(r->ReadWord(), 7);
    EXPECT_EQ(r->ReadByte(), 1);
    EXPECT_EQ(r->ReadString(), "");
    // 40000 is above 32767, so this also shows that the 16-bit length is read as unsigned.
    EXPECT_EQ(r->ReadString(), std::string(40000, 'q'));
    try {
        r->ReadByte();
        FAIL() << "read past the end";
    } catch (const EDXStreamException& e) {
        EXPECT_STREQ(e.what(), "Could not read from stream");
    }
}

TEST(DXStream, FailedWritesAndOverlongStrings) {
    host::Host h;
    {
        // A stream opened for reading refuses every write.
        Stream s(h, {}, HOST_STREAM_READ);
        auto w = MakeDX<TDXWriteStream>(s.s);
        try {
            w->WriteInteger(1);
            FAIL() << "write to a read stream";
        } catch (const EDXStreamException& e) {
            EXPECT_STREQ(e.what(), "Could not write to stream");
        }
        EXPECT_EQ(w->Size(), 0);
    }
    {
        Stream s(h, {}, HOST_STREAM_WRITE);
        auto w = MakeDX<TDXWriteStream>(s.s);
        // 65536 does not fit the 16-bit length. The refusal comes before the length is written, so
        // the size and the stream both stay empty; 65535 is the longest that passes, taking 65537
        // bytes.
        EXPECT_THROW(w->WriteString(std::string(65536, 'x')), EDXStreamException);
        EXPECT_EQ(w->Size(), 0);
        EXPECT_TRUE(h.StreamBytes(s.s).empty());
        EXPECT_TRUE(w->WriteString(std::string(65535, 'x')));
        EXPECT_EQ(w->Size(), 65537);
    }
    // A string whose characters cannot be written gives false, counting the length only.
    struct Torn {
        static HostResult HOST_CALL Write(IMoaStream* self, const void* b, int32_t n, int32_t* c) {
            // Lets only 2-byte writes through, which is the length prefix; the three characters of
            // "abc" then fail.
            return n == 2 ? Base(self)->Write(self, b, n, c) : HOST_E_FAILED;
        }
        // A function-local static holds the original table because a local class cannot have
        // static data members.
        static const IMoaStreamVtbl*& Base(IMoaStream*) {
            static const IMoaStreamVtbl* base = nullptr;
            return base;
        }
    };
    Stream s(h, {}, HOST_STREAM_WRITE);
    Torn::Base(s.s) = s.s->vtbl;
    IMoaStreamVtbl torn = *s.s->vtbl;
    torn.Write = &Torn::Write;
    const IMoaStreamVtbl* saved = s.s->vtbl;
    s.s->vtbl = &torn;
    {
        auto w = MakeDX<TDXWriteStream>(s.s);
        EXPECT_FALSE(w->WriteString("abc"));
        EXPECT_EQ(w->Size(), 2);
    }
    // The original table must be back before the scope ends: torn is destroyed before s, whose
    // destructor calls Release through the table.
    s.s->vtbl = saved;
    EXPECT_EQ(h.StreamBytes(s.s).size(), 2u);
}

} // namespace
