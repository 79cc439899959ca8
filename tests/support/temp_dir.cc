/*
 * Gives a test its own directory and reads and writes files in it by relative path. Errors in
 * setting up, reading or writing are reported as test failures without an exception, so the test
 * goes on after them. Clean-up ignores errors, and a change of working directory is undone by a
 * separate object.
 */
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

namespace talvik::test {
namespace fs = std::filesystem;

namespace {

std::string tempBase() {
  const char* base = std::getenv("TMPDIR");
  // An empty TMPDIR counts as unset; otherwise the directory would be created directly under the
  // root.
  return base != nullptr && *base != '\0' ? base : "/tmp";
}

}  // namespace

TempDir::TempDir() {
  std::string pattern = tempBase() + "/talvik-test-XXXXXX";
  // mkdtemp replaces the six X characters in place, so the pattern holds the real name afterwards.
  if (::mkdtemp(pattern.data()) == nullptr) {
    ADD_FAILURE() << "cannot create a temporary directory under " << tempBase();
  }
  root_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  // A test may have taken write permission away; give it back first.
  for (auto it = fs::recursive_directory_iterator(root_, ignored);
       it != fs::recursive_directory_iterator(); it.increment(ignored)) {
    // A directory is visited before the iterator steps into it, so the permission comes in time to
    // list and empty it. Symbolic links are left out because changing permissions would act on
    // their targets.
    if (it->is_directory(ignored) && !it->is_symlink(ignored)) {
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    }
  }
  fs::remove_all(root_, ignored);
}

std::string TempDir::path(std::string_view relative) const {
  if (relative.empty()) return root_;
  return root_ + "/" + std::string(relative);
}

void TempDir::write(std::string_view relative, std::string_view bytes) const {
  const fs::path target = path(relative);
  std::error_code ignored;
  fs::create_directories(target.parent_path(), ignored);
  std::ofstream out(target, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) ADD_FAILURE() << "cannot write " << target;
}

std::string TempDir::read(std::string_view relative) const {
  std::ifstream in(path(relative), std::ios::binary);
  if (!in) {
    ADD_FAILURE() << "cannot read " << path(relative);
    return {};
  }
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void TempDir::makeDirectory(std::string_view relative) const {
  std::error_code error;
  fs::create_directories(path(relative), error);
  if (error) ADD_FAILURE() << "cannot create " << path(relative) << ": " << error.message();
}

bool TempDir::exists(std::string_view relative) const {
  std::error_code ignored;
  // The link itself is examined, not its target, so a dangling symbolic link counts as existing.
  return fs::exists(fs::symlink_status(path(relative), ignored));
}

// The working directory belongs to the whole process. Declare this object after the TempDir it
// enters, so that it changes back before the directory is removed.
ScopedWorkingDirectory::ScopedWorkingDirectory(const std::string& directory)
    : previous_(fs::current_path().string()) {
  if (::chdir(directory.c_str()) != 0) ADD_FAILURE() << "cannot change to " << directory;
}

ScopedWorkingDirectory::~ScopedWorkingDirectory() {
  if (::chdir(previous_.c_str()) != 0) ADD_FAILURE() << "cannot change back to " << previous_;
}

}  // namespace talvik::test
