/*
 * Loads a small plugin and calls a function in it, then checks that names without an absolute
 * path, missing files and files that are no library are each refused with their own error code.
 */
#include "platform/fs/CZuLibrary.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace {

TEST(CZuLibrary, LoadsByAbsolutePathOnly) {
    CZuLibrary lib;
    ASSERT_TRUE(lib.Load(UPD_FS_TEST_PLUGIN).IsSuccess()) << lib.GetErrorText();
    auto answer = reinterpret_cast<int (*)()>(lib.GetFunction("FsTestPluginAnswer"));
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(answer(), 42);
    // A failed lookup returns null and leaves its reason in the object.
    EXPECT_EQ(lib.GetFunction("NoSuchFunction"), nullptr);
    EXPECT_EQ(lib.GetErrorCode(), ENOENT);
    EXPECT_NE(lib.GetErrorText().find("NoSuchFunction"), std::string::npos);

    CZuLibrary other;
    // The system loader would look up a bare name along its search path, so it is refused before
    // that.
    EXPECT_EQ(other.Load("QdInstallClient.dll").GetErrorCode(), EINVAL);
    EXPECT_EQ(other.Load("libfstestplugin.so").GetErrorCode(), EINVAL);
    EXPECT_EQ(other.Load("/nonexistent/lib.so").GetErrorCode(), ENOENT);
    EXPECT_EQ(other.Load("/tmp").GetErrorCode(), ENOENT);
    EXPECT_EQ(other.Load(nullptr).GetErrorCode(), EINVAL);
    EXPECT_FALSE(other.IsLoaded());
    EXPECT_EQ(other.GetFunction("FsTestPluginAnswer"), nullptr);
    // Not a library: the loader's reason is kept.
    EXPECT_EQ(other.Load("/etc/hostname").GetErrorCode(), ENOEXEC);
    EXPECT_FALSE(other.GetErrorText().empty());
}

}  // namespace
