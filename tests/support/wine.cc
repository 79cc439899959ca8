#include "tests/support/wine.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <system_error>
#include <chrono>
#include <thread>

#include "tests/support/c_strings.h"
#include "tests/support/path_search.h"
#include "tests/support/screens.h"

namespace talvik::test {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// How long a prefix's server outlives its last program: it bridges the
// pauses between the runs of one test (so wine's services are started once,
// off the terminals), yet a server left by a crashed run ends by itself.
constexpr const char* kServerLinger = "-p60";

// Making a prefix runs wine's whole first-start set-up.
constexpr auto kPrefixSetUp = 240s;
constexpr auto kServerStep = 60s;

std::string required(const std::string& program) {
  const std::string found = findOnPath(program);
  if (found.empty()) throw std::runtime_error(program + " is not on PATH");
  return found;
}

// What wine itself needs of the Unix environment. Wine hands the entries on
// to the Windows program, HOME and PATH excepted.
std::vector<std::string> wineEnvironment(const std::string& prefix) {
  const char* path = std::getenv("PATH");
  std::vector<std::string> env{std::string("PATH=") + (path != nullptr ? path : "/usr/bin:/bin")};
  if (const char* home = std::getenv("HOME")) env.push_back(std::string("HOME=") + home);
  env.push_back("WINEPREFIX=" + prefix);
  // Wine's own messages would land on the terminal under test.
  env.emplace_back("WINEDEBUG=-all");
  // Nothing offers to install Mono or Gecko while a prefix is made.
  env.emplace_back("WINEDLLOVERRIDES=mscoree,mshtml=");
  // The console's glyphs reach the terminal in the locale's character set.
  env.emplace_back("LANG=C.UTF-8");
  env.emplace_back("TERM=xterm-256color");
  return env;
}

// Runs `argv` to its end in a session of its own with /dev/null as its
// standard files, so that what it leaves running (wine's server and
// services) holds no terminal of a test. Returns its exit status.
int runDetached(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                std::chrono::seconds timeout) {
  std::vector<char*> args = cStrings(argv);
  std::vector<char*> envp = cStrings(env);
  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error(std::string("fork: ") + std::strerror(errno));
  if (pid == 0) {
    const int null = open("/dev/null", O_RDWR);
    if (setsid() >= 0 && null >= 0 && dup2(null, 0) == 0 && dup2(null, 1) == 1 &&
        dup2(null, 2) == 2) {
      close_range(3, ~0U, 0);
      execve(args[0], args.data(), envp.data());
    }
    _exit(127);
  }
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  int status = 0;
  for (;;) {
    const pid_t got = waitpid(pid, &status, WNOHANG);
    if (got == pid) break;
    if (got < 0 && errno != EINTR) {
      throw std::runtime_error(std::string("waitpid: ") + std::strerror(errno));
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      kill(-pid, SIGKILL);
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      throw std::runtime_error(argv[0] + " " + (argv.size() > 1 ? argv[1] : "") +
                               " did not end within " + std::to_string(timeout.count()) + " s");
    }
    std::this_thread::sleep_for(20ms);
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

void expectStatus(int status, int expected, const std::string& what) {
  if (status != expected) {
    throw std::runtime_error(what + " ended with status " + std::to_string(status));
  }
}

// A prefix with its server running and wine's services started, none of
// them on a test's terminal.
class Prefix {
 public:
  Prefix() {
    const char* shared = std::getenv("TALVIK_WINEPREFIX");
    if (shared != nullptr && *shared != '\0') {
      path_ = fs::absolute(shared).string();  // wine takes no relative prefix
    } else {
      const char* base = std::getenv("TMPDIR");
      std::string pattern =
          std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/talvik-wine-XXXXXX";
      if (mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("cannot make a folder for a wine prefix: " +
                                 std::string(std::strerror(errno)));
      }
      path_ = pattern;
      own_ = true;
    }
    try {
      start();
    } catch (...) {
      stop();
      throw;
    }
  }
  ~Prefix() { stop(); }
  Prefix(const Prefix&) = delete;
  Prefix& operator=(const Prefix&) = delete;

  const std::string& path() const { return path_; }

 private:
  void start() {
    const std::vector<std::string> env = wineEnvironment(path_);
    // 2: a server of this prefix runs already (another test's, in a shared
    // prefix); it serves this process as well.
    const int server = runDetached({required("wineserver"), kServerLinger}, env, kServerStep);
    if (server != 2) expectStatus(server, 0, "wineserver");
    const std::string wine = wineProgram();
    if (wine.empty()) throw std::runtime_error("wine is not installed");
    if (own_) {
      expectStatus(runDetached({wine, "wineboot.exe", "-i"}, env, kPrefixSetUp), 0, "wineboot -i");
    }
    // Starts wine's services here, not under the first test's terminal, and
    // shows that the prefix runs programs (a shared one is made here if need be).
    expectStatus(runDetached({wine, "cmd.exe", "/c", "exit 0"}, env, kPrefixSetUp), 0,
                 "wine cmd.exe /c exit 0");
  }

  void stop() noexcept {
    if (!own_) return;
    std::error_code ignored;
    // A wine program still starting as its server goes makes the prefix
    // anew, with a server of its own: that one goes too.
    for (int attempt = 0; attempt < 5 && fs::exists(path_, ignored); ++attempt) {
      try {
        runDetached({required("wineserver"), "-k"}, wineEnvironment(path_), kServerStep);
      } catch (...) {
        // The folder goes all the same; a server left over ends by itself.
      }
      fs::remove_all(path_, ignored);
      std::this_thread::sleep_for(300ms);
    }
  }

  std::string path_;
  bool own_ = false;
};

}  // namespace

std::string wineProgram() { return findOnPath("wine"); }

std::string windowsBuildProgram(const std::string& name) {
  const std::string directory = TALVIK_WINDOWS_BUILD_DIR;
  return directory.empty() ? std::string() : directory + "/" + name;
}

std::string whyWindowsProgramsCannotRun(const std::vector<std::string>& names) {
  if (std::string(TALVIK_WINDOWS_BUILD_DIR).empty()) {
    return "no Windows build given: configure with -DTALVIK_WINDOWS_BUILD_DIR=<the mingw-w64 "
           "build tree>";
  }
  for (const std::string& name : names) {
    const std::string program = windowsBuildProgram(name);
    if (access(program.c_str(), R_OK) != 0) {
      return program + " is missing: build the Windows tree (cmake --build " +
             std::string(TALVIK_WINDOWS_BUILD_DIR) + ")";
    }
  }
  if (wineProgram().empty()) return "wine is not installed (scripts/install-deps windows installs it)";
  return {};
}

bool wineRequired() {
  const char* required = std::getenv("TALVIK_REQUIRE_WINE");
  return required != nullptr && std::string(required) == "1";
}

WineReadiness wineReadiness(const std::vector<std::string>& names) {
  const std::string reason = whyWindowsProgramsCannotRun(names);
  if (!reason.empty()) {
    if (wineRequired()) return {reason + ", and TALVIK_REQUIRE_WINE=1", true};
    return {reason, false};
  }
  // Under load, wine's first program in a prefix has been seen to end with
  // status 1 once while wine's services were still coming up; a second try
  // then runs. Three failures in a row are the prefix's.
  std::string failure;
  for (int attempt = 0; attempt < 3; ++attempt) {
    try {
      winePrefix();
      return {};
    } catch (const std::exception& e) {
      failure = e.what();
    }
    std::this_thread::sleep_for(std::chrono::seconds(1));
  }
  return {std::string("no wine prefix: ") + failure, true};
}

const std::string& winePrefix() {
  static const Prefix prefix;  // made on first use; a failure is tried again next time
  return prefix.path();
}

std::string windowsPath(const std::string& unixPath) {
  std::string path = fs::absolute(unixPath).lexically_normal().string();
  std::replace(path.begin(), path.end(), '/', '\\');
  return "Z:" + path;
}

bool wineReadsKeys(const PtySession& s) {
  return (s.slaveTermios().c_lflag & (ECHO | ICANON)) == 0;
}

PtyOptions wineOptions(const std::string& exe, const std::vector<std::string>& args,
                       const std::vector<std::string>& windowsEnv, const std::string& cwd) {
  const std::string wine = wineProgram();
  if (wine.empty()) throw std::runtime_error("wine is not installed");
  PtyOptions options;
  options.argv = {wine, exe};
  options.argv.insert(options.argv.end(), args.begin(), args.end());
  options.env = wineEnvironment(winePrefix());
  for (const std::string& entry : windowsEnv) {
    const std::size_t equals = entry.find('=');
    if (equals == std::string::npos) throw std::invalid_argument("no K=V entry: " + entry);
    // A later entry of the same name replaces the earlier one.
    const std::string name = entry.substr(0, equals + 1);
    std::erase_if(options.env, [&name](const std::string& e) { return e.rfind(name, 0) == 0; });
    options.env.push_back(entry);
  }
  options.cwd = cwd;
  // Wine's console draws what the program wrote in a process of its own,
  // which a loaded machine may hold back past the program's end.
  options.quietAfterExit = std::chrono::milliseconds(1500);
  return options;
}

::testing::AssertionResult asksUnderWine(PtySession& s, const std::string& expected,
                                         std::chrono::milliseconds timeout) {
  s.waitFor([&](PtySession& p) { return p.screenText() == expected && wineReadsKeys(p); },
            timeout);
  ::testing::AssertionResult shown = showsScreen(s, expected);
  if (shown && !wineReadsKeys(s)) {
    return ::testing::AssertionFailure() << "the screen stands but no key is read";
  }
  return shown;
}

std::optional<int> pressUntilEnded(PtySession& s) {
  if (!s.waitFor(wineReadsKeys, kWineStep)) return std::nullopt;
  const auto deadline = std::chrono::steady_clock::now() + kWineStep;
  while (std::chrono::steady_clock::now() < deadline) {
    s.send("x");
    if (auto status = s.waitExit(std::chrono::milliseconds(500))) return status;
  }
  return std::nullopt;
}

}  // namespace talvik::test
