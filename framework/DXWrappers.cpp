// Wrappers of the host player, movie and registry dictionary.
#include "framework/DXWrappers.h"

#include "framework/DXClass.h"
#include "framework/DXHost.h"
#include "framework/DXText.h"

#include <vector>

namespace dx {

namespace {

// Reads a host value into a new framework value and drops the host value.
DXRef<IDXValue> TakeHostValue(IMoaMmValue* mm, HostValue& hv) {
    auto v = MakeDX<TDXValue>();
    v->FromHost(mm, &hv);
    host::DropValue(mm, &hv);
    return v;
}

} // namespace

TDXPlayer::~TDXPlayer() { host::ReleaseInterface(fPlayer); }

DXRef<IDXValue> TDXPlayer::Property(int32_t symbol) {
    IMoaMmValue* mm = fOwner.GetValueInterface();
    HostValue hv{};
    DXRef<IDXValue> r;
    if (fPlayer->vtbl->GetPlayerProp(fPlayer, symbol, &hv) == HOST_OK) r = TakeHostValue(mm, hv);
    host::ReleaseInterface(mm);
    return r;
}

void TDXPlayer::SetProperty(int32_t symbol, IDXValue* value) {
    IMoaMmValue* mm = fOwner.GetValueInterface();
    HostValue hv{};
    if (value) value->ValueObject().ToHost(mm, &hv);
    fPlayer->vtbl->SetPlayerProp(fPlayer, symbol, &hv);
    host::DropValue(mm, &hv);
    host::ReleaseInterface(mm);
}

TDXMovie::~TDXMovie() { host::ReleaseInterface(fMovie); }

int32_t TDXMovie::Frame() {
    IMoaMmValue* mm = fOwner.GetValueInterface();
    HostValue hv{};
    int32_t frame = 0;
    if (fMovie->vtbl->GetProp(fMovie, CommonSymbols().Frame, &hv) == HOST_OK) frame = TakeHostValue(mm, hv)->AsInteger();
    host::ReleaseInterface(mm);
    return frame;
}

void TDXMovie::SetFrame(int32_t frame) {
    IMoaMmValue* mm = fOwner.GetValueInterface();
    HostValue hv{};
    host::MakeInteger(mm, frame, &hv);
    fMovie->vtbl->SetProp(fMovie, CommonSymbols().Frame, &hv);
    host::DropValue(mm, &hv);
    host::ReleaseInterface(mm);
}

TDXDictionary::~TDXDictionary() { host::ReleaseInterface(fDict); }

bool TDXDictionary::HasKey(const char* key) {
    int32_t size = 0;
    return fDict->vtbl->EntrySize(fDict, 0, &size, key) == HOST_OK;
}

std::string TDXDictionary::TextOfKey(const char* key) {
    int32_t size = 0;
    if (fDict->vtbl->EntrySize(fDict, 0, &size, key) != HOST_OK || size <= 0) return {};
    std::vector<char> buf(size_t(size), '\0');
    if (fDict->vtbl->Read(fDict, HOST_DICT_TEXT, buf.data(), size, key) != HOST_OK) return {};
    // The size counts the NUL; a text without one still ends with the buffer.
    return TextOfBuffer(buf.data(), size_t(size - 1));
}

HostResult TDXDictionary::StoreText(const char* key, const char* text) {
    return fDict->vtbl->Store(fDict, HOST_DICT_TEXT, text, 0, key);
}

int32_t TDXDictionary::IntegerOfKey(const char* key) {
    int32_t value = 0;
    fDict->vtbl->Read(fDict, HOST_DICT_INTEGER, &value, 4, key);
    return value;
}

HostResult TDXDictionary::StoreInteger(const char* key, int32_t value) {
    return fDict->vtbl->Store(fDict, HOST_DICT_INTEGER, &value, 4, key);
}

} // namespace dx
