/*
 * Appends lines to a save log in a scratch folder, then puts a symbolic link and a directory under
 * the log's name and expects each append to be refused.
 */
#include "state/SaveLog.h"

#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace
{
using namespace sorbel;

TEST (SaveLog, LinesAreAppendedWithCrLfToARegularFileOnly)
{
    const auto folder = sorbel::test::testHome().getChildFile ("save-log");
    ASSERT_TRUE (folder.createDirectory());
    const auto log = folder.getChildFile ("sorbel_save.log");

    EXPECT_TRUE (appendSaveLogLineIn (folder, "one"));
    EXPECT_TRUE (appendSaveLogLineIn (folder, "two"));
    EXPECT_EQ (log.loadFileAsString(), "one\r\ntwo\r\n");
    ASSERT_TRUE (log.deleteFile());

    // Another user's link in place of the log must not be written through.
    const auto target = folder.getChildFile ("victim.txt");
    ASSERT_TRUE (target.replaceWithText ("untouched"));
    // The link's target exists and is writable, so an append that followed the link would succeed
    // and change the text checked below.
    ASSERT_EQ (::symlink (target.getFullPathName().toRawUTF8(), log.getFullPathName().toRawUTF8()), 0);
    EXPECT_FALSE (appendSaveLogLineIn (folder, "three"));
    EXPECT_EQ (target.loadFileAsString(), "untouched");
    // Removes the link and not its target, which frees the name for the directory.
    ASSERT_TRUE (log.deleteFile());

    ASSERT_TRUE (log.createDirectory());
    EXPECT_FALSE (appendSaveLogLineIn (folder, "four"));
    folder.deleteRecursively();
}
} // namespace
