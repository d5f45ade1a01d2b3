// The object protocol as the host drives it by hand: the three ways an
// object's last references go, the interface query, and the unload answer.
#include "DXTestHost.h"

namespace {

// Tests here work on raw records and interface pointers, so nothing releases a reference for them.
// A test pairs every reference it holds with ReleaseOf, DestroyRaw or the destroy callback. The
// answer of CanUnloadNow then shows whether the library still counts an object as alive.
class EntryPoints : public DXTestHost {
protected:
    EntryPoints() : DXTestHost("dxthrow") {}

    // Takes an untyped pointer because interfaces arrive through void slots. The cast relies on
    // each interface table beginning with the IMoaUnknown entries.
    static uint32_t AddRefOf(void* iface) {
        auto* u = static_cast<IMoaUnknown*>(iface);
        return u->vtbl->AddRef(u);
    }
    static uint32_t ReleaseOf(void* iface) {
        auto* u = static_cast<IMoaUnknown*>(iface);
        return u->vtbl->Release(u);
    }
};

TEST_F(EntryPoints, ReleaseWithTheRecordStillHoldingTheObjectFreesTheRecordOnce) {
    host::RawObject obj = x->CreateRaw(kThrowScriptId, IID_IMoaMmXScript);
    EXPECT_EQ(obj.recordSize, sizeof(HostObjectRecord));
    EXPECT_EQ(x->CanUnloadNow()(), HOST_E_OBJECTS_ALIVE);
    // Copied before the release because the record may not be dereferenced afterwards. Only its
    // address is handed to IsLiveBlock.
    HostObjectRecord* record = obj.record;
    EXPECT_EQ(ReleaseOf(obj.iface), 0u);
    EXPECT_FALSE(h.IsLiveBlock(record));
    EXPECT_EQ(x->CanUnloadNow()(), HOST_OK);
}

TEST_F(EntryPoints, DestroyCallbackThenReleaseLeavesTheRecordToTheHost) {
    host::RawObject obj = x->CreateRaw(kThrowScriptId, IID_IMoaMmXScript);
    HostObjectRecord* record = obj.record;
    // The callback gives up the record's share of the object and clears baseInterface. The
    // reference from CreateRaw still keeps the object alive.
    EXPECT_EQ(obj.destroy(record), HOST_OK);
    EXPECT_EQ(record->baseInterface, nullptr);
    // The record holds no object now: asking it for an interface fails cleanly.
    void* out = reinterpret_cast<void*>(0x1);
    EXPECT_EQ(x->GetInterface()(record, 0, &IID_IMoaMmXScript, &out), HOST_E_BAD_INTERFACE);
    EXPECT_EQ(out, nullptr);
    // This is the last reference, so the object goes. The record no longer points at it and
    // therefore stays allocated.
    EXPECT_EQ(ReleaseOf(obj.iface), 0u);
    EXPECT_TRUE(h.IsLiveBlock(record));
    EXPECT_EQ(x->CanUnloadNow()(), HOST_OK);
    // The record belongs to the host on this path, so the test returns it to the allocator it came
    // from.
    h.Allocator()->vtbl->Free(h.Allocator(), record);
}

TEST_F(EntryPoints, TwoOutsideReferencesAfterTheDestroyCallbackFreeNothingEarly) {
    host::RawObject obj = x->CreateRaw(kThrowScriptId, IID_IMoaMmXScript);
    HostObjectRecord* record = obj.record;
    // With the reference from CreateRaw this makes two outside references, so the releases below
    // return 1 and then 0.
    AddRefOf(obj.iface);
    obj.destroy(record);
    // Two references left, the record's gone: the first release must not
    // free the record the object still uses.
    EXPECT_EQ(ReleaseOf(obj.iface), 1u);
    EXPECT_TRUE(h.IsLiveBlock(record));
    EXPECT_EQ(x->CanUnloadNow()(), HOST_E_OBJECTS_ALIVE);
    auto* script = static_cast<IMoaMmXScript*>(obj.iface);
    // A real call between the two releases shows that the object still works after the record has
    // let go of it.
    XtraCallInfo info{};
    info.methodNumber = x->MethodNumber("noResult");
    EXPECT_EQ(script->vtbl->Call(script, &info), HOST_OK);
    EXPECT_EQ(ReleaseOf(obj.iface), 0u);
    EXPECT_TRUE(h.IsLiveBlock(record));
    EXPECT_EQ(x->CanUnloadNow()(), HOST_OK);
    h.Allocator()->vtbl->Free(h.Allocator(), record);
}

TEST_F(EntryPoints, InterfaceQueriesAnswerWhatTheObjectOffers) {
    host::RawObject obj = x->CreateRaw(kThrowScriptId, IID_IMoaMmXScript);
    const HostGuid unknown = HOST_GUID(0x12345678, 0x1234, 0x1234, 1, 2, 3, 4, 5, 6, 7, 8);
    // Starts as a non-null marker, so the null check below proves that a refused query writes its
    // output.
    void* out = reinterpret_cast<void*>(0x1);
    EXPECT_EQ(x->GetInterface()(obj.record, 0, &unknown, &out), HOST_E_BAD_INTERFACE);
    EXPECT_EQ(out, nullptr);
    for (const HostGuid* iid : {&IID_ClassFactory, &IID_ScriptExtras, &IID_IMoaUnknown}) {
        void* iface = nullptr;
        ASSERT_EQ(x->GetInterface()(obj.record, 0, iid, &iface), HOST_OK);
        // A successful query hands out a reference of its own. Without this release the object
        // would outlive DestroyRaw.
        ReleaseOf(iface);
    }
    // The class factory creates nothing and says so in its output.
    void* factory = nullptr;
    x->GetInterface()(obj.record, 0, &IID_ClassFactory, &factory);
    auto* cf = static_cast<IXtraClassFactory*>(factory);
    void* made = reinterpret_cast<void*>(0x1);
    EXPECT_EQ(cf->vtbl->CreateInstance(cf, nullptr, &IID_IMoaMmXScript, &made), HOST_OK);
    EXPECT_EQ(made, nullptr);
    ReleaseOf(factory);
    void* extras = nullptr;
    x->GetInterface()(obj.record, 0, &IID_ScriptExtras, &extras);
    auto* se = static_cast<IXtraScriptExtras*>(extras);
    // Starts at 7 so that the 0 checked below must have been written by Query.
    int32_t word = 7;
    EXPECT_EQ(se->vtbl->Query(se, &word), HOST_OK);
    EXPECT_EQ(word, 0);
    ReleaseOf(extras);
    x->DestroyRaw(obj);
}

TEST_F(EntryPoints, RegistrationObjectCountsAsLive) {
    EXPECT_EQ(x->CanUnloadNow()(), HOST_OK);
    host::RawObject reg = x->CreateRaw(kThrowRegisterId, IID_IMoaRegister);
    EXPECT_EQ(x->CanUnloadNow()(), HOST_E_OBJECTS_ALIVE);
    x->DestroyRaw(reg);
    EXPECT_EQ(x->CanUnloadNow()(), HOST_OK);
    {
        host::Object obj = x->New();
        EXPECT_EQ(x->CanUnloadNow()(), HOST_E_OBJECTS_ALIVE);
    }
    EXPECT_EQ(x->CanUnloadNow()(), HOST_OK);
}

TEST_F(EntryPoints, CreateCallbackAnswersAFailedAllocationAndAnUnknownClass) {
    uint32_t size = 0;
    XtraCreateProc create = nullptr;
    XtraDestroyProc destroy = nullptr;
    // Supplies the record size and both callbacks, which lets the test build the record itself and
    // call create directly.
    ASSERT_EQ(x->GetClassForm()(&kThrowScriptId, &size, &create, &destroy), HOST_OK);
    IHostAllocator* a = h.Allocator();
    auto* record = static_cast<HostObjectRecord*>(a->vtbl->Alloc(a, size));
    // Clears baseInterface along with the rest, so the null check after the failed create has a
    // known starting point.
    std::memset(record, 0, size);
    record->callback = h.Callback();
    record->allocator = a;
    record->classId = &kThrowScriptId;
    // Armed only after the record has been allocated, otherwise the record's own allocation would
    // be the one to fail.
    h.FailAllocation(1);  // the object's memory
    EXPECT_EQ(create(record), HOST_E_OUT_OF_MEMORY);
    h.FailAllocation(0);
    EXPECT_EQ(record->baseInterface, nullptr);
    EXPECT_EQ(x->CanUnloadNow()(), HOST_OK);
    const HostGuid other = HOST_GUID(0x12345678, 0x1234, 0x1234, 1, 2, 3, 4, 5, 6, 7, 8);
    // The same record is used again with an id that belongs to no class. The field holds a
    // pointer, so the id must outlive the call.
    record->classId = &other;
    EXPECT_EQ(create(record), HOST_E_BAD_CLASS);
    EXPECT_EQ(x->CanUnloadNow()(), HOST_OK);
    a->vtbl->Free(a, record);
}

} // namespace
