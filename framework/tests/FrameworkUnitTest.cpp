// Framework parts driven without the in-process host, through small fakes
// of the host interfaces: the class registry's limits, registration failures
// and exceptions that arise while a call converts its arguments.
#include "framework/DXXtra.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

using namespace dx;

namespace {

// Ids differ only in data1, so a test can recognise a row or an entry by that one number.
HostGuid IdOf(uint32_t n) { return HostGuid{n, 0x1111, 0x2222, {1, 2, 3, 4, 5, 6, 7, 8}}; }

// ---- Test classes ----------------------------------------------------------

int gRegisterMode = 0;  // 1: RegisterFunctions throws

// Registers one function and leaves the table text to the framework. The generated text lists new,
// forget and one, which gives "one" the method number 2 when counting from 0.
class UnitScript : public TDXScript {
    DX_CLASS(UnitScript, TDXScript)
    static void RegisterFunctions(TDXScriptInfo& info) {
        info.XtraName = "unit";
        info.Functions->AddFunction("one");
        // Thrown after the function has been added, so registration is interrupted halfway.
        // Register has to turn the exception into HOST_E_FAILED.
        if (gRegisterMode == 1) throw std::runtime_error("registration failed");
    }
    void one(IDXArgList&, IDXValue& result, bool&) { result.SetInteger(1); }
};
// Ties the registered name to the member function. The string has to match the one given to
// AddFunction.
const TDXMethodEntry kUnitMethods[] = {{"one", &UnitScript::one}};

// A class that registers no function but gives its own table text.
class TextScript : public TDXScript {
    DX_CLASS(TextScript, TDXScript)
    static void RegisterFunctions(TDXScriptInfo& info) {
        // This text is stored as it stands, plus its terminator, in place of a generated table.
        info.MsgTable = "xtra given\nnew object me\n";
        // Changes the stored flag byte from the 0xFF seen for UnitScript to 0x00.
        info.SafeForShockwave = false;
    }
};

// The hook's false makes Register answer HOST_E_OUT_OF_MEMORY, but only after the entries of all
// classes have been written.
class FailingRegister : public TDXRegister {
    DX_CLASS(FailingRegister, TDXRegister)
    bool ExtraRegistration() override { return false; }
};

} // namespace

DX_DEFINE_CLASS(UnitScript, kUnitMethods)
DX_DEFINE_CLASS(TextScript)
DX_DEFINE_CLASS(FailingRegister)

namespace {

// ---- Fakes -----------------------------------------------------------------

struct FakeDict {
    // Must stay the first member, because the framework receives this struct as an IMoaDict
    // pointer and reads its table from the start.
    const IMoaDictVtbl* vtbl;
    struct FakeCache* cache;
};

struct Stored {
    std::string entry;  // "class/interface" as numbers
    std::string key;
    int32_t type;
    std::vector<uint8_t> data;
};

// Records what registration writes. Entries and stores are kept in call order, so tests can
// compare them by position.
struct FakeCache {
    const IHostRegistryCacheVtbl* vtbl;
    FakeDict dict;
    std::vector<std::string> entries;
    std::vector<Stored> stores;
    // The default 0 never matches, since stores are numbered from 1.
    int failStoreAt = 0;  // 1-based store that fails
    HostResult failCode = HOST_E_FAILED;
};

// Notes a value under the entry added last. One dictionary serves all entries, so this is right
// only while an entry's values are stored before the next entry is added.
HostResult HOST_CALL DictStore(IMoaDict* self, int32_t type, const void* data, int32_t size, const char* key) {
    FakeCache& c = *reinterpret_cast<FakeDict*>(self)->cache;
    // The size plus one is the number of the current store. With failStoreAt at 2 and one value
    // recorded, this call fails.
    if (int(c.stores.size()) + 1 == c.failStoreAt) {
        // Disarms the failure. A failed store adds nothing to the list, so the same number would
        // otherwise match again on the next call.
        c.failStoreAt = -1;
        return c.failCode;
    }
    const auto* p = static_cast<const uint8_t*>(data);
    // A text with size 0 is measured up to its terminator, which is included: "one" gives 4 bytes.
    // Other data uses the given size.
    const size_t n = (type == HOST_DICT_TEXT && size == 0) ? std::strlen(static_cast<const char*>(data)) + 1 : size_t(size);
    c.stores.push_back({c.entries.back(), key, type, std::vector<uint8_t>(p, p + n)});
    return HOST_OK;
}
HostResult HOST_CALL NoQuery(void*, const HostGuid*, void** out) {
    *out = nullptr;
    return HOST_E_BAD_INTERFACE;
}
// The fakes belong to the test and are not counted, so a constant is enough and a release frees
// nothing.
uint32_t HOST_CALL NoRef(void*) { return 1; }

// Entries follow the slot order of the interface. Only the filled ones may be called, since a null
// slot would crash.
const IMoaDictVtbl kDictVtbl = {
    reinterpret_cast<decltype(IMoaDictVtbl::QueryInterface)>(&NoQuery),
    reinterpret_cast<decltype(IMoaDictVtbl::AddRef)>(&NoRef),
    reinterpret_cast<decltype(IMoaDictVtbl::Release)>(&NoRef), nullptr, nullptr, nullptr, &DictStore, nullptr,
    nullptr, nullptr, nullptr};

HostResult HOST_CALL CacheAddEntry(IHostRegistryCache* self, HostXtraHandle, const HostGuid* cls, const HostGuid* iid,
                                   IMoaDict** out) {
    FakeCache& c = *reinterpret_cast<FakeCache*>(self);
    // Keeps just the first number of each id, so class IdOf(4) gives a string beginning with "4/".
    c.entries.push_back(std::to_string(cls->data1) + "/" + std::to_string(iid->data1));
    *out = reinterpret_cast<IMoaDict*>(&c.dict);
    return HOST_OK;
}

const IHostRegistryCacheVtbl kCacheVtbl = {
    reinterpret_cast<decltype(IHostRegistryCacheVtbl::QueryInterface)>(&NoQuery),
    reinterpret_cast<decltype(IHostRegistryCacheVtbl::AddRef)>(&NoRef),
    reinterpret_cast<decltype(IHostRegistryCacheVtbl::Release)>(&NoRef), nullptr, nullptr, nullptr, nullptr,
    &CacheAddEntry};

// The registry is shared by the whole process, so it is emptied before and after each test to keep
// rows from leaking into the next one.
struct RegistryFixture : ::testing::Test {
    void SetUp() override {
        ClearRegistry();
        gRegisterMode = 0;
        Reset();
    }
    void Reset() {
        // The assignment also wipes the table pointers, so they have to be set again afterwards.
        cache = FakeCache{};
        cache.vtbl = &kCacheVtbl;
        // Points back at the fixture's own cache. A copy of the cache would still have its
        // dictionary writing into this one.
        cache.dict = {&kDictVtbl, &cache};
    }
    void TearDown() override { ClearRegistry(); }

    // Runs one registration with a temporary object. The class passed in must derive from
    // TDXRegister, because the cast is not checked. The memory comes from malloc, so the
    // destructor is called by hand before free.
    HostResult RunRegister(const TDXMetaClass& registerClass) {
        auto* reg = static_cast<TDXRegister*>(registerClass.Construct(std::malloc(registerClass.InstanceSize)));
        const HostResult r = reg->Register(reinterpret_cast<IHostRegistryCache*>(&cache), nullptr);
        reg->~TDXRegister();
        std::free(reg);
        return r;
    }

    FakeCache cache{};
};

// ---- Registry --------------------------------------------------------------

TEST_F(RegistryFixture, HoldsFiftyRowsAndRefusesTheNext) {
    // Ids 0 to 49 fill rows 0 to 49, so looking up id 49 gives row 49 and the next class is
    // refused.
    for (uint32_t i = 0; i < 50; ++i) ASSERT_TRUE(RegisterDXClass(UnitScript::Meta, IdOf(i))) << i;
    EXPECT_FALSE(RegisterDXClass(TextScript::Meta, IdOf(50)));
    EXPECT_EQ(RegistryCount(), 50);
    EXPECT_EQ(FindDXClass(IdOf(50)), -1);
    EXPECT_EQ(FindDXClass(IdOf(49)), 49);
}

TEST_F(RegistryFixture, FirstRowWinsAndTheLastRegisterClassIsTheRegistrationClass) {
    RegisterDXClass(UnitScript::Meta, IdOf(7));
    // The second row with id 7 is kept but hidden: a lookup by id finds row 0, while a lookup by
    // class still gives TextScript its 7.
    RegisterDXClass(TextScript::Meta, IdOf(7));
    RegisterDXClass(TDXRegister::Meta, IdOf(8));
    RegisterDXClass(FailingRegister::Meta, IdOf(9));
    EXPECT_EQ(FindDXClass(IdOf(7)), 0);
    EXPECT_EQ(IdOfDXClass(TextScript::Meta).data1, 7u);
    // TDXScript itself was not registered, although classes derived from it were, so its id comes
    // back with data1 at 0.
    EXPECT_EQ(IdOfDXClass(TDXScript::Meta).data1, 0u);
    EXPECT_EQ(RegistrationClassId().data1, 9u);
    // Kinds follow the parent chain; a transition asset is an asset.
    EXPECT_TRUE(FailingRegister::Meta.DerivesFrom(TDXRegister::Meta));
    EXPECT_FALSE(UnitScript::Meta.DerivesFrom(TDXRegister::Meta));
    EXPECT_TRUE(TDXTransitionAsset::Meta.DerivesFrom(TDXAsset::Meta));
}

// ---- Registration ----------------------------------------------------------

TEST_F(RegistryFixture, RegistrationWritesEachEntryOnceAndUsesGivenText) {
    RegisterDXClass(UnitScript::Meta, IdOf(1));
    RegisterDXClass(TextScript::Meta, IdOf(2));
    RegisterDXClass(TDXInitializer::Meta, IdOf(3));
    RegisterDXClass(TDXRegister::Meta, IdOf(4));
    EXPECT_EQ(RunRegister(TDXRegister::Meta), HOST_OK);
    const std::string reg = "4/" + std::to_string(IID_IMoaRegister.data1);
    const std::string script1 = "1/" + std::to_string(IID_IMoaMmXScript.data1);
    const std::string script2 = "2/" + std::to_string(IID_IMoaMmXScript.data1);
    // The registration class comes first although it was registered last. The others follow in row
    // order, and the initializer gets one entry for starting and one for stopping.
    EXPECT_EQ(cache.entries, (std::vector<std::string>{reg, script1, script2,
                                                       "3/" + std::to_string(IID_InitializerStart.data1),
                                                       "3/" + std::to_string(IID_InitializerStop.data1)}));
    // Two stores for each script class, the table text and then the flag. The other classes store
    // nothing.
    ASSERT_EQ(cache.stores.size(), 4u);
    const std::string unitText = "xtra unit\nnew object me\nforget object me\none\n";
    EXPECT_EQ(cache.stores[0].data, std::vector<uint8_t>(unitText.c_str(), unitText.c_str() + unitText.size() + 1));
    EXPECT_EQ(cache.stores[1].data, std::vector<uint8_t>{0xFF});
    const std::string given = "xtra given\nnew object me\n";
    EXPECT_EQ(cache.stores[2].data, std::vector<uint8_t>(given.c_str(), given.c_str() + given.size() + 1));
    EXPECT_EQ(cache.stores[3].key, "safeForShockwave");
    EXPECT_EQ(cache.stores[3].data, std::vector<uint8_t>{0x00});
}

TEST_F(RegistryFixture, RegistrationFailuresAreReturnedAndKeepWhatWasWritten) {
    RegisterDXClass(UnitScript::Meta, IdOf(1));
    RegisterDXClass(TextScript::Meta, IdOf(2));
    RegisterDXClass(FailingRegister::Meta, IdOf(4));

    // The second store is UnitScript's flag. Registration stops there, so the table text written
    // before it is all that remains.
    cache.failStoreAt = 2;
    EXPECT_EQ(RunRegister(TDXRegister::Meta), HOST_E_FAILED);
    EXPECT_EQ(cache.stores.size(), 1u);
    EXPECT_EQ(cache.stores[0].key, "msgTable");

    Reset();
    EXPECT_EQ(RunRegister(FailingRegister::Meta), HOST_E_OUT_OF_MEMORY);
    EXPECT_EQ(cache.stores.size(), 4u);  // every entry written first

    Reset();
    // Left set on purpose, as SetUp puts it back to 0 before the next test of this fixture.
    gRegisterMode = 1;
    EXPECT_EQ(RunRegister(TDXRegister::Meta), HOST_E_FAILED);
}

// ---- A call whose argument conversion throws -------------------------------

struct ThrowingValueHost {
    // The one host object: callback, allocator and value interface at once.
    struct Iface {
        // Stands first so that a pointer to this struct can pass as a host interface. The host
        // pointer behind it leads each fake function back to the shared state.
        const void* vtbl;
        ThrowingValueHost* host;
    };
    Iface callback, allocator, value;
    // Goes up on each allocation and down on each free, so 0 at the end means that they balance.
    int allocations = 0;
};

HostResult HOST_CALL CallbackQuery(IHostCallback* self, const HostGuid* iid, void** out) {
    auto* h = reinterpret_cast<ThrowingValueHost::Iface*>(self)->host;
    *out = nullptr;
    // Compares the id by value, since the caller may pass its own copy. Only the value interface
    // is offered.
    if (std::memcmp(iid, &IID_IMoaMmValue, sizeof *iid) != 0) return HOST_E_BAD_INTERFACE;
    *out = &h->value;
    return HOST_OK;
}
HostResult HOST_CALL ThrowingKind(IMoaMmValue*, const HostValue*, int32_t*) {
    throw std::runtime_error("the host value cannot be read");
}
void* HOST_CALL FakeAlloc(IHostAllocator* self, uint32_t bytes) {
    ++reinterpret_cast<ThrowingValueHost::Iface*>(self)->host->allocations;
    // Asks for at least one byte, because calloc with size 0 may return null and look like a
    // failed allocation.
    return std::calloc(1, bytes ? bytes : 1);
}
HostResult HOST_CALL FakeFree(IHostAllocator* self, void* p) {
    --reinterpret_cast<ThrowingValueHost::Iface*>(self)->host->allocations;
    std::free(p);
    return HOST_OK;
}

TEST(ScriptCall, AnExceptionWhileArgumentsConvertStaysInsideTheCall) {
    static const IHostCallbackVtbl callbackVtbl = {&CallbackQuery,
                                                   reinterpret_cast<decltype(IHostCallbackVtbl::AddRef)>(&NoRef),
                                                   reinterpret_cast<decltype(IHostCallbackVtbl::Release)>(&NoRef),
                                                   nullptr, nullptr};
    static const IHostAllocatorVtbl allocatorVtbl = {
        reinterpret_cast<decltype(IHostAllocatorVtbl::QueryInterface)>(&NoQuery),
        reinterpret_cast<decltype(IHostAllocatorVtbl::AddRef)>(&NoRef),
        reinterpret_cast<decltype(IHostAllocatorVtbl::Release)>(&NoRef), &FakeAlloc, &FakeFree};
    // Filled by slot name rather than by position. Slots not set here stay null and must not be
    // reached by the call.
    static IMoaMmValueVtbl valueVtbl{};
    valueVtbl.AddRef = reinterpret_cast<decltype(IMoaMmValueVtbl::AddRef)>(&NoRef);
    valueVtbl.Release = reinterpret_cast<decltype(IMoaMmValueVtbl::Release)>(&NoRef);
    valueVtbl.GetKind = &ThrowingKind;

    ThrowingValueHost fake;
    fake.callback = {&callbackVtbl, &fake};
    fake.allocator = {&allocatorVtbl, &fake};
    fake.value = {&valueVtbl, &fake};
    // Lives on the stack, so it must never be passed to FakeFree.
    HostObjectRecord record{};
    record.callback = reinterpret_cast<IHostCallback*>(&fake.callback);
    record.allocator = reinterpret_cast<IHostAllocator*>(&fake.allocator);

    ClearRegistry();
    RegisterDXClass(UnitScript::Meta, IdOf(1));
    TDXClass* obj = TDXClass::NewBound(UnitScript::Meta, &record);
    ASSERT_NE(obj, nullptr);
    // Takes the reference that ReleaseBase gives back at the end of the test.
    obj->AddRef();
    HostValue args[2] = {{{1, 1}}, {{2, 2}}};
    XtraCallInfo info{};
    info.methodNumber = 2;
    // Marker words. If the method ran or the failure path wrote a result, the comparisons below
    // would see them changed.
    info.result = HostValue{{0xAAAA, 0xBBBB}};
    info.argCount = 2;
    info.args = args;
    // Reading the arguments ends in ThrowingKind. The exception must not cross the host boundary,
    // so the call answers HOST_OK and leaves the result alone.
    EXPECT_EQ(static_cast<TDXScript*>(obj)->Call(&info), HOST_OK);
    EXPECT_EQ(info.result.w[0], 0xAAAAu);
    EXPECT_EQ(info.result.w[1], 0xBBBBu);
    obj->ReleaseBase();
    // Covers the object as well as anything the interrupted conversion had allocated.
    EXPECT_EQ(fake.allocations, 0);
    EXPECT_EQ(LiveObjectCount(), 0);
    ClearRegistry();
}

} // namespace
