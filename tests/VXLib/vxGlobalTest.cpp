#include <gtest/gtest.h>

#include "VXLib/vxGlobal.h"

namespace {

TvxObject* Watched;
bool ClearedBeforeDestruction;

class TWatchedObject : public TvxObject {
public:
    ~TWatchedObject() override { ClearedBeforeDestruction = Watched == nullptr; }
};

TEST(vxGlobalTest, FreeAndClearClearsTheVariableBeforeDestroying)
{
    Watched = new TWatchedObject;
    ClearedBeforeDestruction = false;
    FreeAndClear(Watched);
    EXPECT_EQ(Watched, nullptr);
    EXPECT_TRUE(ClearedBeforeDestruction);
    FreeAndClear(Watched);
    EXPECT_EQ(Watched, nullptr);
}

}
