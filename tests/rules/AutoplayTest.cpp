/*
 * Checks by a table of URLs that autoplay=1 counts only as a whole parameter: begun by ? or &, and
 * ended by & or the end of the text.
 */
#include "rules/Autoplay.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The name becomes part of the test's name, so it must be unique and hold only letters, digits and
// underscores.
struct AutoplayCase {
  const char* name;
  std::string url;
  bool plays;
};

class AutoplayTest : public ::testing::TestWithParam<AutoplayCase> {};

TEST_P(AutoplayTest, OnlyAWholeAutoplayParameterOfTheQueryPlays) {
  EXPECT_EQ(rules::AsksForAutoplay(GetParam().url), GetParam().plays) << GetParam().url;
}

// A failed match must not end the search: in ?xautoplay=1&autoplay=1 the second one counts. A #
// does not end a parameter, so autoplay=1#t fails.
INSTANTIATE_TEST_SUITE_P(
    Urls, AutoplayTest,
    ::testing::Values(
        AutoplayCase{"first_parameter", "http://127.0.0.1:9/v/abc?autoplay=1", true},
        AutoplayCase{"last_parameter", "http://127.0.0.1:9/v/abc?hl=en&autoplay=1", true},
        AutoplayCase{"middle_parameter", "http://127.0.0.1:9/v/abc?hl=en&autoplay=1&fs=1", true},
        AutoplayCase{"query_begun_by_ampersand", "http://127.0.0.1:9/v/abc&autoplay=1", true},
        AutoplayCase{"later_whole_one_counts", "http://h/v?xautoplay=1&autoplay=1", true},
        AutoplayCase{"stop_url", "http://127.0.0.1:9/v/abc?autoplay=0", false},
        AutoplayCase{"no_query", "http://127.0.0.1:9/v/autoplay=1", false},
        AutoplayCase{"longer_value", "http://h/v?autoplay=10", false},
        AutoplayCase{"longer_name", "http://h/v?xautoplay=1", false},
        AutoplayCase{"inside_a_value", "http://h/v?q=autoplay=1", false},
        AutoplayCase{"fragment_after", "http://h/v?autoplay=1#t", false},
        AutoplayCase{"letter_case_counts", "http://h/v?AUTOPLAY=1", false},
        AutoplayCase{"bare_query", "?autoplay=1", true}, AutoplayCase{"empty", "", false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
