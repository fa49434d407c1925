// Helpers shared by the test programs: platform settings for a test's duration, a scratch
// folder removed with its contents, children run as real processes with a pipe for "I am
// ready" signals, and a file-size limit for such a child that makes its writes fail.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/settings.h"

namespace testing_util {

// Changes the platform settings for as long as it lives and then restores those it found. As a
// fixture's member, declare it before the objects that use the settings, so that it outlives
// them.
// `applied`, when given, runs after the change and again after the restore: it rebuilds what
// was derived from the settings (dbf::ResetDbfGlobals).
class ScopedSettings {
 public:
  using Change = std::function<void(platform::TPlatformSettings&)>;
  explicit ScopedSettings(const Change& change, std::function<void()> applied = {})
      : FSaved(platform::Settings()), FApplied(std::move(applied)) {
    platform::TPlatformSettings settings = FSaved;
    change(settings);
    Apply(settings);
  }
  ~ScopedSettings() { Apply(FSaved); }
  ScopedSettings(const ScopedSettings&) = delete;
  ScopedSettings& operator=(const ScopedSettings&) = delete;

 private:
  void Apply(const platform::TPlatformSettings& settings) {
    platform::SetSettings(settings);
    if (FApplied) FApplied();
  }

  platform::TPlatformSettings FSaved;
  std::function<void()> FApplied;
};

// A change that replaces every setting with those of the POSIX locale `name` ("de_DE.UTF-8",
// "C"), then applies `adjust` to them when given.
ScopedSettings::Change ForLocale(const std::string& name,
                                 const ScopedSettings::Change& adjust = {});

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& Path() const { return path_; }
  std::string File(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes);
void WriteText(const std::string& path, const std::string& text);
std::vector<uint8_t> ReadBytes(const std::string& path);

// A forked child running `body`; its return value is the exit code. The child may call
// Signal() once it holds what the parent waits for; the parent blocks in WaitReady() until
// then and in Release() lets the child go on, which then ends when `body` returns.
class Child {
 public:
  explicit Child(std::function<int(Child&)> body);
  ~Child();
  void WaitReady();
  void Release();
  // Exit code of the child; -1 when it died by a signal.
  int Join();
  // Ends the child at once with SIGKILL, wherever it is.
  void Kill();
  // Called in the child.
  void Signal();
  void WaitRelease();

 private:
  pid_t pid_ = -1;
  int toParent_[2] = {-1, -1};
  int toChild_[2] = {-1, -1};
  bool joined_ = false;
  int status_ = 0;
};

// The message of the exception `action` throws; "(no error)" when it throws none.
std::string ErrorMessage(const std::function<void()>& action);

// Runs `body` in a forked child and returns its exit code (-1 for a signal).
int RunInChild(const std::function<int()>& body);

// Called in a forked child: from now on no write of this process takes a file past `bytes`
// bytes; such a write stores what fits and then fails with EFBIG (SIGXFSZ is ignored, so the
// process goes on). LiftFileSizeLimit takes the limit away again.
void LimitFileSize(uint64_t bytes);
void LiftFileSizeLimit();

}  // namespace testing_util
