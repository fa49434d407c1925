/*
 * Implements the shared helpers. Child forks and talks over two pipes: the child's Signal writes a
 * byte that the parent's WaitReady reads, and the parent's Release writes the byte that the
 * child's WaitRelease reads. Join reaps the child once and keeps its status for later calls, and
 * the destructor releases and joins a child not yet joined. The file-size functions change only
 * the soft RLIMIT_FSIZE of the calling process.
 */
#include "support/test_util.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace testing_util {

ScopedSettings::Change ForLocale(const std::string& name, const ScopedSettings::Change& adjust) {
  return [name, adjust](platform::TPlatformSettings& settings) {
    // Every setting is replaced first, so `adjust` changes the locale's values rather than those
    // in force.
    settings = platform::SettingsForLocale(name);
    if (adjust) adjust(settings);
  };
}

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "tabulet-XXXXXX").string();
  // mkdtemp replaces the XXXXXX in place, inside the string's own buffer.
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  // Errors are dropped so that the destructor cannot throw.
  std::filesystem::remove_all(path_, ignored);
}

void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

void WriteText(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

std::vector<uint8_t> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

Child::Child(std::function<int(Child&)> body) {
  std::signal(SIGPIPE, SIG_IGN);  // a child that has ended must not kill the writer
  if (pipe(toParent_) != 0 || pipe(toChild_) != 0) throw std::runtime_error("pipe failed");
  // Flushes stdio buffers so that output pending before the fork is not written by both processes.
  std::fflush(nullptr);
  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    // Each side closes the pipe ends it does not use, so WaitReady sees end of file and throws if
    // the child ends without signalling.
    close(toParent_[0]);
    close(toChild_[1]);
    // Exit code 99 is only a preset; a body that throws exits with 98.
    int code = 99;
    try {
      code = body(*this);
    } catch (...) {
      code = 98;
    }
    std::_Exit(code);  // no atexit handlers or gtest teardown in the child
  }
  close(toParent_[1]);
  close(toChild_[0]);
}

Child::~Child() {
  if (!joined_ && pid_ > 0) {
    // Release comes first: a child blocked in WaitRelease would otherwise never end and Join would
    // wait forever.
    Release();
    Join();
  }
  close(toParent_[0]);
  close(toChild_[1]);
}

void Child::Signal() {
  const char byte = 1;
  (void)!write(toParent_[1], &byte, 1);
}

void Child::WaitRelease() {
  char byte;
  (void)!read(toChild_[0], &byte, 1);
}

void Child::WaitReady() {
  char byte;
  if (read(toParent_[0], &byte, 1) != 1) throw std::runtime_error("child ended before ready");
}

void Child::Release() {
  const char byte = 1;
  (void)!write(toChild_[1], &byte, 1);
}

int Child::Join() {
  if (!joined_) {
    // Retries until waitpid succeeds, for instance after an interrupted wait.
    while (waitpid(pid_, &status_, 0) < 0) {
    }
    joined_ = true;
  }
  return WIFEXITED(status_) ? WEXITSTATUS(status_) : -1;
}

std::string ErrorMessage(const std::function<void()>& action) {
  try {
    action();
  } catch (const std::exception& error) {
    return error.what();
  }
  return "(no error)";
}

void Child::Kill() {
  if (pid_ > 0 && !joined_) kill(pid_, SIGKILL);
}

int RunInChild(const std::function<int()>& body) {
  Child child([&](Child&) { return body(); });
  return child.Join();
}

namespace {

// Sets the soft limit only, so that a child can raise it again up to the hard one.
void SetFileSizeLimit(rlim_t bytes) {
  std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit limit {};
  // Reads the current limits so that the hard limit is passed back unchanged.
  getrlimit(RLIMIT_FSIZE, &limit);
  limit.rlim_cur = bytes;
  if (setrlimit(RLIMIT_FSIZE, &limit) != 0) throw std::runtime_error("setrlimit failed");
}

}  // namespace

void LimitFileSize(uint64_t bytes) {
  SetFileSizeLimit(static_cast<rlim_t>(bytes));
}

void LiftFileSizeLimit() {
  SetFileSizeLimit(RLIM_INFINITY);
}

}  // namespace testing_util
