// Framework wrappers of the host player, movie, casts, cast members and
// registry dictionary, so that framework classes work with framework values
// and strings.
#pragma once

#include "framework/DXObject.h"
#include "framework/DXList.h"
#include "framework/DXValue.h"

#include "platform/gdi/Gdi.h"

#include "host/HostInterfaces.h"

#include <string>
#include <string_view>
#include <vector>

namespace dx {

// Puts reference-counted framework objects in front of raw host pointers. Callers work with the
// IDX interfaces, and the final TDX class of the matching name keeps the host pointer behind each
// one. Navigation runs downwards: a movie yields casts and members, a cast yields members, and a
// member yields the media object that carries its text, image and raw data. Except for the
// dictionary, the wrappers also refer to a TDXClass owner, which has to outlive them. The player,
// movie, cast and dictionary can hand their host pointer back out, without adding a reference to
// it.
class TDXClass;
class IDXCast;
class IDXCastMember;
class IDXCastMemberMedia;

class IDXPlayer : public IDXUnknown {
public:
    virtual DXRef<IDXValue> Property(int32_t symbol) = 0;
    // Returns nothing, unlike SetProperty of a cast member, so the return gives a caller no sign
    // of whether the value was accepted.
    virtual void SetProperty(int32_t symbol, IDXValue* value) = 0;
    // The host player, still owned by the wrapper.
    virtual IMoaDrPlayer* HostPlayer() const = 0;
};

class IDXMovie : public IDXUnknown {
public:
    virtual int32_t Frame() = 0;
    virtual void SetFrame(int32_t frame) = 0;
    virtual int32_t NumberOfName(const char* name) = 0;
    virtual std::string NameOfNumber(int32_t number) = 0;
    // Items 0 to n - 1 of the list; a value only when the host succeeds.
    virtual DXRef<IDXValue> CallMovieHandler(int32_t handler, IDXArgList* args) = 0;
    // Items at elements 1 to n, element 0 empty; a value is always made.
    virtual DXRef<IDXValue> CallHandlerOn(int32_t a, int32_t b, IDXArgList* args) = 0;
    virtual DXRef<IDXCast> CastByNumber(int32_t number) = 0;
    virtual DXRef<IDXCast> CastByName(const char* name) = 0;
    virtual int32_t CastCount() = 0;
    // Takes the address of the kind of reference that IDXCastMember::MemberRef returns by value,
    // so the result of MemberRef has to be stored in a variable before it can be passed here.
    virtual DXRef<IDXCastMember> MemberByRef(const HostMemberRef* ref) = 0;
    virtual DXRef<IDXCastMember> MemberByName(const char* name) = 0;
    virtual bool Request12(int32_t a, int32_t b) = 0;
    // The second argument alone selects the overload. A string or nullptr picks the two-text form
    // and a bool picks this one, while a plain 0 converts equally well to both and does not
    // compile.
    virtual DXRef<IDXCast> CastFrom(const char* text, bool flag) = 0;
    virtual DXRef<IDXCast> CastFrom(const char* text1, const char* text2) = 0;
    virtual bool Request15(int32_t n) = 0;
    virtual IMoaDrMovie* HostMovie() const = 0;
};

class IDXCast : public IDXUnknown {
public:
    virtual int32_t CastNumber() = 0;
    virtual std::string Name() = 0;
    virtual void SetName(const std::string& name) = 0;
    virtual DXRef<IDXCastMember> Member(int32_t number) = 0;
    virtual DXRef<IDXCastMember> MemberByName(const char* name) = 0;
    virtual int32_t Query6(int32_t n) = 0;
    virtual int32_t Query7(int32_t n) = 0;
    virtual int32_t MemberNumberByName(const char* name) = 0;
    // Hands back the new member rather than a HostResult, so a host error code is not available
    // here as it is from DeleteMember.
    virtual DXRef<IDXCastMember> CreateMember(int32_t number, int32_t typeSymbol) = 0;
    virtual HostResult DeleteMember(int32_t number) = 0;
    // The other cast is passed as a framework interface, not as a host pointer; HostCast is the
    // way from it to the host's own object.
    virtual DXRef<IDXCastMember> Request11(int32_t a, IDXCast* other, int32_t b) = 0;
    virtual bool Request12(const char* text) = 0;
    virtual IMoaDrCast* HostCast() const = 0;
};

class IDXCastMember : public IDXUnknown {
public:
    virtual DXRef<IDXValue> Property(int32_t symbol) = 0;
    virtual bool SetProperty(int32_t symbol, IDXValue* value) = 0;
    virtual std::string Name() = 0;
    virtual void SetName(const std::string& name) = 0;
    virtual HostMemberRef MemberRef() const = 0;
    virtual DXRef<IDXCastMemberMedia> Media() = 0;
};

class IDXCastMemberMedia : public IDXUnknown {
public:
    virtual HostHandle CompositeHandle() = 0;
    virtual void SetCompositeHandle(HostHandle handle) = 0;
    // Success and data travel separately: the bool is the result and the handle comes back through
    // the reference, so test the bool before using the handle.
    virtual bool GetMedia(int32_t label, int32_t format, HostHandle& handle) = 0;
    virtual bool SetMedia(int32_t label, int32_t format, HostHandle handle) = 0;
    // The separate bool lets a caller tell a failed read from a member whose text is empty, which
    // the plain string returned by IDXCastMember::Name cannot do.
    virtual bool Text(std::string& text) = 0;
    virtual bool SetText(const std::string& text) = 0;
    // A memory context with a 24-bit (or 32-bit) section holding the image.
    // The caller frees both (DXFreeBitmap).
    virtual bool Image(gdi::HBITMAP& bitmap, gdi::HDC& dc, int32_t& width, int32_t& height) = 0;
    virtual bool SetImage(gdi::HBITMAP bitmap, bool flag) = 0;
    virtual void FreeHandle(HostHandle handle) = 0;
};

class IDXDictionary : public IDXUnknown {
public:
    virtual bool HasKey(const char* key) = 0;
    // The returned string has no room for a status. A caller that must tell a missing key from a
    // stored empty text needs HasKey as well, and the same goes for IntegerOfKey and a stored 0.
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
    // A plain C++ reference keeps nothing alive and cannot be pointed elsewhere later, so the
    // owner must exist for as long as the wrapper does.
    TDXClass& fOwner;
    // Carries the one reference taken over at construction. HostPlayer returns this same pointer
    // without adding another, so code that keeps it beyond the wrapper's life needs a reference of
    // its own.
    IMoaDrPlayer* fPlayer;
};

class TDXMovie final : public TDXObject, public IDXMovie {
public:
    DX_IMPLEMENT_REFCOUNT
    TDXMovie(TDXClass& owner, IMoaDrMovie* movie) : fOwner(owner), fMovie(movie) {}
    ~TDXMovie() override;
    int32_t Frame() override;
    void SetFrame(int32_t frame) override;
    int32_t NumberOfName(const char* name) override;
    std::string NameOfNumber(int32_t number) override;
    DXRef<IDXValue> CallMovieHandler(int32_t handler, IDXArgList* args) override;
    DXRef<IDXValue> CallHandlerOn(int32_t a, int32_t b, IDXArgList* args) override;
    DXRef<IDXCast> CastByNumber(int32_t number) override;
    DXRef<IDXCast> CastByName(const char* name) override;
    int32_t CastCount() override;
    DXRef<IDXCastMember> MemberByRef(const HostMemberRef* ref) override;
    DXRef<IDXCastMember> MemberByName(const char* name) override;
    bool Request12(int32_t a, int32_t b) override;
    DXRef<IDXCast> CastFrom(const char* text, bool flag) override;
    DXRef<IDXCast> CastFrom(const char* text1, const char* text2) override;
    bool Request15(int32_t n) override;
    IMoaDrMovie* HostMovie() const override { return fMovie; }

private:
    TDXClass& fOwner;
    // Stored exactly as passed in, since the constructor adds no reference.
    IMoaDrMovie* fMovie;
};

class TDXCast final : public TDXObject, public IDXCast {
public:
    DX_IMPLEMENT_REFCOUNT
    // Takes over one reference to the host cast.
    TDXCast(TDXClass& owner, IMoaDrCast* cast) : fOwner(owner), fCast(cast) {}
    ~TDXCast() override;
    int32_t CastNumber() override;
    std::string Name() override;
    void SetName(const std::string& name) override;
    DXRef<IDXCastMember> Member(int32_t number) override;
    DXRef<IDXCastMember> MemberByName(const char* name) override;
    int32_t Query6(int32_t n) override;
    int32_t Query7(int32_t n) override;
    int32_t MemberNumberByName(const char* name) override;
    DXRef<IDXCastMember> CreateMember(int32_t number, int32_t typeSymbol) override;
    HostResult DeleteMember(int32_t number) override;
    DXRef<IDXCastMember> Request11(int32_t a, IDXCast* other, int32_t b) override;
    bool Request12(const char* text) override;
    IMoaDrCast* HostCast() const override { return fCast; }

private:
    TDXClass& fOwner;
    IMoaDrCast* fCast;
};

class TDXCastMember final : public TDXObject, public IDXCastMember {
public:
    DX_IMPLEMENT_REFCOUNT
    // Takes over one reference to the host member.
    TDXCastMember(TDXClass& owner, IMoaDrCastMem* member, HostMemberRef ref) : fOwner(owner), fMember(member), fRef(ref) {}
    ~TDXCastMember() override;
    DXRef<IDXValue> Property(int32_t symbol) override;
    bool SetProperty(int32_t symbol, IDXValue* value) override;
    std::string Name() override;
    void SetName(const std::string& name) override;
    HostMemberRef MemberRef() const override { return fRef; }
    DXRef<IDXCastMemberMedia> Media() override;

private:
    TDXClass& fOwner;
    IMoaDrCastMem* fMember;
    // Held by value beside the host pointer, so MemberRef can answer with a copy and without a
    // call to the host.
    HostMemberRef fRef;
};

class TDXCastMemberMedia final : public TDXObject, public IDXCastMemberMedia {
public:
    DX_IMPLEMENT_REFCOUNT
    // Adds its own reference to the host member.
    TDXCastMemberMedia(TDXClass& owner, IMoaDrCastMem* member);
    ~TDXCastMemberMedia() override;
    HostHandle CompositeHandle() override;
    void SetCompositeHandle(HostHandle handle) override;
    bool GetMedia(int32_t label, int32_t format, HostHandle& handle) override;
    bool SetMedia(int32_t label, int32_t format, HostHandle handle) override;
    bool Text(std::string& text) override;
    bool SetText(const std::string& text) override;
    bool Image(gdi::HBITMAP& bitmap, gdi::HDC& dc, int32_t& width, int32_t& height) override;
    bool SetImage(gdi::HBITMAP bitmap, bool flag) override;
    void FreeHandle(HostHandle handle) override;

private:
    // Labels and formats are text in these private helpers, whereas the public GetMedia and
    // SetMedia take them as int32_t.
    bool GetBytes(const char* label, std::vector<uint8_t>& bytes);
    bool SetBytes(const char* label, const char* format, const void* data, size_t size, int32_t options);
    // Turns text into an int32_t, the type in which GetMedia and SetMedia expect a label or
    // format.
    int32_t Symbol(const char* text);

    TDXClass& fOwner;
    // Counted separately from the pointer in TDXCastMember, so the media object stays usable after
    // the member wrapper that supplied the pointer is gone. The owner must still be alive.
    IMoaDrCastMem* fMember;
};

// Needs no owner because its methods deal only in text, integers and host results and create no
// framework values or further wrappers. With a single constructor argument, explicit stops a bare
// IMoaDict pointer from turning into a wrapper unnoticed.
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
