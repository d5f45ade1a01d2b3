// Cast members of the test Xtra in the message window: what Lingo lines on a
// member answer when the asset handles nothing, and that members are let go.
#include "DXTestHost.h"

#include "MessageWindow.h"

#include <sstream>

namespace {

class AssetScript : public DXTestHost {};

TEST_F(AssetScript, UnhandledRequestsAreScriptErrorsThatNameThem) {
    std::ostringstream out;
    {
        xtrahost::MessageWindow w(h, out);
        w.Run("m = new(#dxTestAsset)");
        const struct { const char* line; const char* error; } cases[] = {
            {"put m.bar", "property not found: #bar"},
            {"m.bar = 1", "property not found: #bar"},
            {"put m.nothing(1)", "handler not defined: nothing"},
            {"put m", "a cast member is not a value; put its properties"},
            {"put m.sum(m)", "a cast member is not a value"},
            {"x = new(#noSuchType)", "no loaded Xtra has the cast member type #noSuchType"},
            {"n = 1", nullptr},
            {"n.foo = 2", "only a cast member's properties can be set: n"},
        };
        for (const auto& c : cases) {
            if (!c.error) {
                w.Run(c.line);
                continue;
            }
            try {
                w.Run(c.line);
                ADD_FAILURE() << c.line << " ran";
            } catch (const xtrahost::ScriptError& e) {
                EXPECT_STREQ(e.what(), c.error) << c.line;
            }
        }
        // A member in a variable lives until the variable holds something else.
        w.Run("m.foo = 7");
        w.Run("k = m");
        w.Run("m = 0");
        w.Run("put k.foo");
    }
    EXPECT_EQ(out.str(), "-- 7\n");
}

} // namespace
