/*
 * Checks InstanceLock, which locks gridscope.lock inside the given folder. While the lock is held,
 * a second lock on the same folder fails and reports another holder, and other folders are
 * unaffected. Destroying the holder frees the folder. A folder without the file reports the open
 * error and no other holder.
 */
#include "base/instance_lock.h"

#include "tests/fakes/scratch_dir.h"

#include <gtest/gtest.h>

#include <memory>

namespace gs {
namespace {

TEST(InstanceLock, OneHolderPerFolderUntilItIsReleased) {
    test::ScratchDir home, other;
    auto first = std::make_unique<InstanceLock>(home.path());
    ASSERT_TRUE(first->held()) << first->error();
    {
        const InstanceLock second(home.path());
        EXPECT_FALSE(second.held());
        EXPECT_TRUE(second.heldElsewhere());
        // The file name is appended to the folder directly, so folder paths carry their trailing
        // slash.
        EXPECT_EQ(second.error(), "another Gridscope is already running on " + home.path() + " (" +
                                      home.path() + "gridscope.lock is locked)");
        EXPECT_TRUE(InstanceLock(other.path()).held());
    }
    first.reset();
    EXPECT_TRUE(InstanceLock(home.path()).held());
}

TEST(InstanceLock, FolderWithoutTheFileSaysWhy) {
    const InstanceLock lock("/nonexistent/folder/");
    EXPECT_FALSE(lock.held());
    EXPECT_FALSE(lock.heldElsewhere());
    EXPECT_EQ(lock.error(), "cannot open /nonexistent/folder/gridscope.lock: No such file or directory");
}

}  // namespace
}  // namespace gs
