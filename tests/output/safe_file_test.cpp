// Whole files written beside the run files (images, screenshots): never through a link,
// never over an existing file unless asked, nothing left behind on failure.

#include "output/safe_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "support/files.h"

namespace orbivex {
namespace {

using test_support::list_dir;
using test_support::read_file;
using test_support::TempDir;
using test_support::write_file;

// Each row puts one kind of thing at the path, calls write_file_replacing once and compares the
// returned errno value, then inspects the disk. Links lead into a second temporary folder, so a
// write that followed one would change that folder's file or its listing.
TEST(SafeFile, NeverWritesThroughALinkNorOverAFileUnlessAsked)
{
    enum Before { Nothing, File, Link, DanglingLink, Folder };
    const struct {
        Before before;
        bool overwrite;
        // Expected return value: 0 for success, otherwise the errno code itself.
        int err;
        bool written;  // the name holds the new bytes as a regular file afterwards
    } cases[] = {
        {Nothing, false, 0, true},
        {Nothing, true, 0, true},
        {File, false, EEXIST, false},
        {File, true, 0, true},
        {Link, false, EEXIST, false},
        {Link, true, 0, true},
        {DanglingLink, false, EEXIST, false},
        {DanglingLink, true, 0, true},
        {Folder, false, EEXIST, false},
        {Folder, true, EISDIR, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "before " << c.before << ", overwrite " << c.overwrite);
        TempDir dir, outside;
        const std::string target = outside / "precious.txt";
        write_file(target, "keep me\n");
        const std::string path = dir / "chart.png";
        int made = 0;
        if (c.before == File) write_file(path, "earlier\n");
        if (c.before == Link) made = ::symlink(target.c_str(), path.c_str());
        // The link's target does not exist. Creating a file through the link would make new.txt in
        // the outside folder, and the listing below would then hold two names.
        if (c.before == DanglingLink) made = ::symlink((outside / "new.txt").c_str(), path.c_str());
        if (c.before == Folder) made = ::mkdir(path.c_str(), 0755);
        // Stays 0 for Nothing and File, so this stops the test only when symlink or mkdir failed.
        ASSERT_EQ(made, 0);

        EXPECT_EQ(write_file_replacing(path, "new bytes", c.overwrite), c.err);
        struct stat st {};
        // lstat examines the name itself. stat would follow a surviving link to precious.txt and
        // report a regular file, hiding that the link was not replaced.
        ASSERT_EQ(::lstat(path.c_str(), &st), 0);
        if (c.written) {
            EXPECT_TRUE(S_ISREG(st.st_mode));
            EXPECT_EQ(read_file(path), "new bytes");
        } else if (c.before == File) {
            EXPECT_EQ(read_file(path), "earlier\n");
        }
        EXPECT_EQ(read_file(target), "keep me\n");
        EXPECT_EQ(list_dir(outside.path()), std::vector<std::string>{"precious.txt"});
        EXPECT_EQ(list_dir(dir.path()), std::vector<std::string>{"chart.png"});  // no part file left
    }
    // With no parent folder the call must return ENOENT, even when overwriting is allowed.
    EXPECT_EQ(write_file_replacing("/nonexistent-folder/chart.png", "x", true), ENOENT);
}

}  // namespace
}  // namespace orbivex
