// A test fixture whose tests run under platform settings of their own: those of a locale
// (ForLocale) or the ones in force changed a little. The settings are in force from before the
// derived fixture's members are made until after they are gone, and those found before are put
// back then, so that no test leaves its locale to the next one.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <utility>

#include "support/test_util.h"

namespace testing_util {

class LocaleTest : public ::testing::Test {
 protected:
  // `applied` as for ScopedSettings: rebuilds what was derived from the settings.
  explicit LocaleTest(const ScopedSettings::Change& change, std::function<void()> applied = {})
      : FSettings(change, std::move(applied)) {}

 private:
  ScopedSettings FSettings;
};

}  // namespace testing_util
