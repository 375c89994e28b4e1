#pragma once
// Text goldens: compares a text with tests/battle/golden/<name>.txt. With
// VARUNE_REFRESH_FIXTURES=1 the file is rewritten instead (and the check
// passes); a golden's first version is reviewed by hand.
#include <string>

#include <gtest/gtest.h>

namespace testsupport {

::testing::AssertionResult MatchesGoldenText(const std::string& name, const std::string& actual);
// The same with tests/<folder>/<name>.txt (folder "interface/golden", say).
::testing::AssertionResult MatchesGoldenTextIn(const std::string& folder, const std::string& name,
                                               const std::string& actual);

}  // namespace testsupport
