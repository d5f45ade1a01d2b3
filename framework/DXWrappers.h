// Framework wrappers of the host player, movie and registry dictionary, so
// that framework classes work with framework values and strings.
#pragma once

#include "framework/DXObject.h"
#include "framework/DXValue.h"

#include "host/HostInterfaces.h"

#include <string>
#include <string_view>

namespace dx {

class TDXClass;

class IDXPlayer : public IDXUnknown {
public:
    virtual DXRef<IDXValue> Property(int32_t symbol) = 0;
    virtual void SetProperty(int32_t symbol, IDXValue* value) = 0;
    // The host player, still owned by the wrapper.
    virtual IMoaDrPlayer* HostPlayer() const = 0;
};

class IDXMovie : public IDXUnknown {
public:
    virtual int32_t Frame() = 0;
    virtual void SetFrame(int32_t frame) = 0;
    virtual IMoaDrMovie* HostMovie() const = 0;
};

class IDXDictionary : public IDXUnknown {
public:
    virtual bool HasKey(const char* key) = 0;
    virtual std::string TextOfKey(const char* key) = 0;
    virtual HostResult StoreText(const char* key, const char* text) = 0;
    virtual int32_t IntegerOfKey(const char* key) = 0;
    virtual HostResult StoreInteger(const char* key, int32_t value) = 0;
    virtual IMoaDict* HostDictionary() const = 0;
};

class TDXPlayer final : public TDXObject, public IDXPlayer {
public:
    DX_IMPLEMENT_REFCOUNT
    // Takes over one reference to the host player.
    TDXPlayer(TDXClass& owner, IMoaDrPlayer* player) : fOwner(owner), fPlayer(player) {}
    ~TDXPlayer() override;
    DXRef<IDXValue> Property(int32_t symbol) override;
    void SetProperty(int32_t symbol, IDXValue* value) override;
    IMoaDrPlayer* HostPlayer() const override { return fPlayer; }

private:
    TDXClass& fOwner;
    IMoaDrPlayer* fPlayer;
};

class TDXMovie final : public TDXObject, public IDXMovie {
public:
    DX_IMPLEMENT_REFCOUNT
    TDXMovie(TDXClass& owner, IMoaDrMovie* movie) : fOwner(owner), fMovie(movie) {}
    ~TDXMovie() override;
    int32_t Frame() override;
    void SetFrame(int32_t frame) override;
    IMoaDrMovie* HostMovie() const override { return fMovie; }

private:
    TDXClass& fOwner;
    IMoaDrMovie* fMovie;
};

class TDXDictionary final : public TDXObject, public IDXDictionary {
public:
    DX_IMPLEMENT_REFCOUNT
    // Takes over one reference to the host dictionary.
    explicit TDXDictionary(IMoaDict* dict) : fDict(dict) {}
    ~TDXDictionary() override;
    bool HasKey(const char* key) override;
    std::string TextOfKey(const char* key) override;
    HostResult StoreText(const char* key, const char* text) override;
    int32_t IntegerOfKey(const char* key) override;
    HostResult StoreInteger(const char* key, int32_t value) override;
    IMoaDict* HostDictionary() const override { return fDict; }

private:
    IMoaDict* fDict;
};

} // namespace dx
