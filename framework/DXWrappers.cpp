// Wrappers of the host player, movie, casts, members, media and registry
// dictionary.
#include "framework/DXWrappers.h"

#include "framework/DXClass.h"
#include "framework/DXHost.h"
#include "framework/DXText.h"

#include <cstring>
#include <vector>

namespace dx {

namespace {

// Reads a host value into a new framework value and drops the host value.
DXRef<IDXValue> TakeHostValue(IMoaMmValue* mm, HostValue& hv) {
    // Takes over hv: the content is read before DropValue gives it up, so the caller must not drop
    // it again.
    auto v = MakeDX<TDXValue>();
    v->FromHost(mm, &hv);
    host::DropValue(mm, &hv);
    return v;
}

} // namespace

// Gives back the reference to the host's player that this wrapper holds.
TDXPlayer::~TDXPlayer() { host::ReleaseInterface(fPlayer); }

// A refused request gives a null reference, which callers must tell apart from a value of kind
// Void. The value interface is a counted reference and is released last because TakeHostValue
// needs it.
DXRef<IDXValue> TDXPlayer::Property(int32_t symbol) {
    IMoaMmValue* mm = fOwner.GetValueInterface();
    HostValue hv{};
    DXRef<IDXValue> r;
    if (fPlayer->vtbl->GetPlayerProp(fPlayer, symbol, &hv) == HOST_OK) r = TakeHostValue(mm, hv);
    host::ReleaseInterface(mm);
    return r;
}

// A null value, like a Void one, writes nothing, so the host receives the zeroed record. The
// host's answer is dropped, and the local record is released whether or not the property was
// accepted.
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
    // The integer field is read whatever the kind, so a result without a number gives 0, the same
    // as a failed request.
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

// Gives 0 when the host refuses; a null name is looked up as an empty one.
int32_t TDXMovie::NumberOfName(const char* name) {
    int32_t n = 0;
    if (fMovie->vtbl->NumberOfName(fMovie, name ? name : "", &n) != HOST_OK) return 0;
    return n;
}

std::string TDXMovie::NameOfNumber(int32_t number) {
    char buf[64] = {};
    if (fMovie->vtbl->NameOfNumber(fMovie, number, buf, int32_t(sizeof buf)) != HOST_OK) return {};
    // The host may fill all 64 bytes without a NUL.
    return TextOfBuffer(buf, sizeof buf);
}

namespace {

// Host values of a handler call in process memory: n items from element
// `first`, dropped and freed when it goes.
struct HostArgs {
    // Takes over the caller's counted reference; the destructor releases it.
    IMoaMmValue* mm;
    std::vector<HostValue> values;
    HostArgs(IMoaMmValue* m, IDXArgList* args, int32_t first) : mm(m) {
        const int32_t n = args ? args->Count() : 0;
        // Leading elements stay zeroed for the callee's own use: two arguments with first = 1 make
        // three elements, the arguments being in 1 and 2.
        values.assign(size_t(n + first), HostValue{});
        // The limit n + first is larger than needed, but ToHost stops at the list's count, so no
        // write goes past the end. Void arguments leave their zeroed element as it is.
        if (args && n) args->ArgListObject().ToHost(mm, values.data(), n + first, first);
    }
    ~HostArgs() {
        // Dropping needs the interface, so it must be released after the values.
        for (HostValue& v : values) host::DropValue(mm, &v);
        host::ReleaseInterface(mm);
    }
};

} // namespace

// Null means the call failed; a handler that ran gives a value object, whatever its kind.
DXRef<IDXValue> TDXMovie::CallMovieHandler(int32_t handler, IDXArgList* args) {
    HostArgs a(fOwner.GetValueInterface(), args, 0);
    HostValue hr{};
    if (fMovie->vtbl->CallHandler(fMovie, handler, int32_t(a.values.size()), a.values.data(), &hr) != HOST_OK) {
        // The host may have put something into the record before failing, so it is dropped on this
        // path too.
        host::DropValue(a.mm, &hr);
        return nullptr;
    }
    return TakeHostValue(a.mm, hr);
}

// Sends one element more than the list has, the zeroed element 0 in front, and counts it: two
// arguments give a count of 3. The result code is not looked at, so unlike CallMovieHandler this
// never returns null.
DXRef<IDXValue> TDXMovie::CallHandlerOn(int32_t a, int32_t b, IDXArgList* args) {
    HostArgs hostArgs(fOwner.GetValueInterface(), args, 1);
    HostValue hr{};
    int32_t unused = 0;
    fMovie->vtbl->CallHandlerOn(fMovie, a, b, int32_t(hostArgs.values.size()), hostArgs.values.data(), &hr, &unused);
    return TakeHostValue(hostArgs.mm, hr);
}

// The reference obtained from the host passes to the TDXCast, whose destructor releases it.
DXRef<IDXCast> TDXMovie::CastByNumber(int32_t number) {
    IMoaDrCast* cast = nullptr;
    if (fMovie->vtbl->GetCast(fMovie, number, &cast) != HOST_OK || !cast) {
        // Covers a host that set the pointer and still reported failure.
        host::ReleaseInterface(cast);
        return nullptr;
    }
    return MakeDX<TDXCast>(fOwner, cast);
}

DXRef<IDXCast> TDXMovie::CastByName(const char* name) {
    IMoaDrCast* cast = nullptr;
    // Only the pointer decides here; the result code is ignored.
    fMovie->vtbl->GetCastByName(fMovie, name ? name : "", &cast);
    if (!cast) return nullptr;
    return MakeDX<TDXCast>(fOwner, cast);
}

// The result code is ignored, so the count is 0 if the host writes nothing.
int32_t TDXMovie::CastCount() {
    int32_t n = 0;
    fMovie->vtbl->GetCastCount(fMovie, &n);
    return n;
}

// Both a refused request and a success without a pointer end in null. Otherwise the new wrapper
// takes over the host's reference, so it is not released here.
DXRef<IDXCastMember> TDXMovie::MemberByRef(const HostMemberRef* ref) {
    if (!ref) return nullptr;
    IMoaDrCastMem* member = nullptr;
    if (fMovie->vtbl->GetMember(fMovie, ref, &member) != HOST_OK || !member) {
        host::ReleaseInterface(member);
        return nullptr;
    }
    return MakeDX<TDXCastMember>(fOwner, member, *ref);
}

// Looks up in two steps, name to reference and reference to member; null if either fails.
DXRef<IDXCastMember> TDXMovie::MemberByName(const char* name) {
    HostMemberRef ref{0, 0};
    if (fMovie->vtbl->MemberRefByName(fMovie, name ? name : "", &ref) != HOST_OK) return nullptr;
    return MemberByRef(&ref);
}

// Asks for the extra interface on each call and releases it again. A host without it gives false,
// the same as a refused request.
bool TDXMovie::Request12(int32_t a, int32_t b) {
    IHostMovieExtras* extras = host::Query<IHostMovieExtras>(fMovie, IID_IHostMovieExtras);
    if (!extras) return false;
    const bool ok = extras->vtbl->Request27(extras, a, b) == HOST_OK;
    host::ReleaseInterface(extras);
    return ok;
}

// The host answers with a cast number, which CastByNumber turns into a wrapper. The flag travels
// as -1 or 0, and null can come from either step.
DXRef<IDXCast> TDXMovie::CastFrom(const char* text, bool flag) {
    int32_t number = 0;
    if (fMovie->vtbl->CastNumberFrom(fMovie, text ? text : "", flag ? -1 : 0, &number) != HOST_OK) return nullptr;
    return CastByNumber(number);
}

DXRef<IDXCast> TDXMovie::CastFrom(const char* text1, const char* text2) {
    int32_t number = 0;
    if (fMovie->vtbl->CastNumberFrom2(fMovie, text1 ? text1 : "", text2 ? text2 : "", &number) != HOST_OK) return nullptr;
    return CastByNumber(number);
}

// The number in this name is not that of the host slot it calls; check the slot before matching
// the two by name.
bool TDXMovie::Request15(int32_t n) { return fMovie->vtbl->Request13(fMovie, n) == HOST_OK; }

// ---- casts ----------------------------------------------------------------------

TDXCast::~TDXCast() { host::ReleaseInterface(fCast); }

// The number is asked for afresh in relation to the owner's current movie, so it is not cached. It
// is 0 without a movie or when the host refuses.
int32_t TDXCast::CastNumber() {
    DXRef<IDXMovie> movie = fOwner.GetMovie();
    if (!movie) return 0;
    int32_t n = 0;
    if (fCast->vtbl->GetCastNumber(fCast, movie->HostMovie(), &n) != HOST_OK) return 0;
    return n;
}

namespace {

// The "name" property of a host object with property-owner slots.
template <class I>
std::string NameOf(TDXClass& owner, I* object) {
    // Gives an empty text when there is no value interface or the host refuses, so a failure looks
    // the same as an empty name.
    IMoaMmValue* mm = owner.GetValueInterface();
    HostValue hv{};
    std::string name;
    if (mm && object->vtbl->GetProp(object, host::SymbolOfText(mm, "name"), &hv) == HOST_OK)
        name = TakeHostValue(mm, hv)->AsString();
    host::ReleaseInterface(mm);
    return name;
}

// Returns the host's result, which both SetName methods discard. The name goes as a C string, so
// it ends at its first NUL.
template <class I>
HostResult SetNameOf(TDXClass& owner, I* object, const std::string& name) {
    IMoaMmValue* mm = owner.GetValueInterface();
    if (!mm) return HOST_E_FAILED;
    HostValue hv{};
    host::MakeString(mm, name.c_str(), &hv);
    const HostResult r = object->vtbl->SetProp(object, host::SymbolOfText(mm, "name"), &hv);
    host::DropValue(mm, &hv);
    host::ReleaseInterface(mm);
    return r;
}

} // namespace

std::string TDXCast::Name() { return NameOf(fOwner, fCast); }

void TDXCast::SetName(const std::string& name) { SetNameOf(fOwner, fCast, name); }

// Members are fetched through the movie, which takes the pair of cast number and member number. A
// cast number of 0 from a failed lookup is passed on as it is.
DXRef<IDXCastMember> TDXCast::Member(int32_t number) {
    DXRef<IDXMovie> movie = fOwner.GetMovie();
    if (!movie) return nullptr;
    const HostMemberRef ref{CastNumber(), number};
    return movie->MemberByRef(&ref);
}

// Goes from name to number and then through Member, so it also needs a movie.
DXRef<IDXCastMember> TDXCast::MemberByName(const char* name) {
    int32_t number = 0;
    if (fCast->vtbl->MemberNumberByName(fCast, name ? name : "", &number) != HOST_OK) return nullptr;
    return Member(number);
}

// The sign of n selects the host slot and only a positive n is passed on: 3 reaches Query5 with 3,
// while -3 calls Query6 without it. The result code is ignored, so out stays 0 if the host writes
// nothing.
int32_t TDXCast::Query6(int32_t n) {
    int32_t out = 0;
    if (n == 0) fCast->vtbl->Query4(fCast, &out);
    else if (n < 0) fCast->vtbl->Query6(fCast, &out);
    else fCast->vtbl->Query5(fCast, n, &out);
    return out;
}

// Selects by sign as Query6 does: 0 calls Query7, a negative n calls Query9, and only the positive
// case passes n, to NextFreeMember.
int32_t TDXCast::Query7(int32_t n) {
    int32_t out = 0;
    if (n == 0) fCast->vtbl->Query7(fCast, &out);
    else if (n < 0) fCast->vtbl->Query9(fCast, &out);
    else fCast->vtbl->NextFreeMember(fCast, n, &out);
    return out;
}

// Turns a refused lookup into 0, where MemberByName gives null.
int32_t TDXCast::MemberNumberByName(const char* name) {
    int32_t number = 0;
    if (fCast->vtbl->MemberNumberByName(fCast, name ? name : "", &number) != HOST_OK) return 0;
    return number;
}

// Null does not prove that nothing was created: Member can still fail after the host has made the
// member, for instance without a movie.
DXRef<IDXCastMember> TDXCast::CreateMember(int32_t number, int32_t typeSymbol) {
    if (fCast->vtbl->CreateMember(fCast, number, typeSymbol) != HOST_OK) return nullptr;
    return Member(number);
}

HostResult TDXCast::DeleteMember(int32_t number) { return fCast->vtbl->DeleteMember(fCast, number); }

DXRef<IDXCastMember> TDXCast::Request11(int32_t a, IDXCast* other, int32_t b) {
    if (!other) return nullptr;
    // The host acts before the movie is asked for, so a null result below can follow a request
    // that succeeded. On success the returned member is number b of the other cast.
    if (fCast->vtbl->Request14(fCast, a, other->HostCast(), b) != HOST_OK) return nullptr;
    DXRef<IDXMovie> movie = fOwner.GetMovie();
    if (!movie) return nullptr;
    const HostMemberRef ref{other->CastNumber(), b};
    return movie->MemberByRef(&ref);
}

bool TDXCast::Request12(const char* text) { return fCast->vtbl->Request15(fCast, text ? text : "") == HOST_OK; }

// ---- cast members -------------------------------------------------------------------

TDXCastMember::~TDXCastMember() { host::ReleaseInterface(fMember); }

// Null for a refused property, as with the player's properties.
DXRef<IDXValue> TDXCastMember::Property(int32_t symbol) {
    IMoaMmValue* mm = fOwner.GetValueInterface();
    HostValue hv{};
    DXRef<IDXValue> r;
    if (fMember->vtbl->GetProp(fMember, symbol, &hv) == HOST_OK) r = TakeHostValue(mm, hv);
    host::ReleaseInterface(mm);
    return r;
}

// Null and Void values send the zeroed record. Unlike the player's setter, this one reports
// whether the host accepted it.
bool TDXCastMember::SetProperty(int32_t symbol, IDXValue* value) {
    IMoaMmValue* mm = fOwner.GetValueInterface();
    HostValue hv{};
    if (value) value->ValueObject().ToHost(mm, &hv);
    const bool ok = fMember->vtbl->SetProp(fMember, symbol, &hv) == HOST_OK;
    host::DropValue(mm, &hv);
    host::ReleaseInterface(mm);
    return ok;
}

std::string TDXCastMember::Name() { return NameOf(fOwner, fMember); }

void TDXCastMember::SetName(const std::string& name) { SetNameOf(fOwner, fMember, name); }

// The media object takes its own reference to the member, so it does not depend on this wrapper
// staying alive.
DXRef<IDXCastMemberMedia> TDXCastMember::Media() { return MakeDX<TDXCastMemberMedia>(fOwner, fMember); }

// ---- member media --------------------------------------------------------------------

namespace {

// The host's handle service, released when it goes.
struct Handles {
    // Null when the host does not offer the service, so each user tests it before calling.
    IHostHandles* h;
    explicit Handles(TDXClass& owner) : h(host::Query<IHostHandles>(owner.GetHostCallback(), IID_IHostHandles)) {}
    ~Handles() { host::ReleaseInterface(h); }
    // Not copyable, because a second copy would release the same reference again.
    Handles(const Handles&) = delete;
    Handles& operator=(const Handles&) = delete;
};

constexpr int32_t kImagePixelsPerMeter = 5000;

} // namespace

TDXCastMemberMedia::TDXCastMemberMedia(TDXClass& owner, IMoaDrCastMem* member) : fOwner(owner), fMember(member) {
    host::AddRefInterface(fMember);
}

TDXCastMemberMedia::~TDXCastMemberMedia() { host::ReleaseInterface(fMember); }

// Borrows a value interface just for the lookup; media labels and formats are passed to the host
// as such symbols.
int32_t TDXCastMemberMedia::Symbol(const char* text) {
    IMoaMmValue* mm = fOwner.GetValueInterface();
    const int32_t s = host::SymbolOfText(mm, text);
    host::ReleaseInterface(mm);
    return s;
}

bool TDXCastMemberMedia::GetMedia(int32_t label, int32_t format, HostHandle& handle) {
    HostMediaRecord media{};
    media.label = label;
    media.format = format;
    // Cleared before the request, so a failure never leaves the caller with an old handle. After a
    // success the handle is the caller's to free.
    handle = nullptr;
    if (fMember->vtbl->GetMedia(fMember, &media) != HOST_OK) return false;
    handle = media.data;
    return true;
}

// Does not free the handle, whatever the outcome; it remains with the caller.
bool TDXCastMemberMedia::SetMedia(int32_t label, int32_t format, HostHandle handle) {
    HostMediaRecord media{};
    media.label = label;
    media.format = format;
    media.data = handle;
    return fMember->vtbl->SetMedia(fMember, &media) == HOST_OK;
}

// Null if the host has no such media to give; otherwise the caller frees the result with
// FreeHandle.
HostHandle TDXCastMemberMedia::CompositeHandle() {
    HostHandle h = nullptr;
    GetMedia(Symbol("Composite"), Symbol("moaHandle"), h);
    return h;
}

void TDXCastMemberMedia::SetCompositeHandle(HostHandle handle) {
    SetMedia(Symbol("Composite"), Symbol("moaHandle"), handle);
}

// A null handle is ignored, so the result of a failed CompositeHandle can be passed straight in.
void TDXCastMemberMedia::FreeHandle(HostHandle handle) {
    Handles hs(fOwner);
    if (hs.h && handle) hs.h->vtbl->Free(hs.h, handle);
}

// Copies the media block into bytes. False leaves bytes empty, but empty bytes with true is a
// valid result, for a block of size 0.
bool TDXCastMemberMedia::GetBytes(const char* label, std::vector<uint8_t>& bytes) {
    bytes.clear();
    HostHandle handle = nullptr;
    if (!GetMedia(Symbol(label), Symbol("moaHandle"), handle)) return false;
    Handles hs(fOwner);
    if (!hs.h) return false;
    bool ok = false;
    try {
        const int32_t size = hs.h->vtbl->Size(hs.h, handle);
        if (size >= 0) {
            // An empty block is not locked, so null counts as a lock failure only when the size is
            // above 0.
            const void* p = size ? hs.h->vtbl->Lock(hs.h, handle) : nullptr;
            if (size == 0 || p) {
                bytes.assign(static_cast<const uint8_t*>(p), static_cast<const uint8_t*>(p) + size);
                ok = true;
            }
            if (p) hs.h->vtbl->Unlock(hs.h, handle);
        }
    } catch (...) {
        // A failed allocation ends in false with no bytes, and the handle is still freed below.
        bytes.clear();
        ok = false;
    }
    hs.h->vtbl->Free(hs.h, handle);
    return ok;
}

bool TDXCastMemberMedia::SetBytes(const char* label, const char* format, const void* data, size_t size, int32_t options) {
    // Alloc takes a signed 32-bit size; 0x80000000 would turn negative in the cast below.
    if (size > 0x7FFFFFFF) return false;
    Handles hs(fOwner);
    if (!hs.h) return false;
    HostHandle handle = hs.h->vtbl->Alloc(hs.h, int32_t(size));
    if (!handle) return false;
    // An empty block needs neither lock nor copy, so data may be null when size is 0.
    if (size) {
        void* p = hs.h->vtbl->Lock(hs.h, handle);
        if (!p) {
            hs.h->vtbl->Free(hs.h, handle);
            return false;
        }
        std::memcpy(p, data, size);
        hs.h->vtbl->Unlock(hs.h, handle);
    }
    // Fills the record here rather than through SetMedia, which has no parameter for options.
    HostMediaRecord media{};
    media.label = Symbol(label);
    media.format = Symbol(format);
    media.data = handle;
    media.options = options;
    const bool ok = fMember->vtbl->SetMedia(fMember, &media) == HOST_OK;
    // The block was allocated here and is freed here, whether the host accepted the media or not.
    hs.h->vtbl->Free(hs.h, handle);
    return ok;
}

// Cuts the last byte and stops at an earlier NUL: the 4 bytes of "abc" with its NUL give "abc".
// Media of one byte or none is an empty text and still true.
bool TDXCastMemberMedia::Text(std::string& text) {
    text.clear();
    std::vector<uint8_t> bytes;
    if (!GetBytes("Text", bytes)) return false;
    // The media ends with its NUL.
    if (bytes.size() > 1) text = TextOfBuffer(reinterpret_cast<const char*>(bytes.data()), bytes.size() - 1);
    return true;
}

bool TDXCastMemberMedia::SetText(const std::string& text) {
    // The added 1 stores the terminating NUL, which Text cuts off again: "abc" goes out as 4
    // bytes.
    return SetBytes("Text", "moaHandle", text.c_str(), text.size() + 1, 0);
}

// On success the caller owns both the bitmap and the context it is selected into. On failure all
// outputs stay null or 0, as they are reset first.
bool TDXCastMemberMedia::Image(gdi::HBITMAP& bitmap, gdi::HDC& dc, int32_t& width, int32_t& height) {
    bitmap = nullptr;
    dc = nullptr;
    width = height = 0;
    HostHandle handle = nullptr;
    if (!GetMedia(Symbol("Image"), Symbol("winDIB"), handle) || !handle) return false;
    Handles hs(fOwner);
    if (!hs.h) return false;
    bool ok = false;
    // The block's own size bounds every offset its header gives.
    const int32_t size = hs.h->vtbl->Size(hs.h, handle);
    // An empty or negative size is not locked and ends in false, with the handle freed below.
    const void* p = size > 0 ? hs.h->vtbl->Lock(hs.h, handle) : nullptr;
    if (p) {
        gdi::Bitmap converted;
        if (gdi::UnpackDIB(static_cast<const uint8_t*>(p), size_t(size), converted)) {
            void* bits = nullptr;
            bitmap = gdi::CreateSection(converted.header, &bits);
            if (bitmap) {
                // The pixels are moved into the new bitmap, not copied, so converted no longer
                // supplies them after this.
                bitmap->bits = std::move(converted.bits);
                dc = gdi::CreateMemoryDC();
                gdi::SelectBitmap(dc, bitmap);
                width = bitmap->Width();
                height = bitmap->Height();
                ok = true;
            }
        }
        // The unpacked bitmap no longer needs the block, which is unlocked before it is freed.
        hs.h->vtbl->Unlock(hs.h, handle);
    }
    hs.h->vtbl->Free(hs.h, handle);
    return ok;
}

bool TDXCastMemberMedia::SetImage(gdi::HBITMAP bitmap, bool flag) {
    if (!bitmap) return false;
    const std::vector<uint8_t> packed = gdi::PackDIB(*bitmap, kImagePixelsPerMeter);
    // The flag adds 0x10000 to the options; 1 is set either way. The packed block is a copy, so
    // the caller keeps its bitmap.
    return SetBytes("Image", "winDIB", packed.data(), packed.size(), flag ? 0x10001 : 1);
}

TDXDictionary::~TDXDictionary() { host::ReleaseInterface(fDict); }

// Existence is judged by whether the host can give the entry's size; the size itself is not used.
bool TDXDictionary::HasKey(const char* key) {
    int32_t size = 0;
    return fDict->vtbl->EntrySize(fDict, 0, &size, key) == HOST_OK;
}

// A missing entry, an empty one and a failed read all give an empty text; HasKey tells a missing
// key apart.
std::string TDXDictionary::TextOfKey(const char* key) {
    int32_t size = 0;
    if (fDict->vtbl->EntrySize(fDict, 0, &size, key) != HOST_OK || size <= 0) return {};
    // Sized by the host's answer and zero-filled, so a shorter read still ends at a NUL. For "abc"
    // the size is 4 and at most 3 characters are returned.
    std::vector<char> buf(size_t(size), '\0');
    if (fDict->vtbl->Read(fDict, HOST_DICT_TEXT, buf.data(), size, key) != HOST_OK) return {};
    // The size counts the NUL; a text without one still ends with the buffer.
    return TextOfBuffer(buf.data(), size_t(size - 1));
}

HostResult TDXDictionary::StoreText(const char* key, const char* text) {
    // The length is given as 0, so the text has to end with a NUL.
    return fDict->vtbl->Store(fDict, HOST_DICT_TEXT, text, 0, key);
}

// A failed read is not reported and normally shows as 0, the same as a stored 0; use HasKey where
// the difference matters.
int32_t TDXDictionary::IntegerOfKey(const char* key) {
    int32_t value = 0;
    fDict->vtbl->Read(fDict, HOST_DICT_INTEGER, &value, 4, key);
    return value;
}

HostResult TDXDictionary::StoreInteger(const char* key, int32_t value) {
    // Passes the address of the parameter with its size of 4 bytes, matching the read in
    // IntegerOfKey.
    return fDict->vtbl->Store(fDict, HOST_DICT_INTEGER, &value, 4, key);
}

} // namespace dx
