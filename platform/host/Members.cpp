// Cast members of the Xtras' asset types: made from the registry's symbol
// strings, driven through the asset interface with host values.
#include "host/InProcessHost.h"

#include <cstring>
#include <vector>

namespace host {

// Everything one asset instance needs, held through a shared_ptr: Host::NewAssetMember fills it,
// and the instance ends when the last holder lets go.
struct AssetMember::State {
  Host* host = nullptr;
  Xtra* xtra = nullptr;
  RawObject raw;
  IMoaUnknown* callback = nullptr;
  std::string type;

  IXtraAsset* Asset() const { return static_cast<IXtraAsset*>(raw.iface); }
  // The order matters: the callback is detached while the asset can still take the call, then the
  // instance is destroyed, and the callback's reference is given back last.
  ~State() {
    IXtraAsset* a = Asset();
    a->vtbl->SetCallback(a, nullptr);
    xtra->DestroyRaw(raw);
    callback->vtbl->Release(callback);
  }
};

// Searches the Xtras in load-list order and takes the first asset registration whose symbol
// matches, ignoring ASCII letter case. Type() then reports the registry's spelling, not the
// caller's.
AssetMember Host::NewAssetMember(std::string_view type) {
  for (Xtra* x : Xtras()) {
    for (const RegistryEntry& e : x->Registrations()) {
      if (std::memcmp(&e.interfaceId, &IID_Asset, sizeof(HostGuid)) != 0) continue;
      const DictEntry* symbol = e.Find("symbolString");
      if (!symbol || !SameName(symbol->Text(), type)) continue;
      auto s = std::make_shared<AssetMember::State>();
      s->host = this;
      s->xtra = x;
      s->type = symbol->Text();
      s->raw = x->CreateRaw(e.classId, IID_Asset);
      s->callback = NewCallback();
      IXtraAsset* a = s->Asset();
      a->vtbl->SetCallback(a, s->callback);
      AssetMember m;
      m.state_ = std::move(s);
      return m;
    }
  }
  throw HostError("no loaded Xtra has the cast member type #" + std::string(type));
}

const std::string& AssetMember::Type() const {
  if (!state_) throw HostError("not a cast member");
  return state_->type;
}

IXtraAsset* AssetMember::Asset() const {
  if (!state_) throw HostError("not a cast member");
  return state_->Asset();
}

Value AssetMember::Get(std::string_view prop, HostResult* rc) const {
  IXtraAsset* a = Asset();
  // Zeroed first, so Adopt gets a defined value even if GetProp fails without writing one.
  HostValue out{};
  const HostResult r = a->vtbl->GetProp(a, state_->host->SymbolNumber(prop), &out);
  if (rc) *rc = r;
  return state_->host->Adopt(out);
}

HostResult AssetMember::Set(std::string_view prop, const Value& v) const {
  IXtraAsset* a = Asset();
  HostValue raw = state_->host->Materialize(v);
  const HostResult r = a->vtbl->SetProp(a, state_->host->SymbolNumber(prop), &raw);
  // The host value lives only for the call; it is dropped whether or not SetProp succeeded.
  state_->host->Drop(raw);
  return r;
}

Value AssetMember::Call(std::string_view method, std::span<const Value> args, HostResult* rc) const {
  IXtraAsset* a = Asset();
  Host& h = *state_->host;
  // Element 0 stands for the member itself, which the asset does not read.
  std::vector<HostValue> raw(args.size() + 1, HostValue{});
  // Arguments shift up by one: two arguments fill slots 1 and 2, and the asset is told 3.
  for (size_t i = 0; i < args.size(); ++i) raw[i + 1] = h.Materialize(args[i]);
  HostValue out{};
  const HostResult r =
      a->vtbl->CallMethod(a, h.SymbolNumber(method), static_cast<int32_t>(raw.size()), raw.data(), &out);
  for (HostValue& v : raw) h.Drop(v);
  if (rc) *rc = r;
  return h.Adopt(out);
}

}  // namespace host
