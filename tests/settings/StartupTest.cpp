// Start at logon over the sim registry: the value written, replaced, kept or removed, and the
// key closed whatever happened.
#include "settings/mdlStartup.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/Registry.h"
#include "platform/sim/Sim.h"

namespace {

using platform::backend::RunValue;
using Bytes = std::vector<std::uint8_t>;

// Windows starts the programs listed under this key when the current user logs on.
constexpr const char* kRun = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
const std::string kPath = "/opt/vindaro/bin/vindaro";

// The closing zero is part of the stored data, so a text takes one byte more than its length: "/v"
// is three bytes.
RunValue Text(const std::string& text) {
  RunValue value{platform::REG_SZ, Bytes(text.begin(), text.end())};
  value.data.push_back(0);
  return value;
}

// SetUp gives each test a fresh sim with one neighbouring value. The checks in TearDown run after
// each test of the derived fixtures too, so the tests themselves need not repeat them.
class StartAtLogon : public ::testing::Test {
 protected:
  void SetUp() override {
    sim::Reset();
    // Another program's entry, which nothing here may touch.
    sim::SetRegistryValue("Other", platform::REG_SZ, Text("/usr/bin/other").data);
  }
  void TearDown() override {
    EXPECT_EQ(sim::OpenRegistryKeys(), 0u) << "a key was left open";
    EXPECT_EQ(sim::RegistryValue("Other"), Text("/usr/bin/other"));
    EXPECT_TRUE(sim::Desktop().session.messageBoxes.empty()) << "failures are silent";
  }
};

// An absent before means that the value does not exist yet, and an absent after means that it must
// not exist any more.
struct OptionCase {
  const char* name;
  std::optional<RunValue> before;
  bool enable;
  std::string path;
  std::optional<RunValue> after;
};

class SetStartupTest : public StartAtLogon, public ::testing::WithParamInterface<OptionCase> {};

TEST_P(SetStartupTest, TheValueAfterTheOptionIsApplied) {
  const OptionCase& c = GetParam();
  // The value is put in the sim directly and not through the code under test, so types and sizes
  // that SetStartup would not write itself can be set up.
  if (c.before) sim::SetRegistryValue("Vindaro", c.before->type, c.before->data);
  mdlStartup::SetStartup("Vindaro", c.path, platform::Boolean(c.enable));
  EXPECT_EQ(sim::RegistryValue("Vindaro"), c.after);
}

// The zero in the middle would cut the data short if it were handled as text.
const Bytes kBinary{0xDE, 0xAD, 0x00, 0xBE, 0xEF};

// Turning the option on keeps the type of an existing value: "2.5e2/bin" over a number stores its
// leading number 250, and 4294967296, which is 2 to the 32nd, stores nothing. The 900 letters
// replaced by "/v" check that no tail remains. Old data of exactly 1024 bytes is still handled,
// while a longer value is left as it was. Turning it off deletes the value whatever its type.
INSTANTIATE_TEST_SUITE_P(
    Options, SetStartupTest,
    ::testing::Values(
        OptionCase{"on_no_value_is_text", std::nullopt, true, kPath, Text(kPath)},
        OptionCase{"on_other_path_replaced", Text("/old/place/vindaro"), true, kPath, Text(kPath)},
        OptionCase{"on_longer_text_replaced_by_shorter", Text(std::string(900, 'x')), true, "/v",
                   Text("/v")},
        OptionCase{"on_empty_path", std::nullopt, true, "", Text("")},
        OptionCase{"on_number_stays_number_path_is_0", RunValue{platform::REG_DWORD, {7, 0, 0, 0}},
                   true, kPath, RunValue{platform::REG_DWORD, {0, 0, 0, 0}}},
        OptionCase{"on_number_takes_a_leading_number", RunValue{platform::REG_DWORD, {7, 0, 0, 0}},
                   true, "2.5e2/bin", RunValue{platform::REG_DWORD, {250, 0, 0, 0}}},
        OptionCase{"on_number_past_32_bits_unchanged", RunValue{platform::REG_DWORD, {7, 0, 0, 0}},
                   true, "4294967296", RunValue{platform::REG_DWORD, {7, 0, 0, 0}}},
        OptionCase{"on_other_type_keeps_its_bytes", RunValue{3, kBinary}, true, kPath,
                   RunValue{3, kBinary}},
        OptionCase{"on_other_type_of_1024_bytes_kept", RunValue{7, Bytes(1024, 0x5A)}, true, kPath,
                   RunValue{7, Bytes(1024, 0x5A)}},
        OptionCase{"on_value_over_1024_bytes_unchanged", Text(std::string(1500, 'a')), true, kPath,
                   Text(std::string(1500, 'a'))},
        OptionCase{"off_no_value_nothing", std::nullopt, false, kPath, std::nullopt},
        OptionCase{"off_text_deleted", Text(kPath), false, kPath, std::nullopt},
        OptionCase{"off_any_type_deleted", RunValue{3, kBinary}, false, kPath, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// Uses one name throughout, so turning the option off must find exactly what turning it on wrote.
// The repeated off meets a missing value, which must not bring up a message; TearDown checks that.
TEST_F(StartAtLogon, OnThenOffLeavesNoValue) {
  mdlStartup::SetStartup("Vindaro", kPath, platform::True);
  EXPECT_EQ(sim::RegistryValue("Vindaro"), Text(kPath));
  mdlStartup::SetStartup("Vindaro", kPath, platform::False);
  EXPECT_EQ(sim::RegistryValue("Vindaro"), std::nullopt);
  // Applying the options again changes nothing and reports nothing.
  mdlStartup::SetStartup("Vindaro", kPath, platform::False);
  EXPECT_EQ(sim::RegistryValue("Vindaro"), std::nullopt);
}

TEST_F(StartAtLogon, OnOpensTheRunKeyOfTheCurrentUserQueriesAndWritesThroughIt) {
  mdlStartup::SetStartup("Vindaro", kPath, platform::True);
  const auto& calls = sim::Desktop().calls;
  // Exactly four calls, in the order open, query, write, close. The ASSERT guards the indexing
  // below.
  ASSERT_EQ(calls.size(), 4u);
  EXPECT_EQ(calls[0], std::string("RegOpenKeyExA HKEY_CURRENT_USER ") + kRun + " " +
                          std::to_string(platform::KEY_ALL_ACCESS));
  // The same key throughout: the query offers the whole buffer, the write is the text and its
  // zero byte, and the key is closed.
  const std::string key = calls[1].substr(17, calls[1].find(' ', 17) - 17);
  // The key was cut out of this call's own record: "RegQueryValueExA " is 17 characters long, and
  // the key runs from there to the next space. The calls after it must carry the same one.
  EXPECT_EQ(calls[1], "RegQueryValueExA " + key + " Vindaro 1024");
  // The 1 is REG_SZ, the type used when no value exists yet. The path has 24 characters, so 25
  // bytes are written.
  EXPECT_EQ(calls[2], "RegSetValueExA " + key + " Vindaro 1 " + std::to_string(kPath.size() + 1));
  EXPECT_EQ(calls[3], "RegCloseKey " + key);
}

class SetRegValueTest : public StartAtLogon {};

// The first call creates the value and the second replaces it; both must report success.
TEST_F(SetRegValueTest, TrueOnlyWhenTheValueWasWritten) {
  EXPECT_EQ(mdlStartup::SetRegValue(platform::HKEY_CURRENT_USER, kRun, "Vindaro", kPath),
            platform::True);
  EXPECT_EQ(mdlStartup::SetRegValue(platform::HKEY_CURRENT_USER, kRun, "Vindaro", "/next"),
            platform::True);
  EXPECT_EQ(sim::RegistryValue("Vindaro"), Text("/next"));
}

// Neither a neighbouring key, a parent key nor an empty name may open, and the same goes for the
// right path under another root.
TEST_F(SetRegValueTest, AKeyThatDoesNotOpenIsFalseAndCreatesNothing) {
  for (const char* subKey :
       {"Software\\Microsoft\\Windows\\CurrentVersion\\RunOnce", "Software", ""}) {
    EXPECT_EQ(mdlStartup::SetRegValue(platform::HKEY_CURRENT_USER, subKey, "Vindaro", kPath),
              platform::False)
        << subKey;
    // The delete names a value that does exist under the Run key, so a delete that reached the
    // wrong key would be caught in TearDown.
    mdlStartup::DeleteRegValue(platform::HKEY_CURRENT_USER, subKey, "Other");
  }
  EXPECT_EQ(mdlStartup::SetRegValue(0x80000002, kRun, "Vindaro", kPath), platform::False);
  EXPECT_EQ(sim::RegistryValue("Vindaro"), std::nullopt);
  // The failure must come from the open itself, before a write is even tried.
  EXPECT_EQ(sim::CountCalls("RegSetValueExA"), 0);
}

// The old value is read into a buffer of 1024 bytes before the write. One byte more and the query
// fails, so no write is tried; a value that fills the buffer exactly is replaced.
TEST_F(SetRegValueTest, AValueOver1024BytesIsFalseAndUnchanged) {
  const RunValue longer = Text(std::string(1024, 'a'));  // 1025 bytes with its zero
  sim::SetRegistryValue("Vindaro", longer.type, longer.data);
  EXPECT_EQ(mdlStartup::SetRegValue(platform::HKEY_CURRENT_USER, kRun, "Vindaro", kPath),
            platform::False);
  EXPECT_EQ(sim::RegistryValue("Vindaro"), longer);
  EXPECT_EQ(sim::CountCalls("RegSetValueExA"), 0);

  const RunValue fits = Text(std::string(1023, 'a'));  // exactly 1024
  sim::SetRegistryValue("Vindaro", fits.type, fits.data);
  EXPECT_EQ(mdlStartup::SetRegValue(platform::HKEY_CURRENT_USER, kRun, "Vindaro", kPath),
            platform::True);
  EXPECT_EQ(sim::RegistryValue("Vindaro"), Text(kPath));
}

TEST_F(SetRegValueTest, AFailedWriteIsFalseAndTheOldValueStays) {
  sim::SetRegistryValue("Vindaro", platform::REG_SZ, Text("/old").data);
  // From here on the registry refuses changes. The write reports that through its result, while
  // SetStartup has none to give, so its failed delete shows just in the value that stays.
  sim::Desktop().registry.writable = false;
  EXPECT_EQ(mdlStartup::SetRegValue(platform::HKEY_CURRENT_USER, kRun, "Vindaro", kPath),
            platform::False);
  mdlStartup::SetStartup("Vindaro", kPath, platform::False);
  EXPECT_EQ(sim::RegistryValue("Vindaro"), Text("/old"));
}

// The existing value is a number, so the text is turned into one. -2147483649 is one below the
// smallest 32-bit number and is refused; -2 becomes 0xFFFFFFFE, stored from its lowest byte up as
// FE FF FF FF.
TEST_F(SetRegValueTest, ANumberThatDoesNotFitIsFalse) {
  sim::SetRegistryValue("Count", platform::REG_DWORD, {1, 0, 0, 0});
  EXPECT_EQ(mdlStartup::SetRegValue(platform::HKEY_CURRENT_USER, kRun, "Count", "-2147483649"),
            platform::False);
  EXPECT_EQ(mdlStartup::SetRegValue(platform::HKEY_CURRENT_USER, kRun, "Count", "-2"),
            platform::True);
  EXPECT_EQ(sim::RegistryValue("Count"), (RunValue{platform::REG_DWORD, {0xFE, 0xFF, 0xFF, 0xFF}}));
}

// DeleteRegValue has no result and does not stop when the open fails, so it goes on with key 0.
// The value under the Run key must survive that.
TEST_F(StartAtLogon, DeleteRegValueOnAKeyThatDoesNotOpenDoesNothing) {
  sim::SetRegistryValue("Vindaro", platform::REG_SZ, Text(kPath).data);
  mdlStartup::DeleteRegValue(platform::HKEY_CURRENT_USER, "Software\\Elsewhere", "Vindaro");
  EXPECT_EQ(sim::RegistryValue("Vindaro"), Text(kPath));
  // The two later calls were made on no key and missed.
  EXPECT_EQ(sim::CountCalls("RegDeleteValueA 0 Vindaro"), 1);
  EXPECT_EQ(sim::CountCalls("RegCloseKey 0"), 1);
}

}  // namespace
