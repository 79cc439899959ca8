// Finding the message base, end to end: the tool in a pseudo-terminal with a
// stand-in message utility on PATH, the installation in a temporary tree.
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/support/installation_fixture.h"
#include "tests/support/pty_session.h"
#include "tests/support/reports.h"
#include "tests/support/screens.h"
#include "message_header.h"

namespace talvik::test {
namespace {

// Everything created, written, moved in or deleted in a directory while the
// object lives.
class DirectoryWatch {
 public:
  // Watching starts in the constructor, so files a test writes beforehand do not show up. If
  // inotify_init1 fails, the short circuit skips inotify_add_watch. Either failure is recorded
  // without ending the test.
  explicit DirectoryWatch(const std::string& directory)
      : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    if (fd_ < 0 || inotify_add_watch(fd_, directory.c_str(),
                                     IN_CREATE | IN_MODIFY | IN_MOVED_TO | IN_DELETE) < 0) {
      ADD_FAILURE() << "cannot watch " << directory;
    }
  }
  ~DirectoryWatch() { close(fd_); }
  DirectoryWatch(const DirectoryWatch&) = delete;
  DirectoryWatch& operator=(const DirectoryWatch&) = delete;

  /// The names touched so far, one per event.
  std::vector<std::string> names() {
    // The events are read in place through inotify_event pointers, so the buffer needs that type's
    // alignment.
    alignas(inotify_event) char buffer[4096];
    ssize_t got;
    // The descriptor is non-blocking: once the queue is drained, read returns -1 and the loop ends
    // instead of waiting for another event.
    while ((got = read(fd_, buffer, sizeof buffer)) > 0) {
      for (char* p = buffer; p < buffer + got;) {
        const auto* event = reinterpret_cast<const inotify_event*>(p);
        // An event that carries no name has len 0. It is kept as an empty string, so it still
        // breaks a comparison with an empty list.
        names_.emplace_back(event->len > 0 ? event->name : "");
        // len counts the null padding after the name as well, so stepping by it lands on the next
        // event where the length of the name alone might not.
        p += sizeof(inotify_event) + event->len;
      }
    }
    // The list grows over the life of the object: a second call returns the earlier names again,
    // followed by the new ones.
    return names_;
  }

 private:
  int fd_;
  std::vector<std::string> names_;
};

TEST(FailureScreen, TellsWhyTheInstallationWasNotFound) {
  const char* const noRa = " REMOTEACCESS enviroment not set up in Autoexec.BAT file";
  const char* const noConfig = " CONFIG.RA file missing.";
  struct Case {
    const char* name;
    std::function<void(Installation&, PtyOptions&)> setUp;
    const char* message;
  };
  const Case cases[] = {
      {"no RA", [](Installation&, PtyOptions& o) { o.env = withEntry(o.env, "RA", ""); }, noRa},
      {"empty RA", [](Installation&, PtyOptions& o) { o.env = withEntry(o.env, "RA", "RA="); },
       noRa},
      {"empty lower-case ra after RA",
       [](Installation&, PtyOptions& o) { o.env.push_back("ra="); }, noRa},
      {"CONFIG.RA empty",
       [](Installation& inst, PtyOptions&) { inst.dir().write("c/ra/CONFIG.RA", ""); }, noConfig},
      // Line input ends at the end-of-text byte: the board's file read as empty.
      {"CONFIG.RA that begins with byte 1Ah",
       [](Installation& inst, PtyOptions&) {
         std::string bytes = demo::configBytes("C:\\RA\\MSGBASE");
         // Only the first byte differs from a configuration that names the message base, so the
         // message can be put down to that byte alone.
         bytes[0] = '\x1A';
         inst.dir().write("c/ra/CONFIG.RA", bytes);
       },
       noConfig},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Installation inst;
    // A deleted header lies ready, so a run that reached the base after all would have something
    // to offer.
    inst.writeHeaders({kDeletedHeader});
    const std::string headers = inst.headerBytes();
    PtyOptions options = inst.toolOptions();
    // Each case may change the tree or the environment, so this has to come after the options are
    // built and before the session starts.
    c.setUp(inst, options);
    DirectoryWatch work(inst.dir().path("work"));
    PtySession s(options);

    EXPECT_TRUE(showsScreen(s, screen({"", c.message})));
    EXPECT_EQ(s.waitExit(), 0);
    EXPECT_EQ(inst.headerBytes(), headers);
    EXPECT_EQ(inst.utilityLog(), "");
    // Events also catch a scratch file that was made and deleted again during the run, which a
    // look at the folder afterwards would miss.
    EXPECT_EQ(work.names(), std::vector<std::string>{});
  }
}

TEST(FailureScreen, MissingConfigurationLeavesAnEmptyOneBehind) {
  Installation inst;
  // If the file could not be removed, the run would meet an intact configuration and prove
  // nothing, so the test stops here.
  ASSERT_EQ(unlink(inst.dir().path("c/ra/CONFIG.RA").c_str()), 0);
  PtySession s(inst.toolOptions());

  EXPECT_TRUE(showsScreen(s, screen({"", " CONFIG.RA file missing."})));
  EXPECT_EQ(s.waitExit(), 0);
  ASSERT_TRUE(inst.dir().exists("c/ra/CONFIG.RA"));  // spelled as the tool names it
  EXPECT_EQ(inst.dir().read("c/ra/CONFIG.RA"), "");
  EXPECT_FALSE(inst.dir().exists("c/ra/msgbase/MSGHDR.BBS"));
}

TEST(Location, MissingRaDirectoryIsReportedAsPathNotFound) {
  Installation inst;
  PtyOptions options = inst.toolOptions();
  options.env = withEntry(options.env, "RA", "RA=C:\\NOPE");
  PtySession s(options);

  EXPECT_TRUE(s.waitForText(reportText("Path not found"))) << s.screenText();
  EXPECT_TRUE(s.waitForText("Hit any key to return to system")) << s.screenText();
  // This path waits for a key before it ends, unlike the failure screens above, and it still exits
  // with status 0.
  EXPECT_EQ(pressUntilExit(s), 0);
  EXPECT_FALSE(inst.dir().exists("c/NOPE"));
  EXPECT_EQ(inst.utilityLog(), "");
}

// RA is found in any case, and ".." takes the folder before it off the
// name's text, so that folder need not exist; nothing is made on the way,
// and a decline runs no utility.
TEST(Location, RaEntriesThatLeadToTheBase) {
  struct Case {
    const char* label;
    const char* entry;
  };
  const Case cases[] = {
      {"lower-case entry", "ra=c:\\ra"},
      {"'..' after a missing folder", "RA=C:\\NOSUCH\\..\\RA"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Installation inst;
    inst.writeHeaders({kDeletedHeader});
    PtyOptions options = inst.toolOptions();
    options.env = withEntry(options.env, "RA", c.entry);
    PtySession s(options);

    // The sender comes from the header written above, so seeing it proves that the entry led to
    // this base.
    EXPECT_TRUE(s.waitForText(" From : " + kDeletedHeader.from)) << s.screenText();
    s.send("n");
    EXPECT_TRUE(showsScreen(s, summaryScreen(0)));
    EXPECT_EQ(s.waitExit(), 0);
    EXPECT_EQ(inst.utilityLog(), "");
    EXPECT_FALSE(inst.dir().exists("c/NOSUCH"));
    // The host's file names may be case-sensitive, so a folder made in lower case would slip past
    // the check before this one.
    EXPECT_FALSE(inst.dir().exists("c/nosuch"));
  }
}

TEST(Location, ShortConfigurationPointsAtTheRootOfTheDrive) {
  Installation inst;
  inst.writeHeaders({kDeletedHeader});
  const std::string headers = inst.headerBytes();
  // Byte 995, the field's length, lies beyond the end: length 0.
  inst.dir().write("c/ra/CONFIG.RA", std::string(995, 'M'));
  PtySession s(inst.toolOptions());

  EXPECT_TRUE(showsScreen(s, summaryScreen(0)));
  EXPECT_EQ(s.waitExit(), 0);
  ASSERT_TRUE(inst.dir().exists("c/MSGHDR.BBS"));
  // With an empty path the header file is looked for in the root of the drive and left there
  // empty, which is why the summary counts 0.
  EXPECT_EQ(inst.dir().read("c/MSGHDR.BBS"), "");
  EXPECT_EQ(inst.headerBytes(), headers);
}

TEST(Location, UndeleteIsOnDiskBeforeTheUtilityRunsOnce) {
  Installation inst;
  inst.writeHeaders({kLiveHeader, kDeletedHeader, kLiveHeader});
  std::string expected = inst.headerBytes();
  // The deleted header is the second of three, so its record starts at kHeaderSize. Only its
  // attribute byte changes in the expected copy, and the comparisons below fail if either
  // neighbour is touched.
  expected[kHeaderSize + header_offset::Attribute] = 0x00;
  // This stand-in also keeps the header file and the working directory as
  // it found them.
  demo::writeFile(inst.dir().path("bin/ramsg"),
                  "#!/bin/sh\n"
                  "echo \"$*\" >> '" + inst.dir().path("ramsg.log") + "'\n"
                  "cp '" + inst.headerPath() + "' '" + inst.dir().path("seen.bbs") + "'\n"
                  "pwd > '" + inst.dir().path("cwd") + "'\n"
                  "ls -A > '" + inst.dir().path("listing") + "'\n");
  // The script is found on PATH and needs the execute bit. Its own output goes outside the work
  // folder, so it appears neither in the listing nor in the watch.
  ASSERT_EQ(chmod(inst.dir().path("bin/ramsg").c_str(), 0755), 0);
  DirectoryWatch work(inst.dir().path("work"));
  PtySession s(inst.toolOptions());

  ASSERT_TRUE(s.waitForText("  Undelete ?")) << s.screenText();
  // The prompt is still open, so nothing may have run the utility yet.
  EXPECT_EQ(inst.utilityLog(), "");
  s.send("y");
  EXPECT_TRUE(s.waitForText(" Undeleted  1  File(s)")) << s.screenText();
  EXPECT_EQ(s.waitExit(), 0);

  // The script appends a line on each run, so this one line means a single run with "index" as its
  // only argument.
  EXPECT_EQ(inst.utilityLog(), "index\n");
  // The copy was taken while the utility ran, so it shows that the change had reached the file by
  // then.
  EXPECT_EQ(inst.dir().read("seen.bbs"), expected);
  EXPECT_EQ(inst.headerBytes(), expected);
  char workPath[4096];
  // The temporary path may contain symbolic links, so the resolved form is what the script's pwd
  // is compared with.
  ASSERT_NE(realpath(inst.dir().path("work").c_str(), workPath), nullptr);
  EXPECT_EQ(inst.dir().read("cwd"), std::string(workPath) + "\n");
  EXPECT_EQ(inst.dir().read("listing"), "");
  EXPECT_EQ(work.names(), std::vector<std::string>{});
}

TEST(Location, CommandLineTextShowsOnlyTheClosingBlock) {
  Installation inst;
  inst.writeHeaders({kDeletedHeader});
  const std::string headers = inst.headerBytes();
  // Without the argument, a missing configuration brings up its own message and leaves an empty
  // file behind, so this run would show if the tool had looked for it.
  ASSERT_EQ(unlink(inst.dir().path("c/ra/CONFIG.RA").c_str()), 0);
  DirectoryWatch work(inst.dir().path("work"));
  PtySession s(inst.toolOptions({"hello"}));

  EXPECT_TRUE(showsScreen(s, screen(closingRows())));
  EXPECT_EQ(s.waitExit(), 0);
  EXPECT_FALSE(inst.dir().exists("c/ra/CONFIG.RA"));  // never probed
  EXPECT_EQ(inst.headerBytes(), headers);
  EXPECT_EQ(inst.utilityLog(), "");
  EXPECT_EQ(work.names(), std::vector<std::string>{});
}

TEST(Location, AUsersOwnScratchFileIsLeftAlone) {
  Installation inst;
  inst.writeHeaders({kLiveHeader});
  // Written before the watch starts, so that its own creation is not counted.
  inst.dir().write("work/x.lax", "the user's own notes\r\n");
  DirectoryWatch work(inst.dir().path("work"));
  PtySession s(inst.toolOptions());

  EXPECT_TRUE(showsScreen(s, summaryScreen(0)));
  EXPECT_EQ(s.waitExit(), 0);
  EXPECT_EQ(inst.dir().read("work/x.lax"), "the user's own notes\r\n");
  // Equal contents alone would not reveal a file rewritten with the same bytes or deleted and made
  // anew, but either would leave events.
  EXPECT_EQ(work.names(), std::vector<std::string>{});
}

}  // namespace
}  // namespace talvik::test
