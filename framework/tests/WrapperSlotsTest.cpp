// The movie, cast, member, media and player wrapper slots that the Xtras' own
// methods do not reach, each called once through the test Xtra. Every row
// starts from the same movie, and the answer, the host's state afterwards and
// the requests the host logged for its open slots show that the wrapper took
// the slot (and passed the arguments) it should: a wrong slot fails its row.
#include "DXTestHost.h"

#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace {

using host::Value;

// Drives the framework's wrappers from a table, one test per row, to show that each call lands in
// the intended host slot. A row's args go to the test Xtra's wrapperCall method, which takes the
// operation name first. The answer is then compared with want and the host's log with requests,
// and after, where given, inspects what the call left in the host. The fixture builds the same
// movie before each row, so rows do not depend on each other or on their order.
struct Row {
    const char* name;  // the test's name
    std::vector<Value> args;  // operation, then its arguments
    // Compared as a whole value. Lookups that find nothing answer "none", 0 or an empty string
    // depending on the operation, and a failed delete answers the host's error code.
    Value want;
    std::vector<std::string> requests;  // the host's log of its open slots
    std::function<void(host::Host&)> after;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in Row's namespace. It makes
// failure messages show the row's name instead of a dump of the object.
void PrintTo(const Row& row, std::ostream* os) { *os << row.name; }

// Makes a string value, not the eight-byte kind that Value::Bytes makes; operation names and text
// arguments both travel this way.
Value Bytes(const char* text) { return Value::Str(text); }

// The form in which rows expect a member to be answered: cast number, member number, name. A newly
// created member has an empty name.
Value Member(int32_t cast, int32_t member, const char* name) {
    return Value::List({Value::Int(cast), Value::Int(member), Value::Str(name)});
}

// Copies the characters without a terminating zero, so media compare equal only at exactly this
// length.
std::vector<uint8_t> Of(const std::string& s) { return {s.begin(), s.end()}; }

const std::vector<Row>& Rows() {
    // The expected numbers follow from SetUp, where cast 1 holds members 2, 5 and 9. For
    // castQuery6, 0 asks for the count (3), -1 for the first member (2) and 2 for the second (5).
    // For castQuery7, 0 asks for the first free number (1), -1 for the last in use (9) and 5 for
    // the first free one from there (6). An empty request list is checked too: such a row must log
    // nothing.
    static const std::vector<Row> rows = {
        // The movie.
        {"MovieSetFrame", {Bytes("setFrame"), Value::Int(7)}, Value::Int(7), {}, nullptr},
        {"MovieNumberOfName", {Bytes("numberOfName"), Bytes("INTRO")}, Value::Int(12), {}, nullptr},
        {"MovieNumberOfMissingName", {Bytes("numberOfName"), Bytes("outro")}, Value::Int(0), {}, nullptr},
        {"MovieNameOfNumber", {Bytes("nameOfNumber"), Value::Int(12)}, Bytes("intro"), {}, nullptr},
        {"MovieNameOfUnlabelledNumber", {Bytes("nameOfNumber"), Value::Int(13)}, Bytes(""), {}, nullptr},
        {"MovieCastByNumber", {Bytes("castByNumber"), Value::Int(2)}, Bytes("Extra"), {}, nullptr},
        {"MovieCastByMissingNumber", {Bytes("castByNumber"), Value::Int(3)}, Bytes("none"), {}, nullptr},
        {"MovieMemberByName", {Bytes("memberByName"), Bytes("second")}, Member(1, 5, "second"), {}, nullptr},
        {"MovieRequest12", {Bytes("movieRequest12"), Value::Int(3), Value::Int(4)}, Value::Int(1),
         {"IHostMovieExtras 27 (3, 4)"}, nullptr},
        {"MovieCastFromTextAndSetFlag", {Bytes("castFromFlag"), Bytes("Extra"), Value::Int(1)}, Bytes("Extra"),
         {"IMoaDrMovie 11 (\"Extra\", -1)"}, nullptr},
        {"MovieCastFromTextAndClearFlag", {Bytes("castFromFlag"), Bytes("Nowhere"), Value::Int(0)}, Bytes("none"),
         {"IMoaDrMovie 11 (\"Nowhere\", 0)"}, nullptr},
        {"MovieCastFromTwoTexts", {Bytes("castFromTexts"), Bytes("Extra"), Bytes("file")}, Bytes("Extra"),
         {"IMoaDrMovie 12 (\"Extra\", \"file\")"}, nullptr},
        {"MovieRequest15", {Bytes("movieRequest15"), Value::Int(2)}, Value::Int(1), {"IMoaDrMovie 13 (2)"}, nullptr},
        {"MovieRequest15Refused", {Bytes("movieRequest15"), Value::Int(3)}, Value::Int(0), {"IMoaDrMovie 13 (3)"},
         nullptr},
        // Casts.
        {"CastSetName", {Bytes("setCastName"), Value::Int(2), Bytes("Renamed")}, Bytes("Renamed"), {}, nullptr},
        {"CastMember", {Bytes("castMember"), Value::Int(1), Value::Int(9)}, Member(1, 9, "third"), {}, nullptr},
        {"CastMembersInUse", {Bytes("castQuery6"), Value::Int(1), Value::Int(0)}, Value::Int(3), {"IMoaDrCast 4"},
         nullptr},
        {"CastFirstMemberInUse", {Bytes("castQuery6"), Value::Int(1), Value::Int(-1)}, Value::Int(2), {"IMoaDrCast 6"},
         nullptr},
        {"CastNthMemberInUse", {Bytes("castQuery6"), Value::Int(1), Value::Int(2)}, Value::Int(5),
         {"IMoaDrCast 5 (2)"}, nullptr},
        {"CastFirstFreeMember", {Bytes("castQuery7"), Value::Int(1), Value::Int(0)}, Value::Int(1), {"IMoaDrCast 7"},
         nullptr},
        {"CastLastMemberInUse", {Bytes("castQuery7"), Value::Int(1), Value::Int(-1)}, Value::Int(9), {"IMoaDrCast 9"},
         nullptr},
        {"CastFirstFreeMemberFrom", {Bytes("castQuery7"), Value::Int(1), Value::Int(5)}, Value::Int(6),
         {"IMoaDrCast 8 (5)"}, nullptr},
        {"CastCreateMember", {Bytes("createMember"), Value::Int(2), Value::Int(4), Bytes("bitmap")}, Member(2, 4, ""),
         {}, [](host::Host& h) { EXPECT_TRUE(h.HasMember(2, 4)); }},
        {"CastDeleteMember", {Bytes("deleteMember"), Value::Int(1), Value::Int(5)}, Value::Int(0), {},
         [](host::Host& h) {
             // Member 5 must be gone while its neighbour 9 stays, so deleting by position instead
             // of by number would fail.
             EXPECT_FALSE(h.HasMember(1, 5));
             EXPECT_TRUE(h.HasMember(1, 9));
         }},
        {"CastDeleteMissingMember", {Bytes("deleteMember"), Value::Int(1), Value::Int(6)},
         Value::Int(int32_t(HOST_E_NOT_FOUND)), {}, nullptr},
        {"CastRequest11", {Bytes("castRequest11"), Value::Int(1), Value::Int(9), Value::Int(2), Value::Int(3)},
         Member(2, 3, "third"), {"IMoaDrCast 14 (9, cast 2, 3)"}, [](host::Host& h) { EXPECT_TRUE(h.HasMember(1, 9)); }},
        {"CastRequest12", {Bytes("castRequest12"), Value::Int(1), Bytes("anything")}, Value::Int(1),
         {"IMoaDrCast 15 (\"anything\")"}, nullptr},
        // Members.
        {"MemberProperty", {Bytes("memberProperty"), Value::Int(1), Value::Int(5), Bytes("number")}, Value::Int(5), {},
         nullptr},
        {"MemberMissingProperty", {Bytes("memberProperty"), Value::Int(1), Value::Int(5), Bytes("hilite")},
         Bytes("none"), {}, nullptr},
        {"MemberPropertySetBefore", {Bytes("memberProperty"), Value::Int(1), Value::Int(2), Bytes("hilite")},
         Value::Int(1), {}, nullptr},
        {"MemberSetProperty", {Bytes("setMemberProperty"), Value::Int(1), Value::Int(2), Bytes("hilite"), Value::Int(8)},
         Value::List({Value::Int(1), Value::Int(8)}), {}, nullptr},
        {"MemberSetName", {Bytes("setMemberName"), Value::Int(1), Value::Int(2), Bytes("renamed")}, Bytes("renamed"), {},
         nullptr},
        // Member media and the handles they come in.
        {"MediaCompositeHandle", {Bytes("compositeHandle"), Value::Int(1), Value::Int(5)},
         Value::List({Value::Int(1), Bytes("composite")}), {}, nullptr},
        {"MediaSetCompositeHandle", {Bytes("setCompositeHandle"), Value::Int(1), Value::Int(2), Bytes("made")},
         Value::Int(1), {}, [](host::Host& h) { EXPECT_EQ(h.MemberMedia(1, 2, "Composite"), Of("made")); }},
        {"MediaGet", {Bytes("getMedia"), Value::Int(1), Value::Int(9), Bytes("Text"), Bytes("moaHandle")},
         Value::List({Value::Int(1), Bytes("third text")}), {}, nullptr},
        {"MediaGetInAnotherFormat", {Bytes("getMedia"), Value::Int(1), Value::Int(9), Bytes("Text"), Bytes("winDIB")},
         Value::List({Value::Int(0), Bytes("")}), {}, nullptr},
        {"MediaSet",
         {Bytes("setMedia"), Value::Int(1), Value::Int(9), Bytes("Sound"), Bytes("moaHandle"), Bytes("abc")},
         Value::Int(1), {}, [](host::Host& h) { EXPECT_EQ(h.MemberMedia(1, 9, "Sound"), Of("abc")); }},
        // The player.
        {"PlayerSetProperty", {Bytes("setPlayerProperty"), Bytes("volume"), Value::Int(7)}, Value::Int(7),
         {"IMoaDrPlayer 12 (#volume, 7)", "IMoaDrPlayer 11 (#volume)"}, nullptr},
        {"PlayerProperty", {Bytes("playerProperty"), Bytes("volume")}, Value::Int(1), {"IMoaDrPlayer 11 (#volume)"},
         nullptr},
        {"PlayerMissingProperty", {Bytes("playerProperty"), Bytes("missing")}, Bytes("none"),
         {"IMoaDrPlayer 11 (#missing)"}, nullptr},
    };
    return rows;
}

// Takes one Row as its parameter and adds the movie contents to the common test host. Changing a
// name, number or medium in SetUp means changing the rows that expect it.
class WrapperSlots : public DXTestHost, public ::testing::WithParamInterface<Row> {
protected:
    // Cast 1 "Internal" holds members 2, 5 ("second") and 9 ("third"); cast 2
    // "Extra" is empty; frame 12 is labelled "intro". The movie's frame, the
    // player's volume and member 2's hilite are set before the host's live
    // values are counted, so that the rows setting them leave the count as it was.
    void SetUp() override {
        // The movie already has its internal cast as number 1, and the rows address this one as 2.
        EXPECT_EQ(h.AddCast("Extra"), 2);
        h.SetMemberMedia(1, 2, "Text", Of("first text"));
        h.SetMemberMedia(1, 5, "Text", Of("second text"));
        // Only member 5 starts with composite data, which MediaCompositeHandle reads;
        // MediaSetCompositeHandle gives member 2 its own.
        h.SetMemberMedia(1, 5, "Composite", Of("composite"));
        h.SetMemberMedia(1, 9, "Text", Of("third text"));
        h.SetMemberName(1, 5, "second");
        h.SetMemberName(1, 9, "third");
        h.SetFrameLabel(12, "intro");

        IHostCallback* cb = h.Callback();
        IMoaDrPlayer* player = nullptr;
        // Each interface is obtained from the one before it: player from callback, movie from
        // player, member from movie. ASSERT stops at the first failure, since the next line would
        // use the pointer.
        ASSERT_EQ(cb->vtbl->QueryInterface(cb, &IID_IMoaDrPlayer, reinterpret_cast<void**>(&player)), HOST_OK);
        IMoaDrMovie* movie = nullptr;
        ASSERT_EQ(player->vtbl->GetActiveMovie(player, &movie), HOST_OK);
        IMoaDrCastMem* member = nullptr;
        const HostMemberRef ref{1, 2};
        ASSERT_EQ(movie->vtbl->GetMember(movie, &ref, &member), HOST_OK);
        // A value of its own for each, as the host shares the value it is given.
        HostValue frame = h.Materialize(Value::Int(1)), volume = h.Materialize(Value::Int(1)),
                  hilite = h.Materialize(Value::Int(1));
        // All three properties start at 1, which the rows that only read volume and hilite expect.
        // The rows that set them use 7 or 8, so a write that did nothing would show.
        EXPECT_EQ(movie->vtbl->SetProp(movie, h.SymbolNumber("frame"), &frame), HOST_OK);
        EXPECT_EQ(player->vtbl->SetProp(player, h.SymbolNumber("volume"), &volume), HOST_OK);
        EXPECT_EQ(member->vtbl->SetProp(member, h.SymbolNumber("hilite"), &hilite), HOST_OK);
        // Values from Materialize belong to the caller, so these references are given up once the
        // properties are set.
        for (HostValue* v : {&frame, &volume, &hilite}) h.Drop(*v);
        // Released in the reverse order of obtaining them. One loop can serve the three types
        // because each interface's table begins with the IMoaUnknown slots.
        for (IMoaUnknown* i : {reinterpret_cast<IMoaUnknown*>(member), reinterpret_cast<IMoaUnknown*>(movie),
                               reinterpret_cast<IMoaUnknown*>(player)})
            i->vtbl->Release(i);
        // Has to come last, so that the values now held by the properties are part of the starting
        // count.
        DXTestHost::SetUp();
    }
};

TEST_P(WrapperSlots, ReachTheirHostSlot) {
    const Row& row = GetParam();
    {
        // The inner block ends the object's life before the handles are counted, so that handles
        // it still holds are not taken for leaks.
        host::Object obj = x->New();
        EXPECT_EQ(obj.Call("wrapperCall", std::span<const Value>(row.args)), row.want);
    }
    // The log must match in full and in order: PlayerSetProperty, for example, expects the write
    // in slot 12 and then the read in slot 11.
    EXPECT_EQ(h.OpenRequests(), row.requests);
    EXPECT_EQ(h.LiveHandles(), 0u) << "handles left behind";
    // Rows without a check pass nullptr, which leaves the function empty, and calling an empty
    // std::function throws.
    if (row.after) row.after(h);
}

// The lambda turns the row's name into the test's name, so names in the table must be unique and
// made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Slots, WrapperSlots, ::testing::ValuesIn(Rows()),
                         [](const ::testing::TestParamInfo<Row>& info) { return std::string(info.param.name); });

} // namespace
