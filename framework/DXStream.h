// Typed readers and writers over the host's data stream of an asset; a
// writer without a stream only counts, which gives the host the data's size.
#pragma once

#include "framework/DXObject.h"

#include "host/HostInterfaces.h"

#include <cstdint>
#include <stdexcept>
#include <string>

namespace dx {

// Raised by both stream kinds with the system's message text.
class EDXStreamException : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class IDXReadStream : public IDXUnknown {
public:
    virtual uint8_t ReadByte() = 0;
    virtual bool Read(void* buffer, int32_t count) = 0;
    virtual double ReadDouble() = 0;
    virtual int32_t ReadInteger() = 0;
    virtual std::string ReadString() = 0;
    virtual uint16_t ReadWord() = 0;
};

class IDXWriteStream : public IDXUnknown {
public:
    virtual int32_t Size() = 0;
    virtual void WriteByte(uint8_t value) = 0;
    virtual bool Write(const void* buffer, int32_t count) = 0;
    virtual void WriteDouble(double value) = 0;
    virtual void WriteInteger(int32_t value) = 0;
    // False when the characters after the length could not be written.
    virtual bool WriteString(const std::string& value) = 0;
    virtual void WriteWord(uint16_t value) = 0;
};

class TDXReadStream final : public TDXObject, public IDXReadStream {
public:
    DX_IMPLEMENT_REFCOUNT
    // Adds its own reference to the stream.
    explicit TDXReadStream(IMoaStream* stream);
    ~TDXReadStream() override;
    uint8_t ReadByte() override;
    bool Read(void* buffer, int32_t count) override;
    double ReadDouble() override;
    int32_t ReadInteger() override;
    std::string ReadString() override;
    uint16_t ReadWord() override;

private:
    bool DoRead(void* buffer, int32_t count, bool raise);
    IMoaStream* fStream;
};

class TDXWriteStream final : public TDXObject, public IDXWriteStream {
public:
    DX_IMPLEMENT_REFCOUNT
    // A null stream makes a counting writer.
    explicit TDXWriteStream(IMoaStream* stream);
    ~TDXWriteStream() override;
    int32_t Size() override { return fTotal; }
    void WriteByte(uint8_t value) override;
    bool Write(const void* buffer, int32_t count) override;
    void WriteDouble(double value) override;
    void WriteInteger(int32_t value) override;
    bool WriteString(const std::string& value) override;
    void WriteWord(uint16_t value) override;
    bool CountOnly() const { return fCountOnly; }

private:
    bool DoWrite(const void* buffer, int32_t count, bool raise);
    IMoaStream* fStream;
    uint8_t fCountOnly;
    int32_t fTotal = 0;
};

} // namespace dx
