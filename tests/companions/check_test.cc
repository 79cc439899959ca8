// talvik-check, the program itself: its report on the demo installation,
// on each usual mistake (cross-checked against what talvik then does), on
// trees in either letter case, and that it changes nothing on disk.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "demo/board.h"
#include "tests/support/fault_tmpfs.h"
#include "tests/support/installation_fixture.h"
#include "tests/support/pipes.h"
#include "tests/support/processes.h"
#include "tests/support/program_run.h"
#include "tests/support/pty_session.h"
#include "tests/support/ramsg_stand_ins.h"
#include "tests/support/reports.h"
#include "tests/support/strace_runs.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tree_snapshot.h"
#include "message_header.h"

namespace talvik::test {
namespace {

using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::Not;

using Environment = std::vector<std::string>;

// "@" in an expected line stands for the installation's root.
ProgramResult runCheck(const Environment& env, const std::string& cwd,
                       const std::vector<std::string>& args = {}) {
  ProgramRun run;
  run.argv = {TALVIK_CHECK_BINARY};
  // The program's own path is argv's first entry and args follow it, so a caller lists only real
  // arguments. With the default empty list the check runs without an argument, which is the mode
  // that looks at the installation.
  run.argv.insert(run.argv.end(), args.begin(), args.end());
  run.env = env;
  run.cwd = cwd;
  return runProgram(run);
}

// talvik with its output in a pipe (so no pause) and `answers` as its keys.
ProgramResult runTalvik(Installation& installation, const Environment& env,
                        const std::string& cwd, const std::string& answers = "") {
  // The keys are written to a file inside the installation's own directory, so calling this
  // changes the tree. A test that compares snapshots must write its answers before the first one
  // and start talvik through runProgram instead, as CheckChangesNothing does.
  installation.dir().write("answers", answers);
  ProgramRun run;
  run.argv = {TALVIK_BINARY};
  run.env = env;
  run.cwd = cwd;
  run.stdinFile = installation.dir().path("answers");
  return runProgram(run);
}

// The fixture's stand-in ramsg answers no probe, as a ramsg of someone
// else's would not.
const std::string kReadyOther =
    "ready: talvik would find the base and could write it, and would then run ramsg index; that "
    "ramsg is not one of talvik's, so the check cannot tell whether it rebuilds the index";
// Begins with a comma because it is appended to a finished probe line, such as "(exit status 2)"
// or "was stopped". As a std::string at namespace scope it is initialised in order of definition,
// so it and kReadyOther must stay above kIndexVerdicts, whose rows copy them while that table is
// built.
const std::string kNotOneOfTalviks =
    ", so it is not one of talvik's ramsg programs; talvik would run it all the same";

// --- the demo installation ---

TEST(CheckDemo, ListsEveryDeletedHeaderOfTheDemoAndIsReady) {
  // Compares the whole report of the demo as one string, so a change in wording, order or spacing
  // of a line shows up here, where the other tests look for single lines. It then runs talvik on
  // the same tree to confirm that the three headers listed as deleted are the ones it can
  // undelete.
  TempDir dir;
  const std::string root = dir.path();
  ASSERT_EQ(makeDemoWithStandIn(root), 0);
  const Environment env = installationEnvironment(root);

  const ProgramResult result = runCheck(env, root);
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(result.err, "");
  // The figures depend on each other: 6 records of 187 bytes make the 1122 bytes of the header
  // file, and records 2, 4 and 6 give the 3 in the totals line. A change to the demo's messages
  // has to be carried through all of these lines, the message texts included.
  EXPECT_EQ(result.out, rooted(
      "talvik-check 1.0: the installation as talvik would find it; nothing is changed\n"
      "RA: C:\\RA\n"
      "drive C: TALVIK_DRIVE_C=@/c, a folder\n"
      "installation folder: C:\\RA -> @/c/ra, a folder, readable, writable\n"
      "CONFIG.RA: C:\\RA\\CONFIG.RA -> @/c/ra/config.ra, a file of 1200 bytes, readable, writable\n"
      "base directory field: 13 bytes \"C:\\RA\\MSGBASE\"\n"
      "base directory: C:\\RA\\MSGBASE\\\n"
      "MSGHDR.BBS: C:\\RA\\MSGBASE\\MSGHDR.BBS -> @/c/ra/msgbase/msghdr.bbs, a file of 1122 bytes, "
      "readable, writable\n"
      "records: 6 of 187 bytes\n"
      "deleted: record 2, area 3, date \"12-02-26\", time \"21:40\", from \"Bert Caller\", "
      "to \"Anna Sysop\", subject \"Door game keeps hanging up\"\n"
      "deleted: record 4, area 12, date \"12-04-26\", time \"23:59\", from \"Dirk Modem\", "
      "to \"Carla Point\", subject \"Re: Fidonet nodelist for December\"\n"
      "deleted: record 6, area 5, date \"12-06-26\", time \"02:17\", from \"Frank Baud\", "
      "to \"All\", subject \"Looking for a 14k4 modem init string\"\n"
      "totals: 6 headers, 3 deleted\n"
      "MSGIDX.BBS: C:\\RA\\MSGBASE\\MSGIDX.BBS -> @/c/ra/msgbase/msgidx.bbs, a file of 18 bytes, "
      "readable, writable\n"
      "MSGTOIDX.BBS: C:\\RA\\MSGBASE\\MSGTOIDX.BBS -> @/c/ra/msgbase/msgtoidx.bbs, a file of 216 "
      "bytes, readable, writable\n"
      "MSGINFO.BBS: C:\\RA\\MSGBASE\\MSGINFO.BBS -> @/c/ra/msgbase/msginfo.bbs, a file of 406 "
      "bytes, readable, writable\n"
      "MSGTXT.BBS: C:\\RA\\MSGBASE\\MSGTXT.BBS -> @/c/ra/msgbase/msgtxt.bbs, a file of 1792 bytes, "
      "readable, writable\n"
      "index: MSGIDX.BBS, MSGTOIDX.BBS and MSGINFO.BBS agree with the 6 headers\n"
      "message: record 2, number 2, area 3, block 1\n"
      "text: \"Hi Anna,\"\n"
      "text: \"the door game hangs up whenever two of us play at once.\"\n"
      "text: \"It worked before the new FOSSIL driver.\"\n"
      "message: record 4, number 4, area 12, blocks 3 to 4\n"
      "text: \"> The December nodelist is in the file area now, NODELIST.339.\"\n"
      "text: \"Thanks Carla, got it. The diff against November is only 40 kB this time,\"\n"
      "text: \"so the points with slow modems can fetch the diff instead of the whole list,\"\n"
      "message: record 6, number 6, area 5, block 6\n"
      "warning: record 6 is marked as unsent netmail: undeleting it may send it out again\n"
      "text: \"Hello all,\"\n"
      "text: \"does anyone have an init string for the new 14k4 modem on node 2?\"\n"
      "text: \"Frank\"\n"
      "index command: /bin/sh -c \"ramsg index\" (no COMSPEC entry)\n"
      "ramsg: @/bin/ramsg\n"
      "probe: it gave no answer to --talvik-probe (exit status 2)" + kNotOneOfTalviks + "\n"
      "by hand: RA='C:\\RA' TALVIK_DRIVE_C='@/c' '@/bin/ramsg' index\n" +
      kReadyOther + "\n",
      root));

  // talvik then asks about exactly those three.
  TempDir answers;
  // One key for each of the three deleted headers. The file lies in a temporary directory of its
  // own, apart from the demo tree, so the installation holds nothing that the demo did not put
  // there.
  answers.write("yyy", "yyy");
  const ProgramResult run = runProgram({TALVIK_BINARY}, env, root, answers.path("yyy"));
  EXPECT_THAT(run.out, HasSubstr(" Undeleted  3  File(s)"));
  EXPECT_EQ(demo::readFile(root + "/ramsg.log"), "index\n");
}

// --- the usual mistakes, each cross-checked against talvik ---

struct Mistake {
  // Shown through SCOPED_TRACE, which makes it the only thing that tells which row of the loop a
  // failure belongs to.
  const char* label;
  // Applied to a complete installation and its environment, after the headers are written and
  // before either program starts. It may therefore unlink or replace what the fixture laid out,
  // and what it does to the environment reaches the check and talvik alike.
  std::function<void(Installation&, Environment&)> make;
  // Each entry must equal a whole line of the report once "@" is replaced; their order is not
  // tested. The list may be empty, as for a wildcard in RA, and then the verdict and the problem
  // line alone are compared.
  std::vector<std::string> lines;  // lines the report must hold
  std::string verdict;             // its last line
  // A row fills either this or talvikScreen. When this one is not empty, expectTalvikAsPredicted
  // uses it and ignores the other; when it is empty, talvikScreen must hold the text, leading
  // space included, since it is compared between two line ends.
  std::string talvikReport;        // the message of talvik's report, or
  std::string talvikScreen;        // the line of talvik's own screen
};

// withEntry takes a whole NAME=value entry as its last argument, and an empty one takes the
// variable out. That is not the same as setEntry with an empty value: the first two rows of
// kMistakes expect "is not set" for the one and "is empty" for the other.
void unsetEntry(Environment& env, const std::string& name) { env = withEntry(env, name, ""); }

// Each row spoils an otherwise working installation in one way. Its verdict is the exact last line
// with "@" for the root, and besides the lines listed the report must hold a "problem: " line
// quoting the row's talvikReport or talvikScreen. A new row has to satisfy both programs, as the
// loop below runs them one after the other on the same tree.
const Mistake kMistakes[] = {
    {"no TALVIK_DRIVE_C",
     [](Installation&, Environment& env) { unsetEntry(env, "TALVIK_DRIVE_C"); },
     {"drive C: TALVIK_DRIVE_C is not set",
      "CONFIG.RA: C:\\RA\\CONFIG.RA, not reachable: drive C: has no host folder"},
     "not ready: TALVIK_DRIVE_C is not set: set it to the host folder of drive C:",
     "Path not found",
     ""},
    {"an empty TALVIK_DRIVE_C",
     [](Installation&, Environment& env) { setEntry(env, "TALVIK_DRIVE_C", ""); },
     {"drive C: TALVIK_DRIVE_C is empty, as if not set"},
     "not ready: TALVIK_DRIVE_C is empty: set it to the host folder of drive C:",
     "Path not found",
     ""},
    // A folder under an ordinary file is as missing as any other: the
    // drive has no folder, and talvik finds no path.
    {"TALVIK_DRIVE_C under an ordinary file",
     [](Installation& i, Environment& env) {
       // With an ordinary file at "plain", looking up "plain/c" fails because a component of the
       // path is not a directory, which is a different host error from a missing name. The
       // expected lines treat the two alike.
       i.dir().write("plain", "an ordinary file");
       setEntry(env, "TALVIK_DRIVE_C", i.dir().path("plain/c"));
     },
     {"drive C: TALVIK_DRIVE_C=@/plain/c, not a folder",
      "installation folder: C:\\RA, not reachable: drive C: has no host folder",
      "CONFIG.RA: C:\\RA\\CONFIG.RA, not reachable: drive C: has no host folder",
      "problem: drive C: has no host folder; talvik would stop with \"Path not found\" as it "
      "probes CONFIG.RA"},
     "not ready: TALVIK_DRIVE_C=@/plain/c is not a folder: set it to the host folder of drive C:",
     "Path not found",
     ""},
    {"RA naming a folder that is not there",
     [](Installation&, Environment& env) { setEntry(env, "RA", "C:\\BBS"); },
     {"installation folder: C:\\BBS -> @/c/BBS, missing",
      "CONFIG.RA: C:\\BBS\\CONFIG.RA, not reachable: there is no folder C:\\BBS (looked in @/c)"},
     "not ready: there is no folder C:\\BBS (looked in @/c): set RA to the folder that holds "
     "the board's CONFIG.RA",
     "Path not found",
     ""},
    {"RA naming the wrong folder",
     [](Installation& i, Environment& env) {
       // The folder is made in lower case while RA says C:\BBS, so the report shows the real name,
       // @/c/bbs. In the row before, where nothing matches, the path keeps RA's own spelling,
       // @/c/BBS.
       i.dir().makeDirectory("c/bbs");
       setEntry(env, "RA", "C:\\BBS");
     },
     {"CONFIG.RA: C:\\BBS\\CONFIG.RA -> @/c/bbs/CONFIG.RA, missing",
      "problem: there is no CONFIG.RA; talvik's probe would create an empty one at "
      "@/c/bbs/CONFIG.RA and then show \" CONFIG.RA file missing.\""},
     "not ready: C:\\BBS holds no CONFIG.RA: set RA to the folder that holds the board's "
     "CONFIG.RA",
     "",
     " CONFIG.RA file missing."},
    // Not RA's fault: RA='C:\' would find CONFIG.RA, and then miss its
    // base directory, C:\RA\MSGBASE, one folder down again.
    {"a drive variable one folder too deep",
     [](Installation& i, Environment& env) { setEntry(env, "TALVIK_DRIVE_C", i.dir().path("c/ra")); },
     {"problem: there is no folder C:\\RA (looked in @/c/ra); talvik would stop with \"Path not "
      "found\" as it probes CONFIG.RA"},
     "not ready: there is no folder C:\\RA (looked in @/c/ra): TALVIK_DRIVE_C names the "
     "installation folder itself, which holds CONFIG.RA, not the root of the drive: set it to the "
     "drive's root, the folder above (export TALVIK_DRIVE_C='@/c')",
     "Path not found",
     ""},
    {"RA naming CONFIG.RA itself",
     [](Installation&, Environment& env) { setEntry(env, "RA", "C:\\RA\\CONFIG.RA"); },
     {"CONFIG.RA: C:\\RA\\CONFIG.RA\\CONFIG.RA, not reachable: C:\\RA\\CONFIG.RA is a file "
      "(@/c/ra/CONFIG.RA), not a folder"},
     "not ready: RA names the file C:\\RA\\CONFIG.RA, not a folder: set it to the folder that "
     "holds CONFIG.RA (export RA='C:\\RA')",
     "Path not found",
     ""},
    {"RA climbing above its drive's root",
     [](Installation&, Environment& env) { setEntry(env, "RA", "C:\\..\\RA"); },
     {"CONFIG.RA: C:\\..\\RA\\CONFIG.RA, not reachable: C:\\.. climbs above the root of its "
      "drive"},
     "not ready: C:\\.. climbs above the root of its drive: set RA to the folder that holds the "
     "board's CONFIG.RA",
     "Path not found",
     ""},
    {"a relative drive folder used from another folder",
     [](Installation&, Environment& env) { setEntry(env, "TALVIK_DRIVE_C", "c"); },
     {"drive C: TALVIK_DRIVE_C=c, not a folder seen from @/work (a relative path)"},
     "not ready: TALVIK_DRIVE_C=c is relative and names no folder from @/work: set it to the "
     "absolute host path of drive C:",
     "Path not found",
     ""},
    {"RA not set",
     [](Installation&, Environment& env) { unsetEntry(env, "RA"); },
     {"RA: not set", "drive C: TALVIK_DRIVE_C=@/c, a folder"},
     "not ready: RA is not set: set it to the DOS name of the RemoteAccess folder, for example "
     "export RA='C:\\RA'",
     "",
     " REMOTEACCESS enviroment not set up in Autoexec.BAT file"},
    {"RA with a wildcard",
     [](Installation&, Environment& env) { setEntry(env, "RA", "C:\\R?"); },
     {},
     "not ready: RA holds a * or ?: set it to the plain DOS name of the folder that holds "
     "CONFIG.RA",
     "Bad file name",
     ""},
    {"an empty CONFIG.RA",
     [](Installation& i, Environment&) { i.dir().write("c/ra/CONFIG.RA", ""); },
     {"CONFIG.RA: C:\\RA\\CONFIG.RA -> @/c/ra/CONFIG.RA, a file of 0 bytes, readable, writable",
      "problem: CONFIG.RA is empty; talvik would show \" CONFIG.RA file missing.\""},
     "not ready: CONFIG.RA at @/c/ra/CONFIG.RA is empty (a run with RA naming the wrong folder "
     "leaves one): put the board's CONFIG.RA there, or remove it and set RA to the folder that "
     "holds the board's CONFIG.RA",
     "",
     " CONFIG.RA file missing."},
    {"a CONFIG.RA that begins with the end-of-text byte",
     [](Installation& i, Environment&) {
       // Starts from a complete configuration and replaces its first byte alone, so the file keeps
       // its full size. Only the reading as text makes it empty, which is why the problem line
       // differs from the one for a file of 0 bytes while the verdict is the same.
       std::string bytes = demo::configBytes("C:\\RA\\MSGBASE");
       bytes[0] = '\x1A';
       i.dir().write("c/ra/CONFIG.RA", bytes);
     },
     {"problem: CONFIG.RA begins with byte 1Ah, which ends a text file, so it reads as empty; "
      "talvik would show \" CONFIG.RA file missing.\""},
     "not ready: CONFIG.RA at @/c/ra/CONFIG.RA is empty (a run with RA naming the wrong folder "
     "leaves one): put the board's CONFIG.RA there, or remove it and set RA to the folder that "
     "holds the board's CONFIG.RA",
     "",
     " CONFIG.RA file missing."},
    {"CONFIG.RA a folder",
     [](Installation& i, Environment&) {
       ::unlink(i.dir().path("c/ra/CONFIG.RA").c_str());
       // The file has to be unlinked first, since a directory cannot be made under a name that is
       // taken.
       i.dir().makeDirectory("c/ra/CONFIG.RA");
     },
     {"problem: CONFIG.RA is a folder; talvik would stop with \"Path/File access error\" as it "
      "probes CONFIG.RA"},
     "not ready: CONFIG.RA at @/c/ra/CONFIG.RA is not an ordinary file: set RA to the folder "
     "that holds the board's CONFIG.RA",
     "Path/File access error",
     ""},
    {"a base directory that names a folder without MSGHDR.BBS",
     [](Installation& i, Environment&) { i.writeConfig("C:\\RA"); },
     {"base directory: C:\\RA\\", "MSGHDR.BBS: C:\\RA\\MSGHDR.BBS -> @/c/ra/MSGHDR.BBS, missing",
      "problem: there is no MSGHDR.BBS; talvik would create an empty one at @/c/ra/MSGHDR.BBS "
      "and show \" No messages undeleted\""},
     "not ready: there is no MSGHDR.BBS at @/c/ra/MSGHDR.BBS: the base directory in CONFIG.RA, "
     "RA or a drive mapping does not lead to the message base",
     "",
     " No messages undeleted"},
    {"a base directory that is not there",
     [](Installation& i, Environment&) { i.writeConfig("C:\\MSGS"); },
     {"MSGHDR.BBS: C:\\MSGS\\MSGHDR.BBS, not reachable: there is no folder C:\\MSGS (looked in "
      "@/c)"},
     "not ready: there is no folder C:\\MSGS (looked in @/c): the base directory in CONFIG.RA, "
     "RA or a drive mapping does not lead to the message base",
     "Path not found",
     ""},
    {"a base directory on a drive without a folder",
     [](Installation& i, Environment&) { i.writeConfig("D:\\MSGBASE"); },
     {"drive D: TALVIK_DRIVE_D is not set",
      "MSGHDR.BBS: D:\\MSGBASE\\MSGHDR.BBS, not reachable: drive D: has no host folder"},
     "not ready: TALVIK_DRIVE_D is not set: set it to the host folder of drive D:",
     "Path not found",
     ""},
    {"a wildcard in the base directory",
     [](Installation& i, Environment&) { i.writeConfig("C:\\RA\\MSG*"); },
     {"base directory: C:\\RA\\MSG*\\"},
     "not ready: the base directory in CONFIG.RA holds a * or ?: RA or CONFIG.RA is not the "
     "board's",
     "Bad file name",
     ""},
    {"TALVIK_DRIVE_C spelt in lower case",
     [](Installation& i, Environment& env) {
       // The correct entry must go before the lower-case one is added. If it stayed, drive C:
       // would have its folder and the misspelt name would make no difference to the run.
       unsetEntry(env, "TALVIK_DRIVE_C");
       env.push_back("TALVIK_DRIVE_c=" + i.dir().path("c"));
     },
     {"drive C: TALVIK_DRIVE_C is not set; TALVIK_DRIVE_c is, but is not taken for it"},
     "not ready: TALVIK_DRIVE_C is not set, but TALVIK_DRIVE_c is: a drive variable's name "
     "must be upper case; rename it TALVIK_DRIVE_C",
     "Path not found",
     ""},
    // A device is read as a file: one that gives nothing holds no header.
    {"MSGHDR.BBS a device",
     [](Installation& i, Environment&) {
       ::unlink(i.headerPath().c_str());
       // A link to /dev/null gives a device under the header's name without the privilege that
       // making a device node takes. Reading it ends at once, hence 0 headers. The result of
       // symlink is kept only in an unused variable: if the call failed, the lines expected below
       // would not appear.
       [[maybe_unused]] const int made = ::symlink("/dev/null", i.headerPath().c_str());
     },
     {"MSGHDR.BBS: C:\\RA\\MSGBASE\\MSGHDR.BBS -> @/c/ra/msgbase/MSGHDR.BBS, a device, readable, "
      "writable",
      "records: read from the device until it ends, as talvik reads them",
      "totals: 0 headers, 0 deleted"},
     "not ready: MSGHDR.BBS at @/c/ra/msgbase/MSGHDR.BBS is empty, so there is nothing to "
     "undelete: if an earlier run left it there, remove it and correct the base directory, RA "
     "or the drive mappings",
     "",
     " No messages undeleted"},
    // A device that never ends is read, as the scan reads it, up to the
    // record limit and no further.
    {"MSGHDR.BBS a device that never ends",
     [](Installation& i, Environment&) {
       ::unlink(i.headerPath().c_str());
       // Every read of /dev/zero succeeds, so only the record limit ends the scan. Record n starts
       // at (n - 1) * 187: record 22967740 starts at byte 4294967193, still within 4294967295, and
       // the next would start at 4294967380, past it. Records of zero bytes have no attribute set,
       // so none counts as deleted.
       [[maybe_unused]] const int made = ::symlink("/dev/zero", i.headerPath().c_str());
     },
     {"records: read from the device until it ends, as talvik reads them",
      "totals: 22967740 headers, 0 deleted"},
     "not ready: MSGHDR.BBS at @/c/ra/msgbase/MSGHDR.BBS is larger than the 4 GiB that talvik "
     "can read: pack the base with the board's own tools first",
     "Bad record number",
     ""},
    // Sparse: every record that starts within 4 GiB, which takes the scan
    // on to the first record past it.
    {"MSGHDR.BBS past the record limit",
     [](Installation& i, Environment&) {
       // One real record gives the file a start; truncate then extends it with a hole that reads
       // as zero bytes. All the following records are thus live ones, and the file takes hardly
       // any room on the disk.
       i.writeHeaders({kLiveHeader});
       // The product is 4294967380 bytes, which does not fit in 32 bits, so the LL is needed. It
       // is exactly the end of the last record that can be reached, which makes the scan go on to
       // record 22967741 and fail there instead of meeting the end of the file.
       [[maybe_unused]] const int cut = ::truncate(i.headerPath().c_str(), 22967740LL * 187);
     },
     {"records: 22967740 of 187 bytes", "totals: 22967740 headers, 0 deleted",
      "problem: MSGHDR.BBS holds more than record numbers reach (a record must start at or below "
      "byte 4294967295, 4 GiB); talvik would stop with \"Bad record number\" as it reads "
      "record 22967741"},
     "not ready: MSGHDR.BBS at @/c/ra/msgbase/MSGHDR.BBS is larger than the 4 GiB that talvik "
     "can read: pack the base with the board's own tools first",
     "Bad record number",
     ""},
    {"a base directory through a loop of symbolic links",
     [](Installation& i, Environment&) {
       // The configuration names the link itself as the base directory, so the loop is met while
       // the folder is looked up, before MSGHDR.BBS is. The target "LOOP" is relative to the
       // link's own folder and so leads back to the link.
       i.writeConfig("C:\\RA\\LOOP");
       [[maybe_unused]] const int made = ::symlink("LOOP", i.dir().path("c/ra/LOOP").c_str());
     },
     {"MSGHDR.BBS: C:\\RA\\LOOP\\MSGHDR.BBS, not reachable: C:\\RA\\LOOP is a loop of symbolic "
      "links (@/c/ra/LOOP)"},
     "not ready: C:\\RA\\LOOP is a loop of symbolic links (@/c/ra/LOOP): the base directory in "
     "CONFIG.RA, RA or a drive mapping does not lead to the message base",
     "Path not found",
     ""},
    {"an empty MSGHDR.BBS",
     [](Installation& i, Environment&) { i.writeHeaderBytes(""); },
     {"records: 0 of 187 bytes", "totals: 0 headers, 0 deleted"},
     "not ready: MSGHDR.BBS at @/c/ra/msgbase/MSGHDR.BBS is empty, so there is nothing to "
     "undelete: if an earlier run left it there, remove it and correct the base directory, RA "
     "or the drive mappings",
     "",
     " No messages undeleted"},
    {"a base directory that begins with a zero byte and a colon",
     [](Installation& i, Environment&) { i.writeConfig(std::string("\0:X", 3)); },
     {},
     "not ready: the base directory in CONFIG.RA is not a directory: RA or CONFIG.RA is not the "
     "board's",
     "Bad file name or number",
     ""},
    {"MSGHDR.BBS a link that leads nowhere",
     [](Installation& i, Environment&) {
       ::unlink(i.headerPath().c_str());
       // The link exists but its target does not, so a test for the name and a test for the file
       // give different answers. The report tells this apart from a plain missing MSGHDR.BBS,
       // which talvik would create, while the verdict uses the words for a missing one.
       [[maybe_unused]] const int made = ::symlink("nowhere", i.headerPath().c_str());
     },
     {"MSGHDR.BBS: C:\\RA\\MSGBASE\\MSGHDR.BBS -> @/c/ra/msgbase/MSGHDR.BBS, a link that leads "
      "nowhere",
      "problem: MSGHDR.BBS is a link that leads nowhere; talvik would stop with \"Path/File "
      "access error\" as it opens MSGHDR.BBS"},
     "not ready: there is no MSGHDR.BBS at @/c/ra/msgbase/MSGHDR.BBS: the base directory in "
     "CONFIG.RA, RA or a drive mapping does not lead to the message base",
     "Path/File access error",
     ""},
    {"MSGHDR.BBS a link to itself",
     [](Installation& i, Environment&) {
       ::unlink(i.headerPath().c_str());
       // The target is relative to msgbase and names the link itself, so following it never
       // reaches a file and the host gives up with an error. The verdict differs from that of a
       // link that leads nowhere: here the name itself is what has to be replaced.
       [[maybe_unused]] const int made = ::symlink("MSGHDR.BBS", i.headerPath().c_str());
     },
     {"problem: MSGHDR.BBS is a loop of symbolic links that never reaches a file; talvik "
      "would stop with \"Path/File access error\" as it opens MSGHDR.BBS"},
     "not ready: MSGHDR.BBS at @/c/ra/msgbase/MSGHDR.BBS is a loop of symbolic links: make it "
     "the file itself or a link to it",
     "Path/File access error",
     ""},
    {"MSGHDR.BBS a folder",
     [](Installation& i, Environment&) {
       ::unlink(i.headerPath().c_str());
       // The loop of kMistakes has written a header file by now, and the row unlinks it just
       // above; a folder then takes its name. Existing under the right name is not enough, as
       // talvik has to open it as a file.
       i.dir().makeDirectory("c/ra/msgbase/MSGHDR.BBS");
     },
     {"problem: MSGHDR.BBS is a folder; talvik would stop with \"Path/File access error\" as "
      "it opens MSGHDR.BBS"},
     "not ready: MSGHDR.BBS at @/c/ra/msgbase/MSGHDR.BBS is not an ordinary file: the base "
     "directory in CONFIG.RA, RA or a drive mapping does not lead to the message base",
     "Path/File access error",
     ""},
};

// The problem lines must name what talvik then really shows.
void expectTalvikAsPredicted(const Mistake& row, const ProgramResult& check,
                             const ProgramResult& talvik) {
  // Works on separate lines, since the message must stand in a problem line. The same words
  // elsewhere in the report, such as in a warning or in the verdict, do not count.
  const std::vector<std::string> lines = linesOf(check.out);
  // Builds the quoted form the report uses. For talvikReport "Path not found" that is: talvik
  // would stop with "Path not found". For talvikScreen it is the screen line in quotes alone, as
  // the words before it vary between "would show", "and show" and "then show".
  const std::string predicted = !row.talvikReport.empty()
                                    ? "talvik would stop with \"" + row.talvikReport + "\""
                                    : "\"" + row.talvikScreen + "\"";
  // rfind with position 0 can match only at the start of the line, so it is a test for the prefix.
  // Both conditions have to hold for one and the same line.
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
    return line.rfind("problem: ", 0) == 0 && line.find(predicted) != std::string::npos;
  })) << "no problem line with " << predicted << " in:\n" << check.out;
  if (!row.talvikReport.empty()) {
    // Here talvik ended with an error report, and the message is compared with that report. In the
    // other branch talvik ended in its ordinary way, with a line on its own screen.
    expectReport(talvik.out, row.talvikReport);
  } else {
    // The line ends on both sides make sure that the text is a complete screen line and not a part
    // of a longer one. They also mean that it cannot be the very first line of the output.
    EXPECT_THAT(talvik.out, HasSubstr("\r\n" + row.talvikScreen + "\r\n"));
  }
}

// For each row the check and then talvik run on the same installation, and the prediction of the
// first is held against the behaviour of the second. The check's wording therefore cannot drift
// away from what talvik does without a failure here.
TEST(CheckMistakes, EachNamesTheFirstThingToFixAndWhatTalvikWouldShow) {
  for (const Mistake& row : kMistakes) {
    SCOPED_TRACE(row.label);
    Installation installation;
    // A live header and a deleted one leave something to undelete, so without the row's mistake
    // this installation would be ready. kWorking's first row, which changes nothing, shows that it
    // is.
    installation.writeHeaders({kLiveHeader, kDeletedHeader});
    Environment env = installation.environment();
    row.make(installation, env);
    const std::string root = installation.dir().path();
    // Both programs start in this folder and not in the root, so a relative drive folder means
    // something different from what it would mean at the root. The row with TALVIK_DRIVE_C=c
    // depends on that, as @/work holds no "c".
    const std::string work = installation.dir().path("work");

    // The check must come before talvik. In some rows talvik creates an empty CONFIG.RA or
    // MSGHDR.BBS, and a check made after that would find an empty file where the row expects a
    // missing one.
    const ProgramResult check = runCheck(env, work);
    EXPECT_EQ(check.exitStatus, 1);
    for (const std::string& line : row.lines) {
      EXPECT_THAT(linesOf(check.out), Contains(rooted(line, root))) << check.out;
    }
    // The last line is compared in full, so the advice in it is tested down to the commands it
    // tells the user to type.
    EXPECT_EQ(lastLine(check), rooted(row.verdict, root)) << check.out;
    // Looks through the whole report and not just its last line, so that a ready verdict printed
    // anywhere before the right one fails as well.
    EXPECT_THAT(check.out, Not(HasSubstr("ready: talvik would find")));

    // No answers are given: these mistakes stop talvik, or end its run, before it asks its first
    // question.
    expectTalvikAsPredicted(row, check, runTalvik(installation, env, work));
  }
}

// --- installations that work, in every spelling ---

struct Working {
  const char* label;
  std::function<void(Installation&, Environment&)> make;
  // Whole lines, as in Mistake. There is no field for the verdict because the rows all have to end
  // with kReadyOther; a spelling that gave another verdict does not belong in this table.
  std::vector<std::string> lines;
};

// Both names are relative to the installation's root. ASSERT_EQ leaves only this function when the
// rename fails: the failure is recorded, but the caller carries on with the tree as it is.
void renameIn(Installation& i, const std::string& from, const std::string& to) {
  ASSERT_EQ(std::rename(i.dir().path(from).c_str(), i.dir().path(to).c_str()), 0) << from;
}

// Different spellings of one installation, all of which must lead to the same two records, 2 * 187
// = 374 bytes. The DOS path in each line is shown as it was given or built, and the path after the
// arrow as the host has it.
const Working kWorking[] = {
    {"as laid out", [](Installation&, Environment&) {},
     {"MSGHDR.BBS: C:\\RA\\MSGBASE\\MSGHDR.BBS -> @/c/ra/msgbase/MSGHDR.BBS, a file of 374 bytes, "
      "readable, writable"}},
    {"RA spelt in lower case, name and value",
     [](Installation&, Environment& env) {
       // The upper-case entry is taken out so that only "ra" is left. A lower-case name is
       // accepted for RA, unlike for a drive variable, and the value c:\ra is shown as C:\RA.
       unsetEntry(env, "RA");
       env.push_back("ra=c:\\ra");
     },
     {"RA: C:\\RA", "CONFIG.RA: C:\\RA\\CONFIG.RA -> @/c/ra/CONFIG.RA, a file of 1200 bytes, "
                     "readable, writable"}},
    {"a lower-case tree with a lower-case base directory",
     [](Installation& i, Environment&) {
       // The base directory, unlike RA, keeps its letter case in the report. The file names that
       // are added to it stay upper case, so the DOS path is mixed, c:\ra\msgbase\MSGHDR.BBS,
       // while the host path after the arrow is all lower case.
       i.writeConfig("c:\\ra\\msgbase");
       renameIn(i, "c/ra/CONFIG.RA", "c/ra/config.ra");
       renameIn(i, "c/ra/msgbase/MSGHDR.BBS", "c/ra/msgbase/msghdr.bbs");
     },
     {"base directory field: 13 bytes \"c:\\ra\\msgbase\"", "base directory: c:\\ra\\msgbase\\",
      "MSGHDR.BBS: c:\\ra\\msgbase\\MSGHDR.BBS -> @/c/ra/msgbase/msghdr.bbs, a file of 374 bytes, "
      "readable, writable"}},
    {"an upper-case tree",
     [](Installation& i, Environment& env) {
       // Renames from the inside out, since each source path is spelt with its parents still in
       // lower case. Had "c" been renamed first, "c/ra" and "c/ra/msgbase" would no longer be
       // found on a file system that tells letter cases apart.
       renameIn(i, "c/ra/msgbase", "c/ra/MSGBASE");
       renameIn(i, "c/ra", "c/RA");
       renameIn(i, "c", "C");
       // A drive variable holds a host path, where case matters, so it must follow the rename.
       // Below it, talvik and the check match RA and MSGBASE in any letter case.
       setEntry(env, "TALVIK_DRIVE_C", i.dir().path("C"));
     },
     {"MSGHDR.BBS: C:\\RA\\MSGBASE\\MSGHDR.BBS -> @/C/RA/MSGBASE/MSGHDR.BBS, a file of 374 bytes, "
      "readable, writable"}},
    {"a relative drive folder used from its own side",
     [](Installation&, Environment& env) { setEntry(env, "TALVIK_DRIVE_C", "../c"); },
     {"drive C: TALVIK_DRIVE_C=../c, a folder",
      "MSGHDR.BBS: C:\\RA\\MSGBASE\\MSGHDR.BBS -> ../c/ra/msgbase/MSGHDR.BBS, a file of 374 bytes, "
      "readable, writable"}},
    // talvik appends "\CONFIG.RA" to RA as it is; the doubled separator
    // counts as one and is shown as one.
    {"RA that ends in a backslash",
     [](Installation&, Environment& env) { setEntry(env, "RA", "C:\\RA\\"); },
     {"RA: C:\\RA\\", "CONFIG.RA: C:\\RA\\CONFIG.RA -> @/c/ra/CONFIG.RA, a file of 1200 bytes, "
                       "readable, writable"}},
    {"a base directory without drive or leading backslash, from the drive's root",
     [](Installation& i, Environment&) { i.writeConfig("RA\\MSGBASE"); },
     {"base directory: C:\\RA\\MSGBASE\\"}},
};


// The line for kDeletedHeader when it is written second, after kLiveHeader. A test that writes the
// headers in another order gets another record number and cannot use it.
const std::string kDeletedLine =
    "deleted: record 2, area 1, date \"12-22-26\", time \"16:05\", from \"Sysop\", to \"Bert\", "
    "subject \"Gone\"";

// Here only the check is run. The deleted record in the report is what shows that the right header
// file was found and read, beyond its name and size.
TEST(CheckWorking, ReportsReadyAndTheFileTalvikWouldScanInEverySpelling) {
  for (const Working& row : kWorking) {
    SCOPED_TRACE(row.label);
    Installation installation;
    installation.writeHeaders({kLiveHeader, kDeletedHeader});
    Environment env = installation.environment();
    row.make(installation, env);
    const ProgramResult check = runCheck(env, installation.dir().path("work"));
    EXPECT_EQ(check.exitStatus, 0) << check.out;
    for (const std::string& line : row.lines) {
      EXPECT_THAT(linesOf(check.out), Contains(rooted(line, installation.dir().path())))
          << check.out;
    }
    EXPECT_THAT(linesOf(check.out), Contains(kDeletedLine)) << check.out;
    EXPECT_THAT(linesOf(check.out), Contains("totals: 2 headers, 1 deleted"));
    // The fixture's ramsg answers no probe, so this is the best verdict these installations can
    // reach; its exit status is 0 all the same.
    EXPECT_EQ(lastLine(check), kReadyOther);
  }
}

// Where several names match in some letter case, the check must report
// the very file talvik opens: the exact spelling first, else the
// byte-wise smallest.
TEST(CheckWorking, ChoosesAmongSpellingsAsTalvikDoes) {
  struct Row {
    const char* label;
    // Index 0 is the file that has to be chosen in both rows, and it alone gets the deleted
    // header. The other file is there to be passed over.
    std::vector<const char*> names;  // the first holds the deleted header
    std::string chosen;
  };
  // In the first row one name is exactly the one asked for and wins outright. In the second
  // neither is, and "MsgHdr.Bbs" comes first because the byte of "M", 4Dh, is smaller than that of
  // "m", 6Dh.
  const Row rows[] = {
      {"exact spelling beside another", {"MSGHDR.BBS", "msghdr.bbs"}, "MSGHDR.BBS"},
      {"no exact spelling: the smallest", {"MsgHdr.Bbs", "msghdr.bbs"}, "MsgHdr.Bbs"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    Installation installation;
    ::unlink(installation.headerPath().c_str());
    // The fixture's own MSGHDR.BBS has just been removed. Left in place, it would be an exact
    // match in the second row too, and the choice among the other spellings would not be reached.
    const std::string base = "c/ra/msgbase/";
    // Two records against one make the files 374 and 187 bytes long, so the size in the report
    // tells which was opened even if the name were printed wrongly.
    installation.dir().write(base + row.names[0], demo::headerFileBytes({kLiveHeader, kDeletedHeader}));
    installation.dir().write(base + row.names[1], demo::headerFileBytes({kLiveHeader}));
    const Environment env = installation.environment();
    const std::string work = installation.dir().path("work");

    const ProgramResult check = runCheck(env, work);
    EXPECT_THAT(check.out, HasSubstr("-> " + installation.dir().path(base + row.chosen) +
                                     ", a file of 374 bytes"));
    EXPECT_THAT(linesOf(check.out), Contains(kDeletedLine));
    // talvik asks about that header: it scans the same file.
    EXPECT_THAT(runTalvik(installation, env, work).out, HasSubstr(" From : Sysop\r\n"));
  }
}

// --- nothing changes on disk ---

struct Untouched {
  // Names the row in a failure. Apart from it, a row needs only a way to prepare the tree and what
  // talvik then does to it, since for the check the expectation is the same throughout: nothing
  // changes.
  const char* label;
  std::function<void(Installation&, Environment&)> make;
  // Compared with the snapshots after talvik's run. It is false only for the empty CONFIG.RA,
  // where talvik shows its message and ends with the files as they were, although it did open one
  // for writing.
  bool talvikChangesIt;  // talvik, answering y, changes a file or makes one
};

// Two means are used together. The watch reports what happens while the program runs, even if it
// is undone before the end, and the snapshots show what is different afterwards. The second half
// runs talvik under the same two, to prove that they would have noticed.
TEST(CheckChangesNothing, NotOneFileOrFolderChangesAlsoWhereTalvikWouldCreateOne) {
  const Untouched rows[] = {
      {"a working installation", [](Installation&, Environment&) {}, true},
      {"RA naming a folder without CONFIG.RA",
       [](Installation& i, Environment& env) {
         i.dir().makeDirectory("c/bbs");
         setEntry(env, "RA", "C:\\BBS");
       },
       true},
      {"a base directory without MSGHDR.BBS",
       [](Installation& i, Environment&) { i.writeConfig("C:\\RA"); }, true},
      {"read-only files",
       [](Installation& i, Environment&) {
         ::chmod(i.headerPath().c_str(), 0444);
         ::chmod(i.dir().path("c/ra/CONFIG.RA").c_str(), 0444);
       },
       true},
      {"an empty CONFIG.RA", [](Installation& i, Environment&) { i.dir().write("c/ra/CONFIG.RA", ""); },
       false},
  };
  for (const Untouched& row : rows) {
    SCOPED_TRACE(row.label);
    Installation installation;
    installation.writeHeaders({kLiveHeader, kDeletedHeader});
    // Written before the first snapshot and before the watch, as the file lies within the tree
    // being compared. Written later, it would itself appear as a difference.
    installation.dir().write("answers", "y");
    Environment env = installation.environment();
    row.make(installation, env);
    const std::string root = installation.dir().path();
    const std::string work = installation.dir().path("work");
    // Taken after the row has prepared the tree, so the row's own changes are not counted. The
    // same snapshot serves for both programs: once the check is shown to have changed nothing, it
    // is still the right state to compare talvik with.
    TreeSnapshot before = snapshotTree(root);
    {
      // The braces end this watch before the next one is made, so that each sees the run of one
      // program.
      TreeWatch watch(root);
      runCheck(env, work);
      EXPECT_THAT(watch.events(), ::testing::IsEmpty());
    }
    // treeDifferences gives text, empty when the trees agree, so a failure prints what has changed
    // and not merely that something has.
    EXPECT_EQ(treeDifferences(before, snapshotTree(root)), "");

    // The same watch and snapshot do see what talvik does: its probe
    // always opens CONFIG.RA for writing, even where it changes nothing.
    TreeWatch watch(root);
    // Started through runProgram because runTalvik would write the answers file again, and the
    // watch would take that for something talvik did. The "y" is the answer for the one deleted
    // header.
    runProgram({TALVIK_BINARY}, env, work, installation.dir().path("answers"));
    EXPECT_THAT(watch.events(), Not(::testing::IsEmpty()));
    // Both sides are turned the same way round: no difference is expected exactly where
    // talvikChangesIt is false. A row that wrongly claims a change fails as surely as one that
    // hides it.
    EXPECT_EQ(treeDifferences(before, snapshotTree(root)).empty(), !row.talvikChangesIt);
  }
}

// --- permissions and locks ---

struct Refusal {
  const char* label;
  // Takes the installation alone, without the environment: what goes wrong here lies in the
  // permissions on the disk, and the variables are right.
  std::function<void(Installation&)> make;
  std::string problem;  // the report's problem line
  // Only the first row needs a key. A header file that can be read but not written lets the scan
  // run and fails at the first Y; in the other rows talvik stops before it asks.
  std::string answers;  // for talvik
  std::string talvikReport;
};

// Both programs run through asUnprivileged, because root is not held back by permission bits and
// would find nothing wrong in these rows.
TEST(CheckRefusals, PredictsWhatAnUnprivilegedUserMeets) {
  const Refusal rows[] = {
      {"MSGHDR.BBS read-only", [](Installation& i) { ::chmod(i.headerPath().c_str(), 0444); },
       "problem: you cannot write MSGHDR.BBS (permission denied); talvik would stop with "
       "\"Path/File access error\" at the first Y",
       "y", "Path/File access error"},
      {"MSGHDR.BBS write-only", [](Installation& i) { ::chmod(i.headerPath().c_str(), 0200); },
       "problem: you cannot read MSGHDR.BBS; talvik would stop with \"Path/File access error\" "
       "as it opens MSGHDR.BBS",
       "", "Path/File access error"},
      {"CONFIG.RA read-only",
       [](Installation& i) { ::chmod(i.dir().path("c/ra/CONFIG.RA").c_str(), 0444); },
       "problem: you cannot write CONFIG.RA, which the probe opens to append; talvik would stop "
       "with \"Path/File access error\" as it probes CONFIG.RA",
       "", "Path/File access error"},
      {"no CONFIG.RA in a folder you cannot write",
       [](Installation& i) {
         ::unlink(i.dir().path("c/ra/CONFIG.RA").c_str());
         ::chmod(i.dir().path("c/ra").c_str(), 0555);
       },
       "problem: there is no CONFIG.RA, and none can be made there; talvik would stop with "
       "\"Path/File access error\" as it probes CONFIG.RA",
       "", "Path/File access error"},
      {"a base folder that cannot be listed, the file spelt otherwise",
       [](Installation& i) {
         // The rename has to come before the chmod that follows, while the folder still has its
         // ordinary permissions. Mode 0311 then lets a user enter the folder but not list it: a
         // file spelt exactly could still be opened, but finding "msghdr.bbs" for MSGHDR.BBS needs
         // the listing.
         renameIn(i, "c/ra/msgbase/MSGHDR.BBS", "c/ra/msgbase/msghdr.bbs");
         ::chmod(i.dir().path("c/ra/msgbase").c_str(), 0311);
       },
       "problem: @/c/ra/msgbase cannot be listed, so C:\\RA\\MSGBASE\\MSGHDR.BBS cannot be "
       "matched in any letter case; talvik would stop with \"Path/File access error\" as it "
       "opens MSGHDR.BBS",
       "", "Path/File access error"},
  };
  for (const Refusal& row : rows) {
    SCOPED_TRACE(row.label);
    Installation installation;
    installation.writeHeaders({kLiveHeader, kDeletedHeader});
    // Both files must be writable by whoever runs talvik; each row takes
    // one permission away.
    ::chmod(installation.headerPath().c_str(), 0666);
    ::chmod(installation.dir().path("c/ra/CONFIG.RA").c_str(), 0666);
    // Runs after both files have been opened to all users, so that the permission the row takes
    // away is the only one missing. Done in the other order, the 0666 would give it back.
    row.make(installation);
    const Environment env = installation.environment();
    const std::string work = installation.dir().path("work");
    // Written here because talvik is started through runProgram with a wrapped command line, and
    // runTalvik, which would do it, always starts the plain binary.
    installation.dir().write("answers", row.answers);

    const ProgramResult check = runProgram(asUnprivileged({TALVIK_CHECK_BINARY}), env, work);
    EXPECT_EQ(check.exitStatus, 1) << check.out << check.err;
    EXPECT_THAT(linesOf(check.out), Contains(rooted(row.problem, installation.dir().path())))
        << check.out;
    const ProgramResult talvik = runProgram(asUnprivileged({TALVIK_BINARY}), env, work,
                                            installation.dir().path("answers"));
    expectReport(talvik.out, row.talvikReport);
  }
}

// A lock that another process holds on the whole file, as a board's node
// would; released when the object goes away.
class HeldLock {
 public:
  // A write lock can be set only through a descriptor open for writing, so the type decides the
  // mode of opening; a read lock makes do with reading. O_CLOEXEC keeps programs started meanwhile
  // from holding the open file, and the lock with it, beyond this object's life.
  HeldLock(const std::string& path, short type)
      : fd_(::open(path.c_str(), (type == F_WRLCK ? O_RDWR : O_RDONLY) | O_CLOEXEC)) {
    // The braces set all fields to zero. Start and length 0 mean the whole file, however long it
    // grows, and l_pid has to be 0 for this kind of lock, or fcntl refuses it.
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    // F_OFD_SETLK does not wait: if the lock cannot be had, it fails at once. The lock belongs to
    // the open file and not to the process. A constructor cannot use an ASSERT, which returns a
    // value-less statement from it, so the failure is only recorded and the test goes on.
    if (fd_ < 0 || ::fcntl(fd_, F_OFD_SETLK, &lock) != 0) ADD_FAILURE() << "cannot lock " << path;
  }
  // Closing the descriptor releases the lock, as no other copy of it remains. After a failed open
  // fd_ is -1, and close then merely returns an error.
  ~HeldLock() { ::close(fd_); }
  // Copying is ruled out because two objects with the same descriptor would both close it, and the
  // first to go would end the lock for the other.
  HeldLock(const HeldLock&) = delete;
  HeldLock& operator=(const HeldLock&) = delete;

 private:
  int fd_;
};

TEST(CheckRefusals, NamesALockThatAnotherProgramHolds) {
  struct Row {
    const char* label;
    const char* file;
    // A short because that is the type of l_type in struct flock, which F_RDLCK and F_WRLCK are
    // meant for.
    short type;
    std::string problem;
    std::string answers;
  };
  // The kind of lock decides where talvik stops. A write lock keeps even the scan from opening
  // MSGHDR.BBS. A read lock lets it read and bites only when the first Y needs writing, so that
  // row has an answer. CONFIG.RA is opened to append by the probe, so a read lock is enough there.
  const Row rows[] = {
      {"a write lock on MSGHDR.BBS", "c/ra/msgbase/MSGHDR.BBS", F_WRLCK,
       "problem: another program holds a write lock on MSGHDR.BBS; talvik would stop with "
       "\"Permission denied\" as it opens MSGHDR.BBS",
       ""},
      {"a read lock on MSGHDR.BBS", "c/ra/msgbase/MSGHDR.BBS", F_RDLCK,
       "problem: another program holds a lock on MSGHDR.BBS; talvik would stop with "
       "\"Permission denied\" at the first Y",
       "y"},
      {"a read lock on CONFIG.RA", "c/ra/CONFIG.RA", F_RDLCK,
       "problem: another program holds a lock on CONFIG.RA; talvik would stop with "
       "\"Permission denied\" as it probes CONFIG.RA",
       ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    Installation installation;
    installation.writeHeaders({kLiveHeader, kDeletedHeader});
    const Environment env = installation.environment();
    const std::string work = installation.dir().path("work");
    // Lives until the end of the loop's body and so covers the check and talvik both. It is
    // declared after the installation, which means that it is released before the directory is
    // removed.
    HeldLock lock(installation.dir().path(row.file), row.type);

    const ProgramResult check = runCheck(env, work);
    EXPECT_EQ(check.exitStatus, 1);
    // Compared without rooted, as the lines of this table name the files by their DOS names and
    // hold no "@".
    EXPECT_THAT(linesOf(check.out), Contains(row.problem)) << check.out;
    expectReport(runTalvik(installation, env, work, row.answers).out, "Permission denied");
  }
}

// Two things would stop talvik: each is a problem line, and the verdict
// names the fix of the first.
TEST(CheckVerdicts, OfTwoProblemsTheVerdictGivesTheFirstOnesFix) {
  Installation installation;
  // An empty header file is one problem and the lock below is the other. The order in which a run
  // would meet them decides the verdict: the scan finds no header before any Y could run into the
  // lock.
  installation.writeHeaderBytes("");
  // A read lock, so that the file can still be opened and found empty. With a write lock the
  // opening itself would be refused.
  HeldLock lock(installation.headerPath(), F_RDLCK);
  const ProgramResult check =
      runCheck(installation.environment(), installation.dir().path("work"));
  const std::string root = installation.dir().path();
  EXPECT_THAT(linesOf(check.out),
              Contains("problem: MSGHDR.BBS is empty, so there is nothing to undelete; talvik "
                       "would show \" No messages undeleted\""));
  EXPECT_THAT(linesOf(check.out),
              Contains("problem: another program holds a lock on MSGHDR.BBS; talvik would stop "
                       "with \"Permission denied\" at the first Y"));
  // Only the advice about the empty file is expected in the last line; the lock, which is met
  // later, is left to its problem line.
  EXPECT_EQ(lastLine(check),
            rooted("not ready: MSGHDR.BBS at @/c/ra/msgbase/MSGHDR.BBS is empty, so there is "
                   "nothing to undelete: if an earlier run left it there, remove it and correct "
                   "the base directory, RA or the drive mappings",
                   root))
      << check.out;
}

// --- files that no permission lets talvik write ---

// A file system attribute (FS_APPEND_FL, FS_IMMUTABLE_FL) set on a file,
// and cleared again when the object goes away: the test directory cannot
// be removed otherwise.
class FileAttribute {
 public:
  // The object is usable whether or not the attribute could be set, and failure() tells which. The
  // test can then skip itself, with the reason, on a host or file system that does not allow it.
  FileAttribute(const std::string& path, int flag) : path_(path), flag_(flag) {
    // Linux lets only a privileged process set these two attributes. Asking first gives a plain
    // reason in place of the host's error from the ioctl.
    if (::geteuid() != 0) {
      failure_ = "setting a file's attributes needs root";
      return;
    }
    failure_ = change(true);
  }
  ~FileAttribute() {
    // Clears only what the constructor managed to set. After a failure there is nothing to undo,
    // and the file's flags are left alone.
    if (failure_.empty()) change(false);
  }
  FileAttribute(const FileAttribute&) = delete;
  FileAttribute& operator=(const FileAttribute&) = delete;

  /// Why it is not set; empty when it is.
  const std::string& failure() const { return failure_; }

 private:
  // Reads the flags, changes one and writes them back. Returns the reason for a failure or an
  // empty string, which the constructor keeps and the destructor, having no one to tell, drops.
  std::string change(bool on) {
    // Opened for reading, which is enough for both ioctl calls. Opening for writing would fail
    // when the attribute is to be cleared, since an append-only or immutable file refuses exactly
    // that.
    const int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
    int flags = 0;
    std::string why;
    if (fd < 0 || ::ioctl(fd, FS_IOC_GETFLAGS, &flags) != 0) {
      why = std::string("this file system keeps no attributes: ") + std::strerror(errno);
    } else {
      // SETFLAGS replaces the whole set, so the new value is made from the one just read: the flag
      // is added or taken out and the file's other attributes stay.
      flags = on ? flags | flag_ : flags & ~flag_;
      if (::ioctl(fd, FS_IOC_SETFLAGS, &flags) != 0) {
        why = std::string("cannot set the attribute: ") + std::strerror(errno);
      }
    }
    // Comes after the messages have been built, as close may change errno. The test of fd is for
    // the case in which the file could not be opened at all.
    if (fd >= 0) ::close(fd);
    return why;
  }

  std::string path_;
  int flag_;
  std::string failure_;
};

// An attribute binds root as well, so the check and talvik run as the current user here, without
// asUnprivileged. The rows cover the two places where talvik opens a file to write: the probe of
// CONFIG.RA, and the first Y for MSGHDR.BBS.
TEST(CheckVerdicts, AFileThatCannotBeRewrittenIsNotReadyAsTalvikThenFails) {
  struct Row {
    const char* label;
    const char* file;
    int flag;
    std::string answers;  // for talvik
    std::string problem;
    std::string verdict;
  };
  const Row rows[] = {
      {"MSGHDR.BBS append-only", "c/ra/msgbase/MSGHDR.BBS", FS_APPEND_FL, "y",
       "problem: MSGHDR.BBS is append-only (chattr +a), which refuses an opening to rewrite it; "
       "talvik would stop with \"Path/File access error\" at the first Y",
       "not ready: MSGHDR.BBS at @/c/ra/msgbase/MSGHDR.BBS is append-only (chattr +a): have "
       "root clear it (chattr -a), then run talvik"},
      {"CONFIG.RA append-only", "c/ra/CONFIG.RA", FS_APPEND_FL, "",
       "problem: CONFIG.RA is append-only (chattr +a), which refuses an opening to rewrite it; "
       "talvik would stop with \"Path/File access error\" as it probes CONFIG.RA",
       "not ready: CONFIG.RA at @/c/ra/CONFIG.RA is append-only (chattr +a): have root clear "
       "it (chattr -a), then run talvik"},
      {"MSGHDR.BBS immutable", "c/ra/msgbase/MSGHDR.BBS", FS_IMMUTABLE_FL, "y",
       "problem: MSGHDR.BBS is immutable (chattr +i), which refuses an opening to rewrite it; "
       "talvik would stop with \"Path/File access error\" at the first Y",
       "not ready: MSGHDR.BBS at @/c/ra/msgbase/MSGHDR.BBS is immutable (chattr +i): have root "
       "clear it (chattr -i), then run talvik"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    Installation installation;
    installation.writeHeaders({kLiveHeader, kDeletedHeader});
    // Kept from before both runs; compared at the end, it shows that the refused undelete left no
    // byte changed.
    const std::string before = installation.headerBytes();
    const Environment env = installation.environment();
    const std::string work = installation.dir().path("work");
    const std::string root = installation.dir().path();
    // Declared after the installation, so it is destroyed first and the attribute is cleared while
    // the directory still exists. The other way round, the file could not be deleted with its
    // directory.
    const FileAttribute attribute(installation.dir().path(row.file), row.flag);
    // GTEST_SKIP returns from the whole test, not from this row. That fits, as the other rows need
    // the same rights and the same file system.
    if (!attribute.failure().empty()) GTEST_SKIP() << attribute.failure();

    const ProgramResult check = runCheck(env, work);
    EXPECT_EQ(check.exitStatus, 1);
    EXPECT_THAT(linesOf(check.out), Contains(rooted(row.problem, root))) << check.out;
    // The file's own line must give the reason in brackets too. The permission bits would allow
    // writing, so "not writable" by itself would send the user to look at the wrong thing.
    EXPECT_THAT(check.out, HasSubstr("readable, not writable (not permitted)\n"));
    EXPECT_EQ(lastLine(check), rooted(row.verdict, root)) << check.out;
    expectReport(runTalvik(installation, env, work, row.answers).out, "Path/File access error");
    EXPECT_EQ(installation.headerBytes(), before);
  }
}

// No permission can make a read-only mount writable: the advice is to
// remount it or to copy the base.
TEST(CheckVerdicts, ABaseOnAReadOnlyMediumIsNotReadyAndTheAdviceFitsTheMedium) {
  if (::geteuid() != 0) GTEST_SKIP() << "mounting a tmpfs needs root";
  Installation installation;
  // The new file system is mounted over c/ra and covers what the fixture laid out there, so the
  // base has to be made anew below. It is limited to 1 << 20 bytes, 1 MiB. Declared after the
  // installation, it is destroyed before the directory under it.
  const auto tmpfs = std::make_unique<FaultTmpfs>(installation.dir().path("c/ra"), 1 << 20);
  if (!tmpfs->mounted()) GTEST_SKIP() << tmpfs->failure();
  installation.dir().makeDirectory("c/ra/msgbase");
  installation.writeConfig("C:\\RA\\MSGBASE");
  installation.writeHeaders({kLiveHeader, kDeletedHeader});
  // MS_REMOUNT changes the mount that is already there and keeps its files; without it a second,
  // empty file system would be laid on top. It has to follow the writing of the base, which a
  // read-only mount would refuse.
  if (::mount("tmpfs", installation.dir().path("c/ra").c_str(), "tmpfs",
              MS_REMOUNT | MS_RDONLY, nullptr) != 0) {
    GTEST_SKIP() << "cannot remount read-only: " << std::strerror(errno);
  }
  const Environment env = installation.environment();
  const std::string work = installation.dir().path("work");
  const std::string root = installation.dir().path();

  const ProgramResult check = runCheck(env, work);
  EXPECT_EQ(check.exitStatus, 1);
  // The medium shows only at the first Y. The probe of CONFIG.RA and the scan of the headers get
  // by with reading here, so talvik reaches its question before it fails.
  EXPECT_THAT(linesOf(check.out),
              Contains("problem: MSGHDR.BBS is on a medium mounted read-only, where nothing can "
                       "be written; talvik would stop with \"Permission denied\" at the first Y"))
      << check.out;
  EXPECT_EQ(lastLine(check),
            rooted("not ready: MSGHDR.BBS at @/c/ra/msgbase/MSGHDR.BBS is on a read-only "
                   "medium: remount it read-write, or copy the base to a writable disk and point "
                   "RA or the drive variable there",
                   root))
      << check.out;
  // Advice to give a user "permission on it" belongs to files whose mode forbids writing. On a
  // read-only mount it would change nothing, so those words must not appear.
  EXPECT_THAT(check.out, Not(HasSubstr("permission on it")));
  // The expected message is "Permission denied", where a file without write permission gives
  // "Path/File access error". The answers file can still be written, as it lies at the root of the
  // installation, outside the mount.
  expectReport(runTalvik(installation, env, work, "y").out, "Permission denied");
}

// On a read-only medium the probe opens CONFIG.RA for reading alone: a
// user who may neither read nor write it is refused the reading, and the
// medium is no reason to name writing.
TEST(CheckVerdicts, OnAReadOnlyMediumACONFIGRAYouCannotReadIsNotReadable) {
  if (::geteuid() != 0) GTEST_SKIP() << "mounting a tmpfs needs root";
  Installation installation;
  const auto tmpfs = std::make_unique<FaultTmpfs>(installation.dir().path("c/ra"), 1 << 20);
  if (!tmpfs->mounted()) GTEST_SKIP() << tmpfs->failure();
  installation.dir().makeDirectory("c/ra/msgbase");
  installation.writeConfig("C:\\RA\\MSGBASE");
  installation.writeHeaders({kLiveHeader, kDeletedHeader});
  // Must come before the remount, since changing a mode is a write to the file system. Mode 0
  // takes away reading and writing both, so the test shows which of the two the report names.
  ASSERT_EQ(::chmod(installation.dir().path("c/ra/CONFIG.RA").c_str(), 0), 0);
  if (::mount("tmpfs", installation.dir().path("c/ra").c_str(), "tmpfs",
              MS_REMOUNT | MS_RDONLY, nullptr) != 0) {
    GTEST_SKIP() << "cannot remount read-only: " << std::strerror(errno);
  }
  const Environment env = installation.environment();
  const std::string work = installation.dir().path("work");
  // Empty, because talvik is expected to stop at CONFIG.RA before any question. It is written
  // directly as the run below needs asUnprivileged.
  installation.dir().write("answers", "");

  const ProgramResult check = runProgram(asUnprivileged({TALVIK_CHECK_BINARY}), env, work);
  EXPECT_EQ(check.exitStatus, 1);
  EXPECT_THAT(linesOf(check.out),
              Contains("problem: you cannot read CONFIG.RA; talvik would stop with \"Path/File "
                       "access error\" as it probes CONFIG.RA"))
      << check.out;
  // Writing is impossible twice over here, by the mode and by the mount, but talvik does not get
  // as far as trying. A report that mentioned it would send the user after something that does not
  // matter yet.
  EXPECT_THAT(check.out, Not(HasSubstr("cannot write")));
  EXPECT_EQ(lastLine(check), "not ready: CONFIG.RA cannot be read by you: give the user that runs "
                             "talvik read permission on it");
  const ProgramResult talvik = runProgram(asUnprivileged({TALVIK_BINARY}), env, work,
                                          installation.dir().path("answers"));
  expectReport(talvik.out, "Path/File access error");
}

// A medium with no room for what talvik would make there: a block for the
// partial last record it completes, an inode for the file its probe
// creates. The check says so where talvik then stops.
TEST(CheckVerdicts, AMediumWithoutRoomIsNotReadyWhereTalvikWouldNeedIt) {
  if (::geteuid() != 0) GTEST_SKIP() << "mounting a tmpfs needs root";
  // A tmpfs hands out its room in pages, so the sizes below follow the host's page size and are
  // not written as fixed numbers.
  const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  // One page of whole live records and a deleted partial one, whose
  // undelete takes the file into a second page.
  const std::size_t whole = page / kHeaderSize;
  // With pages of 4096 bytes, 21 whole records take 3927 bytes and leave a tail of 169. Completing
  // that record adds 18 bytes and makes the file 4114 long, which needs a second page.
  const std::size_t tail = page - whole * kHeaderSize;
  // The tail has to reach past the attribute byte, or the partial record could not be marked as
  // deleted. The check also guards the subtraction used to build it, which on an unsigned type
  // would wrap round to a huge length.
  ASSERT_GT(tail, header_offset::Attribute);
  struct Row {
    const char* label;
    const char* mountAt;
    // Chooses both how the file system is limited and how it is filled. Running out of blocks
    // stops a file from growing; running out of inodes stops a new one from being created, even
    // where there is room for its bytes.
    bool inodes;  // run out of inodes, else of blocks
    std::function<void(Installation&)> make;
    std::string problem;
    std::string verdict;
    std::string answers;
    std::string talvikReport;
  };
  // Filler up to the attribute, the byte 01h that marks the record as deleted, and filler to the
  // end of the page. For a tail of 169 bytes that is 24 + 1 + 144.
  const std::string partial = std::string(header_offset::Attribute, 'x') + '\x01' +
                              std::string(tail - header_offset::Attribute - 1, 'y');
  // The expected numbers are computed from whole and tail, so they fit the page size in use: with
  // 4096 bytes, record 22 and 18 bytes more. In the last two rows the verdict speaks of the
  // missing file and not of the full medium, since making room would not bring the board's own
  // file back.
  const Row rows[] = {
      {"a partial last record that grows on a full medium", "c/ra/msgbase", false,
       [&](Installation& i) {
         i.writeHeaderBytes(
             demo::headerFileBytes(std::vector<demo::HeaderFields>(whole, kLiveHeader)) + partial);
       },
       "problem: undeleting record " + std::to_string(whole + 1) +
           ", the partial last one, makes MSGHDR.BBS " + std::to_string(kHeaderSize - tail) +
           " bytes longer, and its medium has no room for them; talvik would stop with \"Disk "
           "full\" at the Y for record " + std::to_string(whole + 1),
       "not ready: the medium of MSGHDR.BBS at @/c/ra/msgbase/MSGHDR.BBS is full: make room on "
       "it, then run talvik",
       "y", "Disk full"},
      {"no MSGHDR.BBS on a medium without a free inode", "c/ra/msgbase", true,
       [](Installation&) {},
       "problem: there is no MSGHDR.BBS, and its medium has no free inode for one; talvik would "
       "stop with \"Too many files\" as it opens MSGHDR.BBS",
       "not ready: there is no MSGHDR.BBS at @/c/ra/msgbase/MSGHDR.BBS: the base directory in "
       "CONFIG.RA, RA or a drive mapping does not lead to the message base",
       "", "Too many files"},
      {"no CONFIG.RA on a medium without a free inode", "c/ra", true,
       [](Installation& i) { i.dir().makeDirectory("c/ra/msgbase"); },
       "problem: there is no CONFIG.RA, and its medium has no free inode for one; talvik would "
       "stop with \"Too many files\" as it probes CONFIG.RA",
       "not ready: C:\\RA holds no CONFIG.RA: set RA to the folder that holds the board's "
       "CONFIG.RA",
       "", "Too many files"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    Installation installation;
    const std::string folder = installation.dir().path(row.mountAt);
    // Mounting over the row's folder covers the fixture's files there. In the two inode rows that
    // is what makes MSGHDR.BBS or CONFIG.RA missing. The limit is 16 pages, and the limit of 16
    // inodes is set in those two rows alone.
    const auto tmpfs = std::make_unique<FaultTmpfs>(folder, 16 * page, row.inodes ? 16 : 0);
    if (!tmpfs->mounted()) GTEST_SKIP() << tmpfs->failure();
    // Runs between the mounting and the filling: before the mount its files would be covered, and
    // after the filling there would be no room for them.
    row.make(installation);
    const std::string before = demo::readFile(installation.headerPath());
    if (row.inodes) {
      ASSERT_GE(fillInodes(folder), 0);
    } else {
      // The filler is a file beside the base and takes up the free pages. MSGHDR.BBS keeps the
      // page it already has, so it can still be read and rewritten in place, but it cannot grow.
      ASSERT_GT(fillDevice(folder + "/FILLER"), 0);
    }
    const Environment env = installation.environment();
    const std::string work = installation.dir().path("work");
    const std::string root = installation.dir().path();

    const ProgramResult check = runCheck(env, work);
    EXPECT_EQ(check.exitStatus, 1);
    EXPECT_THAT(linesOf(check.out), Contains(rooted(row.problem, root))) << check.out;
    EXPECT_EQ(lastLine(check), rooted(row.verdict, root)) << check.out;
    expectReport(runTalvik(installation, env, work, row.answers).out, row.talvikReport);
    // An undelete that cannot be completed must leave the partial record as it was, with neither
    // its attribute changed nor a part of the padding added.
    EXPECT_EQ(demo::readFile(installation.headerPath()), before);
  }
}

// --- what the header file holds ---

TEST(CheckHeaders, APartialLastRecordIsCountedAndListedAsTheScanPadsIt) {
  Installation installation;
  std::string bytes = demo::headerFileBytes({kLiveHeader, kLiveHeader});
  // 26 bytes: attribute set, area missing.
  bytes += std::string(header_offset::Attribute, 'x') + '\x01' + 'y';
  installation.writeHeaderBytes(bytes);
  const ProgramResult check =
      runCheck(installation.environment(), installation.dir().path("work"));
  // A partial record is no obstacle: it is padded with zero bytes in memory, and the installation
  // still counts as ready.
  EXPECT_EQ(check.exitStatus, 0);
  const std::vector<std::string> lines = linesOf(check.out);
  EXPECT_THAT(lines, Contains("records: 2 of 187 bytes, and a partial last record of 26 bytes, "
                              "read as if padded with zero bytes"));
  // The record ends just after its attribute, so the area and all the texts come from the padding:
  // 0 for the number, and empty strings, as their length bytes are zero.
  EXPECT_THAT(lines, Contains("deleted: record 3, area 0, date \"\", time \"\", from \"\", to "
                              "\"\", subject \"\""));
  EXPECT_THAT(lines, Contains("totals: 3 headers, 1 deleted"));
}

// Another program cuts the file short while the check reads it (here
// while strace holds its second block's read back): the scan would meet
// the end there, so it ends there; no failing medium is told.
TEST(CheckHeaders, AFileCutShortWhileItIsReadEndsWhereItNowEnds) {
  if (!straceWorks()) GTEST_SKIP() << kNoStrace;
  Installation installation;
  // 400 records make 74800 bytes, which takes more than one read. The deleted ones are record 1,
  // in the first block, and record 380, beyond the cut, so the number of deleted headers shows
  // which part of the file was counted.
  std::vector<demo::HeaderFields> headers(400, kLiveHeader);
  headers[0] = kDeletedHeader;
  headers[379] = kDeletedHeader;
  installation.writeHeaders(headers);
  PtyOptions options;
  options.argv = {TALVIK_CHECK_BINARY};
  options.env = installation.environment();
  options.cwd = installation.dir().path("work");
  // The report goes to a file so that it can be compared line by line; on the terminal long lines
  // would be wrapped.
  options.stdoutToPty = false;
  options.stdoutFile = installation.dir().path("report");
  // strace follows only calls on the header file, through -P, and holds the second pread64 for
  // 2000000 microseconds, two seconds, before the kernel carries it out. In that time the test can
  // shorten the file at a known point of the reading.
  PtySession session(underStrace(
      options, {"-f", "-o", "/dev/null", "-P", installation.headerPath(), "-e", "trace=pread64",
                "-e", "inject=pread64:delay_enter=2000000:when=2"}));
  // The second block starts after the first 350 records.
  constexpr unsigned long long kSecondBlock = 350 * 187;
  // Waits until a child of strace is really stopped in the read that starts at byte 350 * 187 =
  // 65450. Cutting after a fixed delay could come before the first block was read or after the
  // second, and would then test something else.
  ASSERT_TRUE(eventually([&] {
    for (const pid_t child : childrenOf(session.pid())) {
      const std::optional<PendingCall> call = pendingCall(child);
      // The number of arguments is tested before the fourth is read, as pendingCall may give
      // fewer. For pread64 the fourth argument is the offset in the file.
      if (call && call->number == SYS_pread64 && call->arguments.size() > 3 &&
          call->arguments[3] == kSecondBlock) {
        return true;
      }
    }
    return false;
  }));
  // Cuts exactly where the held read begins, so that read returns 0 bytes when it goes on. This is
  // the end of the file and not an error.
  ASSERT_EQ(::truncate(installation.headerPath().c_str(), kSecondBlock), 0);
  EXPECT_EQ(session.waitExit(std::chrono::seconds(30)), 0);

  const std::string report = installation.dir().read("report");
  const std::vector<std::string> lines = linesOf(report);
  // The size was taken before the reading began, so this line still says 400. The note and the
  // totals, made after the reading, say 350; the report is meant to hold both.
  EXPECT_THAT(lines, Contains("records: 400 of 187 bytes"));
  EXPECT_THAT(lines, Contains("note: MSGHDR.BBS ended after 65450 of its 74800 bytes: another "
                              "program made it shorter while it was read"))
      << report;
  EXPECT_THAT(lines, Contains("totals: 350 headers, 1 deleted"));
  EXPECT_THAT(report, Not(HasSubstr("cannot be read")));
  // The test for an empty list comes first because back() on an empty vector is undefined. An
  // empty report then fails the comparison in the ordinary way.
  EXPECT_EQ(lines.empty() ? "" : lines.back(),
            kReadyOther);
}

// A base of deleted headers lists the first thousand and counts the rest,
// and shows the texts of as many.
TEST(CheckHeaders, AMostlyDeletedBaseListsTheFirstThousandAndCountsTheRest) {
  Installation installation;
  // Three more than the limit of 1000, so that the lists are cut and the number left over can be
  // told from a mere "more".
  installation.writeHeaders(std::vector<demo::HeaderFields>(1003, kDeletedHeader));
  const ProgramResult check =
      runCheck(installation.environment(), installation.dir().path("work"));
  const std::vector<std::string> lines = linesOf(check.out);
  // Collects the lines with a given prefix in the order of the report, so the last of them can be
  // checked as well as their number.
  auto starting = [&lines](const std::string& prefix) {
    std::vector<std::string> found;
    for (const std::string& line : lines) {
      if (line.rfind(prefix, 0) == 0) found.push_back(line);
    }
    return found;
  };
  const std::vector<std::string> deleted = starting("deleted: ");
  // An ASSERT, because the next line calls back(), which needs at least one element.
  ASSERT_EQ(deleted.size(), 1000u);
  // The first 29 characters take in the record number and the area with its comma. The last line
  // listed is thus record 1000, which shows that the first thousand were chosen.
  EXPECT_EQ(deleted.back().substr(0, 29), "deleted: record 1000, area 1,");
  EXPECT_THAT(lines, Contains("note: 3 more deleted headers are not listed; talvik asks about "
                              "each of them"));
  // The limit applies to the listing only. The totals go on counting to the end of the file, and
  // this is the number of questions talvik would ask.
  EXPECT_THAT(lines, Contains("totals: 1003 headers, 1003 deleted"));
  const std::vector<std::string> messages = starting("message: ");
  ASSERT_EQ(messages.size(), 1000u);
  EXPECT_EQ(messages.back().substr(0, 29), "message: record 1000, number ");
  EXPECT_THAT(lines, Contains("note: 3 more deleted messages are not shown"));
  EXPECT_EQ(lastLine(check), kReadyOther);
}

TEST(CheckHeaders, OneHeaderIsCountedAsOne) {
  Installation installation;
  installation.writeHeaders({kDeletedHeader});
  const ProgramResult check =
      runCheck(installation.environment(), installation.dir().path("work"));
  // Covers the singular: "1 header", where the other totals in these tests read "headers".
  EXPECT_THAT(linesOf(check.out), Contains("totals: 1 header, 1 deleted")) << check.out;
}

TEST(CheckHeaders, ReadsTheFieldAsTheRecordReadsDo) {
  struct Row {
    const char* label;
    std::string config;
    std::vector<std::string> lines;
  };
  // The field's text begins at byte 996, so a file cut at 1000 bytes still holds its length, 13,
  // and the four characters C:\R. The other 9 lie beyond the end.
  std::string beyondEnd = demo::configBytes("C:\\RA\\MSGBASE").substr(0, 1000);  // 4 of 13 bytes
  // The second row follows those zero bytes through: they are shown as blanks, but a host name
  // ends at the first of them, so the file opened is C:\R and the appended \MSGHDR.BBS is lost. In
  // the third row the byte 1Bh is part of the name and is shown by its glyph, an arrow.
  const Row rows[] = {
      {"shorter than 996 bytes", std::string(500, 'x'),
       {"base directory field: 0 bytes \"\" (CONFIG.RA is shorter than 996 bytes, so the field "
        "reads as empty)",
        "base directory: C:\\"}},
      {"a field beyond the end of the file", beyondEnd,
       {"base directory field: 13 bytes \"C:\\R         \" (9 of them lie beyond the end of "
        "CONFIG.RA and read as zero bytes)",
        "note: the base directory holds a zero byte, where a name ends: talvik opens C:\\R",
        "MSGHDR.BBS: C:\\R -> @/c/R, missing"}},
      {"a field with a control byte", demo::configBytes("C:\\RA\\MSG\x1b"),
       {"base directory field: 10 bytes \"C:\\RA\\MSG\u2190\"",
        "base directory: C:\\RA\\MSG\u2190\\"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    Installation installation;
    installation.dir().write("c/ra/CONFIG.RA", row.config);
    // The exit status is left out on purpose of the row's lines: these configurations differ in
    // what they lead to, and only the way the field is read is compared.
    const ProgramResult check =
        runCheck(installation.environment(), installation.dir().path("work"));
    for (const std::string& line : row.lines) {
      EXPECT_THAT(linesOf(check.out), Contains(rooted(line, installation.dir().path())))
          << check.out;
    }
  }
}

// --- bytes made safe ---

// Only printable characters and the line ends.
std::string firstControlByte(const std::string& out, bool asciiOnly) {
  // Returns the first byte that does not belong in a report, written in hexadecimal like "1Bh", or
  // an empty string when there is none. Comparing the result with "" makes a failure name the
  // byte.
  for (const char c : out) {
    // Where char is signed, the bytes from 80h up would be negative and count as smaller than 20h.
    // The cast makes the comparisons below work on 0 to 255.
    const auto byte = static_cast<unsigned char>(c);
    // Carriage returns and tabs are refused too; of the control bytes only the line feed may
    // stand. Bytes from 80h up are allowed in a UTF-8 locale, where they are parts of glyphs, and
    // refused where the report must be plain ASCII.
    if ((byte < 0x20 && byte != '\n') || byte == 0x7F || (asciiOnly && byte >= 0x80)) {
      char text[8];
      std::snprintf(text, sizeof text, "%02Xh", byte);
      return text;
    }
  }
  return "";
}

TEST(CheckShownText, HeaderBytesShowAsTheConsoleShowsThemInEachLocale) {
  struct Row {
    const char* locale;
    std::string line;
    bool asciiOnly;
  };
  // The same header in two locales. The bytes that begin a terminal sequence stay readable text:
  // ESC becomes an arrow, or "<" where only ASCII can be shown, and the "[2J" after it is harmless
  // without it.
  const Row rows[] = {
      {"C.UTF-8",
       "deleted: record 1, area 200, date \"12-22-26\", time \"16:05\", from \"\u2190[2J\", to "
       "\"Bob\u2022\", subject \"\u263a\u00e9\u2502\u2302\u266a\u25d9\u00a2\"",
       false},
      // talvik's own plain stand-ins where ASCII lacks the glyph.
      {"C",
       "deleted: record 1, area 200, date \"12-22-26\", time \"16:05\", from \"<[2J\", to "
       "\"Bob*\", subject \"?e|???c\"",
       true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.locale);
    Installation installation;
    installation.writeHeaders({kHostileHeader});
    Environment env = installation.environment();
    // LC_ALL and LC_CTYPE take precedence over LANG, so either one, if present in the environment,
    // would decide the character set in place of the row.
    unsetEntry(env, "LC_ALL");
    unsetEntry(env, "LC_CTYPE");
    setEntry(env, "LANG", row.locale);
    const ProgramResult check = runCheck(env, installation.dir().path("work"));
    EXPECT_THAT(linesOf(check.out), Contains(row.line)) << check.out;
    EXPECT_EQ(firstControlByte(check.out, row.asciiOnly), "");
  }
}

TEST(CheckShownText, HostNamesShowOnlyPrintableCharacters) {
  struct Row {
    const char* locale;
    std::string shown;
  };
  // ESC, LF, a stray byte, a C1 control, é, a right-to-left override, an overlong form.
  const std::string folder = "c\x1b[31m\n\xff\xc2\x9b\xc3\xa9\xe2\x80\xae\xc0\xaf";
  // In UTF-8 a valid sequence counts as one character: C2h 9Bh gives one question mark, é stays,
  // and the right-to-left override gives one. The two bytes of the overlong form are not valid and
  // give one each. In the C locale each of the 11 bytes after "m" gives its own.
  const Row rows[] = {{"C.UTF-8", "c?[31m???\u00e9???"}, {"C", "c?[31m???????????"}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.locale);
    Installation installation;
    installation.writeHeaders({kDeletedHeader});
    // The drive folder itself gets the odd name, and the variable is set to the raw bytes below.
    // Only the showing is changed: the check must still open the folder by its real name, which
    // the exit status 0 confirms.
    renameIn(installation, "c", folder);
    Environment env = installation.environment();
    setEntry(env, "TALVIK_DRIVE_C", installation.dir().path(folder));
    setEntry(env, "LANG", row.locale);
    const ProgramResult check = runCheck(env, installation.dir().path("work"));
    EXPECT_THAT(linesOf(check.out),
                Contains("drive C: TALVIK_DRIVE_C=" + installation.dir().path(row.shown) +
                         ", a folder"))
        << check.out;
    EXPECT_EQ(firstControlByte(check.out, std::string(row.locale) == "C"), "");
    EXPECT_EQ(check.exitStatus, 0);
  }
}

// In a real terminal: the hostile header neither clears the screen nor
// rings the bell; its glyphs stand in the line.
TEST(CheckShownText, AHostileHeaderLeavesATerminalAsItWas) {
  Installation installation;
  installation.writeHeaders({kHostileHeader});
  PtyOptions options;
  options.argv = {TALVIK_CHECK_BINARY};
  options.env = installation.environment();
  options.cwd = installation.dir().path("work");
  // Wide enough for the line of the deleted header to stand in one row, so that it can be looked
  // for as one string on the screen.
  options.cols = 250;
  PtySession session(options);
  EXPECT_EQ(session.waitExit(std::chrono::seconds(30)), 0);
  // The first line still stands in the first row. Had the header's "clear screen" sequence reached
  // the terminal as such, this line would have gone.
  EXPECT_EQ(session.rowText(1),
            "talvik-check 1.0: the installation as talvik would find it; nothing is changed");
  EXPECT_THAT(session.screenText(),
              HasSubstr("from \"\u2190[2J\", to \"Bob\u2022\", subject "
                        "\"\u263a\u00e9\u2502\u2302\u266a\u25d9\u00a2\""));
  EXPECT_EQ(session.bellCount(), 0);
}

// --- the index command and the verdicts ---

const std::string kNotRebuilt = "ready to undelete, but the index would not be rebuilt: ";

void writeProgram(Installation& i, const std::string& relative, const std::string& text) {
  // The file is written first and made executable next, since a new file gets no execute
  // permission by itself. Without it the shell would pass over the program or refuse to run it.
  i.dir().write(relative, text);
  ::chmod(i.dir().path(relative).c_str(), 0755);
}

// Runs of talvik-check and talvik from one installed prefix (@/prefix),
// whose bridge and native ramsg are ready stand-ins.
struct IndexVerdict {
  const char* label;
  std::function<void(Installation&, Environment&)> make;
  // Compared as whole lines. A line with a warning tells what talvik would do, and the verdict
  // what to do about it, so rows that spoil the index list both.
  std::vector<std::string> lines;  // "@" stands for the installation's root
  // The complete last line. The rows that use kNotRebuilt go with status 2: the undelete would
  // work but the index would stay old, which stands between 0, ready, and 1, not ready.
  std::string verdict;
  int status;
  // What talvik, answering Y on the same tree, then says on standard
  // error (every part), or the message of its report; not run where both
  // are empty.
  std::vector<std::string> talvikSays;
  // Used where talvik itself stops, as with a COMSPEC that cannot be run. Where only ramsg fails,
  // talvik goes on and talvikSays holds the text instead.
  std::string talvikReport;
};

// The rows vary what would run "ramsg index": which ramsg PATH leads to, how it answers the probe,
// and which interpreter COMSPEC names. The message base is in order in all of them, so the
// verdicts differ for that reason alone.
const IndexVerdict kIndexVerdicts[] = {
    {"a ramsg of someone else's",
     [](Installation&, Environment&) {},
     {"index command: /bin/sh -c \"ramsg index\" (no COMSPEC entry)", "ramsg: @/bin/ramsg",
      "probe: it gave no answer to --talvik-probe (exit status 2)" + kNotOneOfTalviks,
      "by hand: RA='C:\\RA' TALVIK_DRIVE_C='@/c' '@/bin/ramsg' index"},
     kReadyOther, 0, {}, ""},
    {"a ramsg found by a relative PATH entry, named from the root for the line",
     [](Installation&, Environment& env) { setEntry(env, "PATH", "../bin"); },
     {"ramsg: ../bin/ramsg",
      "by hand: RA='C:\\RA' TALVIK_DRIVE_C='@/c' '@/work/../bin/ramsg' index"},
     kReadyOther, 0, {}, ""},
    {"talvik's bridge, ready",
     [](Installation& i, Environment& env) {
       // Replaces PATH altogether, so that the fixture's own ramsg in @/bin cannot be found before
       // this one.
       setEntry(env, "PATH", i.dir().path("prefix/lib/talvik/bin"));
     },
     {"ramsg: @/prefix/lib/talvik/bin/ramsg",
      "probe: talvik's bridge, which runs the board's RAMSG in dosbox: ready",
      "by hand: RA='C:\\RA' TALVIK_DRIVE_C='@/c' '@/prefix/lib/talvik/bin/ramsg' index"},
     "ready: talvik would find the base and could write it, and the bridge would rebuild the "
     "index",
     0, {}, ""},
    {"talvik's native ramsg, ready",
     [](Installation& i, Environment& env) {
       setEntry(env, "PATH", i.dir().path("prefix/lib/talvik/native"));
     },
     {"probe: talvik's native ramsg, which rebuilds the index itself: ready"},
     "ready: talvik would find the base and could write it, and the native ramsg would rebuild "
     "the index",
     0, {}, ""},
    {"the bridge refusing",
     [](Installation& i, Environment& env) {
       writeProbedRamsg(i.dir().path("refusing/ramsg"), RamsgKind::Bridge,
                        i.dir().path("refusing.log"), "there is no dosbox on PATH");
       setEntry(env, "PATH", i.dir().path("refusing"));
     },
     {"probe: talvik's bridge, which runs the board's RAMSG in dosbox: refused: there is no "
      "dosbox on PATH",
      "warning: the bridge would refuse to rebuild the index; talvik would still say \" "
      "Finished\", but the index would not be rebuilt"},
     kNotRebuilt + "the bridge refuses: there is no dosbox on PATH: mend that, or put talvik's "
                   "native ramsg, which rebuilds the index itself, first on PATH: export "
                   "PATH='@/prefix/lib/talvik/native':\"$PATH\"",
     2, {"ramsg: there is no dosbox on PATH", "talvik: \"ramsg index\" ended with exit status 125"},
     ""},
    {"no ramsg on PATH",
     [](Installation& i, Environment& env) { setEntry(env, "PATH", i.dir().path("work")); },
     {"warning: no ramsg on PATH; talvik would still say \" Finished\", but the index would not "
      "be rebuilt"},
     kNotRebuilt + "there is no ramsg on PATH: put talvik's bridge, which runs the board's RAMSG "
                   "in dosbox, or talvik's native ramsg, which rebuilds the index itself, first "
                   "on PATH: export PATH='@/prefix/lib/talvik/bin':\"$PATH\", or export "
                   "PATH='@/prefix/lib/talvik/native':\"$PATH\"",
     2, {"talvik: \"ramsg index\" could not be started (exit status 127)"}, ""},
    {"a ramsg that cannot be run",
     [](Installation& i, Environment& env) {
       ::chmod(i.dir().path("bin/ramsg").c_str(), 0644);
       // With this folder as the whole of PATH, the file without execute permission is the only
       // candidate. The check calls it "no ramsg on PATH", while the shell that talvik starts says
       // "Permission denied"; the row expects each in its own words.
       setEntry(env, "PATH", i.dir().path("bin"));
     },
     {"warning: no ramsg on PATH; talvik would still say \" Finished\", but the index would not "
      "be rebuilt"},
     kNotRebuilt + "there is no ramsg on PATH: put talvik's bridge, which runs the board's RAMSG "
                   "in dosbox, or talvik's native ramsg, which rebuilds the index itself, first "
                   "on PATH: export PATH='@/prefix/lib/talvik/bin':\"$PATH\", or export "
                   "PATH='@/prefix/lib/talvik/native':\"$PATH\"",
     2, {"Permission denied", "talvik: \"ramsg index\" could not be started (exit status 127)"},
     ""},
    {"COMSPEC naming nothing",
     [](Installation&, Environment& env) { setEntry(env, "COMSPEC", "/nonexistent/shell"); },
     {"index command: /nonexistent/shell -c \"ramsg index\" (from COMSPEC)",
      "warning: the interpreter cannot be run; talvik would stop with \"Illegal function call\" "
      "where it would run ramsg index, after the undeletes"},
     kNotRebuilt + "COMSPEC names no program that can run, so talvik would stop with \"Illegal "
                   "function call\" before ramsg index: name the host's own interpreter in it "
                   "(export COMSPEC='/bin/sh')",
     2, {}, "Illegal function call"},
    {"two problems: the interpreter's comes first",
     [](Installation& i, Environment& env) {
       // Without an interpreter ramsg is not reached at all, so the missing ramsg is reported as a
       // warning but the verdict speaks of COMSPEC. Both fields for talvik are empty, so the loop
       // does not run it.
       setEntry(env, "COMSPEC", "/nonexistent/shell");
       setEntry(env, "PATH", i.dir().path("work"));
     },
     {"warning: no ramsg on PATH; talvik would still say \" Finished\", but the index would not "
      "be rebuilt"},
     kNotRebuilt + "COMSPEC names no program that can run, so talvik would stop with \"Illegal "
                   "function call\" before ramsg index: name the host's own interpreter in it "
                   "(export COMSPEC='/bin/sh')",
     2, {}, ""},
    {"an answer whose exit status is not the answer's",
     [](Installation& i, Environment&) {
       // The text printed is that of a ready bridge, and only the exit status 3 is wrong. The
       // check has to look at both, or any program that prints these words would pass for
       // talvik's.
       writeProgram(i, "bin/ramsg", "#!/bin/sh\nprintf 'talvik-ramsg bridge\\nready\\n'\nexit 3\n");
     },
     {"probe: it gave no answer to --talvik-probe (exit status 3)" + kNotOneOfTalviks},
     kReadyOther, 0, {}, ""},
    {"a ramsg that floods its output",
     [](Installation& i, Environment&) {
       // yes writes without end, so the check cannot read until the output closes. It has to stop
       // the program once there is more than an answer could hold; the verdict then is the one for
       // a ramsg it does not know.
       writeProgram(i, "bin/ramsg", "#!/bin/sh\nexec /usr/bin/yes talvik-ramsg bridge\n");
     },
     {"probe: it wrote more than an answer to --talvik-probe and was stopped" + kNotOneOfTalviks},
     kReadyOther, 0, {}, ""},
};

TEST(CheckVerdicts, TheIndexCommandDecidesBetweenReadyAndReadyToUndeleteButNotRebuilt) {
  for (const IndexVerdict& row : kIndexVerdicts) {
    SCOPED_TRACE(row.label);
    Installation installation;
    installation.writeHeaders({kDeletedHeader});
    const InstalledPrefix prefix(installation.dir(), TALVIK_CHECK_BINARY);
    Environment env = installation.environment();
    // Follows the prefix, as a row may use the folders in it. Only the environment is kept in a
    // variable, which both programs get unchanged.
    row.make(installation, env);
    const std::string root = installation.dir().path();
    const std::string work = installation.dir().path("work");
    ProgramRun run{{prefix.check}, env, work};
    const ProgramResult check = runProgram(run);
    EXPECT_EQ(check.exitStatus, row.status) << check.out;
    for (const std::string& line : row.lines) {
      EXPECT_THAT(linesOf(check.out), Contains(rooted(line, root))) << check.out;
    }
    EXPECT_EQ(lastLine(check), rooted(row.verdict, root));
    // The probe alone ran the stand-ins: nothing was rebuilt.
    EXPECT_FALSE(installation.dir().exists("prefix/bridge.log"));
    EXPECT_FALSE(installation.dir().exists("prefix/native.log"));
    // The fixture's ramsg has its own log, apart from those of the prefix. All three must be
    // untouched after the check, before talvik gets its turn.
    EXPECT_EQ(installation.utilityLog(), "");

    // Rows that say nothing about talvik end here. The others give it a Y, so the undelete takes
    // place and the command for the index is reached.
    if (row.talvikSays.empty() && row.talvikReport.empty()) continue;
    installation.dir().write("answers", "y");
    ProgramRun talvik{{prefix.talvik}, env, work, installation.dir().path("answers")};
    const ProgramResult ran = runProgram(talvik);
    // The header is undeleted even though the index is not rebuilt: the write comes before the
    // command. This is what "ready to undelete" in the verdict promises.
    EXPECT_EQ(installation.headerBytes(), demo::headerFileBytes({undeleted(kDeletedHeader)}));
    for (const std::string& part : row.talvikSays) EXPECT_THAT(ran.err, HasSubstr(part));
    if (!row.talvikReport.empty()) expectReport(ran.out, row.talvikReport);
  }
}

// A probe that does not end is stopped, and what it started with it.
TEST(CheckVerdicts, AProbeThatDoesNotEndIsStoppedWithWhatItStarted) {
  Installation installation;
  installation.writeHeaders({kDeletedHeader});
  const std::string pidFile = installation.dir().path("started");
  // The script starts one sleep in the background, notes its process number and becomes a second
  // sleep itself. Stopping only the program that was started would leave the first one running,
  // which is what the last lines look for.
  writeProgram(installation, "bin/ramsg",
               "#!/bin/sh\n/bin/sleep 60 &\necho $! > '" + pidFile + "'\nexec /bin/sleep 60\n");
  const auto start = std::chrono::steady_clock::now();
  const ProgramResult check = runCheck(installation.environment(), installation.dir().path("work"));
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(check.exitStatus, 0);
  EXPECT_THAT(linesOf(check.out),
              Contains("probe: it did not end within 5 seconds of --talvik-probe and was "
                       "stopped" + kNotOneOfTalviks));
  EXPECT_EQ(lastLine(check), kReadyOther);
  // The lower bound shows that the probe was given its five seconds; the upper one leaves room for
  // a slow host and is still far below the 60 seconds of either sleep, so the check cannot have
  // waited for them.
  EXPECT_GE(took, std::chrono::seconds(5));
  EXPECT_LT(took, std::chrono::seconds(20));
  const pid_t started = std::stoi(installation.dir().read("started"));
  // Polls, because a process that has been sent a signal may take a moment to be gone.
  EXPECT_TRUE(eventually([&] { return processEnded(started); })) << "left running: " << started;
}

// A probe gets no terminal: what it writes to /dev/tty never reaches the
// sysop's screen. And a program it starts in a session of its own, out of
// the probe's group, ends with the check all the same.
TEST(CheckVerdicts, AProbeGetsNoTerminalAndWhatItStartsEndsWithTheCheck) {
  Installation installation;
  installation.writeHeaders({kDeletedHeader});
  const std::string pidFile = installation.dir().path("started");
  // setsid puts the shell in a session of its own, where a signal to the probe's group does not
  // reach it. It writes its own number to the file and becomes sleep under that same number. The
  // loop keeps the probe from ending before the number is there, and the redirections keep sleep
  // from holding the probe's output open.
  writeProgram(installation, "bin/ramsg",
               "#!/bin/sh\nprintf 'WROTE-TO-THE-TERMINAL' >/dev/tty\n"
               "/usr/bin/setsid /bin/sh -c 'echo $$ >\"$0\"; exec /bin/sleep 60' '" + pidFile +
                   "' </dev/null >/dev/null 2>&1 &\n"
               "while [ ! -s '" + pidFile + "' ]; do /bin/sleep 0.05; done\nexit 2\n");
  PtyOptions options;
  options.argv = {TALVIK_CHECK_BINARY};
  options.env = installation.environment();
  options.cwd = installation.dir().path("work");
  options.cols = 250;
  PtySession session(options);
  EXPECT_EQ(session.waitExit(std::chrono::seconds(30)), 0);
  EXPECT_THAT(session.screenText(),
              HasSubstr("probe: it gave no answer to --talvik-probe (exit status 2)"));
  // Looks at the raw bytes and not at the screen, where the text could have been overwritten or
  // scrolled away since.
  EXPECT_THAT(session.rawOutput(), Not(HasSubstr("WROTE-TO-THE-TERMINAL")));
  const pid_t started = std::stoi(installation.dir().read("started"));
  // Two seconds is far less than the 60 that sleep would last, so an end within that time means
  // that it was stopped.
  EXPECT_TRUE(eventually([&] { return processEnded(started); }, std::chrono::seconds(2)))
      << "left running: " << started;
  // Only for a failed test: the sleep is not left behind on the host for the rest of its minute.
  if (!processEnded(started)) ::kill(started, SIGKILL);
}

// A ramsg that another user could change is not run by the check: talvik
// would run whatever is put there, as the sysop. The check says so and is
// not ready; the sticky bit, which keeps others from renaming what is not
// theirs, leaves the folder the sysop's.
void expectNotAsked(Installation& installation, const std::string& folder, const std::string& why) {
  const std::string ramsg = folder + "/ramsg";
  // The folder comes first in PATH, ahead of the system's own, so the ramsg in question is the one
  // the shell would take.
  const Environment env = withEntry(installation.environment(), "PATH",
                                    "PATH=" + folder + ":/usr/bin:/bin");
  const ProgramResult check = runCheck(env, installation.dir().path("work"));
  EXPECT_EQ(check.exitStatus, 1) << check.out;
  EXPECT_THAT(linesOf(check.out),
              Contains("problem: another user than you and root could change that ramsg (" + why +
                       "); talvik would run whatever is put there, as you, so the check does not "
                       "run it"));
  EXPECT_THAT(linesOf(check.out), Contains("probe: it was not asked, as another user could have "
                                           "changed it; talvik would run it all the same"));
  // Compares the beginning of the verdict only. What follows the colon is the advice, which
  // depends on the case and is left open here.
  EXPECT_EQ(lastLine(check).rfind("not ready: the ramsg on PATH at " + ramsg +
                                      " could be changed by another user (" + why + "): ",
                                  0),
            0u)
      << lastLine(check);
  // This is the file the callers must have passed to writeRecordingRamsg; with another name the
  // test would pass without proving anything.
  EXPECT_FALSE(installation.dir().exists("ran.log")) << "the check ran it";
}

TEST(CheckIndexCommand, ARamsgThatEveryoneCanChangeIsNotRun) {
  struct Row {
    const char* label;
    mode_t folder;
    mode_t file;
    // Here "@" stands for the folder of the ramsg and not for the installation's root, and the
    // test replaces it itself. An empty text turns the expectation round: the ramsg is to be
    // asked.
    const char* why;  // after the ramsg's folder; empty: it is asked
  };
  // Whoever can write to a folder can replace the files in it, so 0777 on the folder counts even
  // when the file is 0755. With the sticky bit, 01777, others may add files but not rename or
  // delete this one, and the file's own mode decides.
  const Row rows[] = {
      {"its folder writable by everyone", 0777, 0755, "its folder @ is writable by everyone"},
      {"the file writable by everyone", 0755, 0777, "it is writable by everyone"},
      {"its folder writable by everyone, with the sticky bit", 01777, 0755, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    Installation installation;
    installation.writeHeaders({kDeletedHeader});
    const std::string folder = installation.dir().path("shared");
    writeRecordingRamsg(folder + "/ramsg", installation.dir().path("ran.log"));
    // Set with chmod because the mode given when a folder or file is created is cut down by the
    // umask, which would quietly take away the write permission for others.
    ASSERT_EQ(::chmod(folder.c_str(), row.folder), 0);
    ASSERT_EQ(::chmod((folder + "/ramsg").c_str(), row.file), 0);
    if (std::string(row.why).empty()) {
      const Environment env = withEntry(installation.environment(), "PATH",
                                        "PATH=" + folder + ":/usr/bin:/bin");
      EXPECT_EQ(runCheck(env, installation.dir().path("work")).exitStatus, 0);
      // Proves that the ramsg was run, and with the probe's argument, so the row does not pass
      // merely because no problem was printed.
      EXPECT_THAT(installation.dir().read("ran.log"), HasSubstr("args=--talvik-probe\n"));
      continue;
    }
    std::string why = row.why;
    if (const std::size_t at = why.find('@'); at != std::string::npos) why.replace(at, 1, folder);
    expectNotAsked(installation, folder, why);
  }
}

TEST(CheckIndexCommand, ARamsgInAnotherUsersFolderIsNotRun) {
  if (::geteuid() != 0) GTEST_SKIP() << "giving a folder to another user needs root";
  Installation installation;
  installation.writeHeaders({kDeletedHeader});
  const std::string folder = installation.dir().path("theirs");
  writeRecordingRamsg(folder + "/ramsg", installation.dir().path("ran.log"));
  // Only the folder changes hands; the file stays root's. The owner of a folder can replace what
  // lies in it, so this is enough for the ramsg not to be run.
  ASSERT_EQ(::chown(folder.c_str(), 65534, 65534), 0);
  expectNotAsked(installation, folder, "its folder " + folder + " belongs to user 65534");
}

// After an undelete whose "ramsg index" rebuilt nothing, the verdict's
// fix names the line that rebuilds the index; typed as it stands from
// another folder in a shell that has neither RA nor a drive variable, it
// runs that ramsg with the environment the check had, a drive folder given
// from the check's folder named from the root. Where there is no ramsg, it
// names both of talvik's, each line typed as it stands.
TEST(CheckAdvice, TheLineThatRebuildsTheIndexWorksWhenTyped) {
  struct Row {
    const char* label;
    bool ramsgThere;
    // Around each line in the verdict, and where its ramsg records its run.
    std::vector<std::tuple<std::string, std::string, std::string>> lines;
    bool relativeDrive = false;  // the drive variable given from the check's folder
  };
  const Row rows[] = {
      {"the ramsg on PATH", true, {{": run ", "", "ramsg.log"}}},
      {"no ramsg on PATH",
       false,
       {{"in dosbox: ", "; or with", "prefix/bridge.log"},
        {"the index itself: ", "", "prefix/native.log"}}},
      {"a drive variable given from the check's folder", true, {{": run ", "", "ramsg.log"}}, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    TempDir dir;
    const std::string root = dir.path();
    ASSERT_EQ(runProgram({TALVIK_MAKE_DEMO, root}).exitStatus, 0);
    const InstalledPrefix prefix(dir, TALVIK_CHECK_BINARY);
    Environment env = installationEnvironment(root);
    writeRecordingRamsg(dir.path("bin/ramsg"), dir.path("ramsg.log"));
    // The demo has three deleted headers. The first is undeleted and the others are not, so one
    // header no longer agrees with the index.
    dir.write("answers", "ynn");
    // The recording ramsg notes that it was called and rebuilds nothing. This is the state the
    // test needs: talvik has finished, and the index is still the old one.
    ASSERT_THAT(runProgram({prefix.talvik}, env, root, dir.path("answers")).out,
                HasSubstr(" Undeleted  1  File(s)"));
    // Changed only after talvik's run, which needed the ramsg. From here on the environment is the
    // one in which the check has to give its advice.
    if (!row.ramsgThere) env = withEntry(env, "PATH", "PATH=/usr/bin:/bin");
    // Right when seen from the root, where the check runs, but not from elsewhere. The advice must
    // therefore give the folder in full, which the comparison with root + "/c" below tests.
    if (row.relativeDrive) env = withEntry(env, "TALVIK_DRIVE_C", "TALVIK_DRIVE_C=c");
    const ProgramResult check = runProgram({prefix.check}, env, root);
    EXPECT_EQ(check.exitStatus, 1);
    const std::string verdict = lastLine(check);
    ASSERT_EQ(verdict.rfind("not ready: the board's index was not rebuilt after an undelete", 0), 0u)
        << verdict;
    for (const auto& [before, after, log] : row.lines) {
      const std::size_t from = verdict.find(before);
      ASSERT_NE(from, std::string::npos) << verdict;
      // The command is cut out of the verdict by position. In "in dosbox: COMMAND; or with" it
      // starts after the blank and ends before the semicolon. When nothing follows it, npos takes
      // the rest of the line.
      const std::size_t start = from + before.size();
      const std::string line = verdict.substr(
          start, after.empty() ? std::string::npos : verdict.find(after, start) - start);
      SCOPED_TRACE(line);
      ::unlink(dir.path(log).c_str());
      // Run from "/" with PATH as the only variable, so RA and the drive folder can come from
      // nowhere but the typed line itself.
      const ProgramResult ran = runProgram({"/bin/sh", "-c", line}, {"PATH=/usr/bin:/bin"}, "/");
      EXPECT_EQ(ran.exitStatus, 0) << ran.err;
      // The log was removed just before, as earlier runs had written to it. Equality then shows
      // that the line ran ramsg once, with "index" and the right environment.
      EXPECT_EQ(dir.read(log), "args=index\nRA=C:\\RA\nTALVIK_DRIVE_C=" + root + "/c\n");
    }
  }
}

// With PATH twice in the environment, the shell that runs "ramsg index"
// takes the last: the check names that one, and talvik runs it.
TEST(CheckIndexCommand, TakesTheRamsgTheShellSeesWhereTheEnvironmentHoldsTwoPaths) {
  Installation installation;
  installation.writeHeaders({kDeletedHeader});
  writeRecordingRamsg(installation.dir().path("first/ramsg"), installation.dir().path("first.log"));
  writeRecordingRamsg(installation.dir().path("last/ramsg"), installation.dir().path("last.log"));
  Environment env = withEntry(installation.environment(), "PATH",
                              "PATH=" + installation.dir().path("first") + ":/usr/bin:/bin");
  // Appended by hand, since withEntry would replace the first PATH and leave one. Their order is
  // the point of the test: the first leads to one ramsg and the last to the other.
  env.push_back("PATH=" + installation.dir().path("last") + ":/usr/bin:/bin");
  const std::string work = installation.dir().path("work");
  const ProgramResult check = runCheck(env, work);
  EXPECT_THAT(linesOf(check.out), Contains("ramsg: " + installation.dir().path("last/ramsg")))
      << check.out;
  // The first ramsg records any run, the probe's included, so a missing log shows that it was not
  // even asked.
  EXPECT_FALSE(installation.dir().exists("first.log"));
  // The probe has just written to this log. Removing it leaves room for talvik's run alone, and
  // the ASSERT confirms that the probe did reach this ramsg.
  ASSERT_EQ(::unlink(installation.dir().path("last.log").c_str()), 0);  // the probe's run

  runTalvik(installation, env, work, "y");
  EXPECT_FALSE(installation.dir().exists("first.log"));
  EXPECT_THAT(installation.dir().read("last.log"), HasSubstr("args=index\n"));
}

// --- where the report goes ---

// Standard output a pipe that another program left non-blocking and full:
// the report waits for room, line by line, and arrives whole.
TEST(CheckOutput, WritesItsWholeReportToANonBlockingPipeThatIsFullAtTheStart) {
  Installation installation;
  installation.writeHeaders({kLiveHeader, kDeletedHeader});
  const Environment env = installation.environment();
  const std::string work = installation.dir().path("work");
  // An ordinary run gives the text and the exit status to compare with; the environment and the
  // folder are the same for both.
  const ProgramResult expected = runCheck(env, work);
  ASSERT_THAT(expected.out, HasSubstr(kDeletedLine));

  Pipe output;
  // A pipe of one small page is filled quickly and gives room in small steps, so the writer has to
  // wait for its reader.
  ASSERT_GT(::fcntl(output.write, F_SETPIPE_SZ, 4096), 0);
  // The flag belongs to the open pipe and not to the descriptor, so the check, which gets a copy
  // of it, finds its standard output non-blocking as well.
  setNonBlocking(output.write);
  const std::string filler = fillPipe(output.write);
  // One more byte must be refused with EAGAIN. This proves that the pipe is full and does not
  // block, without which the wait below would show nothing.
  ASSERT_EQ(::write(output.write, ".", 1), -1);
  ASSERT_EQ(errno, EAGAIN);
  PtyOptions options;
  options.argv = {TALVIK_CHECK_BINARY};
  options.env = env;
  options.cwd = work;
  options.stdoutFd = output.write;
  PtySession session(options);
  // The test's own writing end has to go once the check has its copy. While it was open, the
  // reader would not see the end of the output when the check ends.
  output.closeWrite();
  // Long enough for a check that gave up on the full pipe to be gone.
  ASSERT_FALSE(session.waitExit(std::chrono::milliseconds(500)).has_value());

  const std::string got = drain(output.read, std::chrono::seconds(5));
  EXPECT_EQ(session.waitExit(std::chrono::seconds(10)), expected.exitStatus);
  // Makes sure that substr below starts within the string, as it throws when the position lies
  // beyond the end. The filler was written first, so the report begins right after it.
  ASSERT_GE(got.size(), filler.size());
  EXPECT_EQ(got.substr(filler.size()), expected.out);
}

// Standard output on a full device, closed, or a pipe whose reader is gone
// (its signal left to end the program, or ignored): the verdict and its
// exit status stand, and standard error says that the report was lost, with
// the host's word for why and the verdict's line.
TEST(CheckOutput, AReportToNobodyIsSaidOnStandardErrorWithTheVerdictsStatus) {
  Installation installation;
  installation.writeHeaders({kLiveHeader, kDeletedHeader});
  const Environment env = installation.environment();
  const std::string work = installation.dir().path("work");
  const ProgramResult shown = runCheck(env, work);
  ASSERT_FALSE(shown.out.empty());
  // Takes the last line with its line end. The search starts at size - 2 to pass over the final
  // newline: in "a\nb\n" it finds the one at position 1 and gives "b\n". If there is only one
  // line, npos + 1 is 0 and the whole text is taken.
  const std::string verdict = shown.out.substr(shown.out.rfind('\n', shown.out.size() - 2) + 1);
  // A small Perl program that makes a pipe, closes its reading end, puts the writing end in place
  // of standard output and sets SIGPIPE as its first argument says. The rest of the arguments is
  // the program it becomes; an ignored signal stays ignored across exec.
  const char* const kClosedPipe =
      "pipe(R, W) or die; close R; open(STDOUT, '>&', W) or die; close W;"
      "$SIG{PIPE} = shift; exec @ARGV";
  struct Lost {
    const char* label;
    std::vector<std::string> argv;
    const char* error;
  };
  // In the shell rows $0 is the argument after the script, the check itself, and exec puts it in
  // the shell's place so that its exit status comes through. With DEFAULT, the last but one case,
  // the signal would end a program that did nothing about it, and the status would differ.
  const Lost cases[] = {
      {"a full device", {"/bin/sh", "-c", "exec \"$0\" > /dev/full", TALVIK_CHECK_BINARY},
       "No space left on device"},
      {"closed", {"/bin/sh", "-c", "exec \"$0\" >&-", TALVIK_CHECK_BINARY}, "Bad file descriptor"},
      {"a closed pipe", {"/usr/bin/perl", "-e", kClosedPipe, "DEFAULT", TALVIK_CHECK_BINARY},
       "Broken pipe"},
      {"a closed pipe, its signal ignored",
       {"/usr/bin/perl", "-e", kClosedPipe, "IGNORE", TALVIK_CHECK_BINARY}, "Broken pipe"},
  };
  for (const Lost& lost : cases) {
    SCOPED_TRACE(lost.label);
    const ProgramResult run = runProgram(lost.argv, env, work);
    EXPECT_EQ(run.exitStatus, shown.exitStatus);
    // No line end is added here, since verdict still has its own.
    EXPECT_EQ(run.err, std::string("talvik-check: its report cannot be written to standard "
                                   "output (") + lost.error + "); its last line: " + verdict);
  }
}

// --- its own command line ---

TEST(CheckCommandLine, TakesHelpAndVersionOnlyAndLooksAtNothingOtherwise) {
  struct Row {
    std::vector<std::string> args;
    int status;
    std::string outStart;
    std::string err;
  };
  // The row with "--help" and "x" shows that the arguments are all looked at before any is acted
  // on: the unknown one wins and no help is printed. An empty argument counts as unknown too, and
  // ESC is shown as a question mark. Status 3 is apart from the 0, 1 and 2 of the verdicts.
  const Row rows[] = {
      {{"--help"}, 0, "Usage: talvik-check [--help | --version]\n", ""},
      {{"--version"}, 0, "talvik-check 1.0\n", ""},
      {{"-x"}, 3, "", "talvik-check: unknown argument '-x'\nTry 'talvik-check --help'.\n"},
      {{"--help", "x"}, 3, "", "talvik-check: unknown argument 'x'\nTry 'talvik-check --help'.\n"},
      {{""}, 3, "", "talvik-check: unknown argument ''\nTry 'talvik-check --help'.\n"},
      {{"\x1b[2J"}, 3, "", "talvik-check: unknown argument '?[2J'\nTry 'talvik-check --help'.\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.args[0]);
    Installation installation;
    Environment env = installation.environment();
    // Makes the installation one that is not ready. If the program looked at it in spite of its
    // argument, there would be a report and status 1, which no row expects.
    unsetEntry(env, "TALVIK_DRIVE_C");
    const ProgramResult result = runCheck(env, installation.dir().path("work"), row.args);
    EXPECT_EQ(result.exitStatus, row.status);
    EXPECT_EQ(result.out.substr(0, row.outStart.size()), row.outStart);
    // Comparing with an empty beginning is true for any output, so the rows that expect none need
    // this second comparison.
    if (row.outStart.empty()) {
      EXPECT_EQ(result.out, "");
    }
    EXPECT_EQ(result.err, row.err);
  }
}

}  // namespace
}  // namespace talvik::test
