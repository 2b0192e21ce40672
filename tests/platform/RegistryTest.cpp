// What the registry calls mean, whichever back-end keeps the values: one key, checked handles,
// Windows' buffer rules.
#include "platform/Registry.h"

#include <gtest/gtest.h>

#include <array>

#include "platform/sim/Sim.h"

namespace {

using namespace platform;
using Bytes = std::vector<std::uint8_t>;

// The one subkey path that opens under HKEY_CURRENT_USER; the tests below try near misses of it.
constexpr const char* kRun = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";

class RegistryTest : public ::testing::Test {
 protected:
  void SetUp() override { sim::Reset(); }
  // Opens the Run key with the given access and returns its handle, which the test closes itself.
  // The checks are EXPECT because ASSERT macros cannot be used in a function that returns a value.
  HKEY Open(Long access = KEY_ALL_ACCESS) {
    HKEY key = 0;
    EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, kRun, 0, access, key), ERROR_SUCCESS);
    EXPECT_NE(key, 0);
    return key;
  }
};

TEST_F(RegistryTest, OnlyTheRunKeyOpens) {
  for (const char* subKey :
       {"Software\\Microsoft\\Windows\\CurrentVersion\\RunOnce", "Software\\Microsoft\\Windows",
        "Software\\Microsoft\\Windows\\CurrentVersion\\Run\\Inner",
        "\\Software\\Microsoft\\Windows\\CurrentVersion\\Run",
        "Software/Microsoft/Windows/CurrentVersion/Run", "", static_cast<const char*>(nullptr)}) {
    // Starting from a non-zero value shows that a failed open sets the handle to 0 and does not
    // leave the old one in place.
    HKEY key = 12345;
    EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, subKey, 0, KEY_ALL_ACCESS, key),
              ERROR_FILE_NOT_FOUND)
        << (subKey ? subKey : "(null)");
    EXPECT_EQ(key, 0);
  }
  EXPECT_EQ(sim::OpenRegistryKeys(), 0u);

  // Letter case does not matter; the open key opens itself again by an empty subkey only.
  HKEY run = 0;
  EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "SOFTWARE\\microsoft\\Windows\\CurrentVersion\\run", 0,
                          KEY_ALL_ACCESS, run),
            ERROR_SUCCESS);
  // Opening an open key with an empty or null subkey gives a new handle each time. With run, again
  // and same the count is 3, and each needs its own RegCloseKey; the failed open of below adds
  // nothing.
  HKEY again = 0, same = 0, below = 12345;
  EXPECT_EQ(RegOpenKeyExA(run, "", 0, KEY_ALL_ACCESS, again), ERROR_SUCCESS);
  EXPECT_EQ(RegOpenKeyExA(run, nullptr, 0, KEY_ALL_ACCESS, same), ERROR_SUCCESS);
  EXPECT_EQ(RegOpenKeyExA(run, "Vindaro", 0, KEY_ALL_ACCESS, below), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(below, 0);
  EXPECT_NE(again, run);
  EXPECT_NE(same, again);
  EXPECT_EQ(sim::OpenRegistryKeys(), 3u);
  for (const HKEY key : {run, again, same}) EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
  EXPECT_EQ(sim::OpenRegistryKeys(), 0u);
}

TEST_F(RegistryTest, ClosedOrMadeUpHandlesAreCleanMisses) {
  sim::SetRegistryValue("Vindaro", REG_SZ, {'/', 'a', 0});
  const HKEY closed = Open();
  EXPECT_EQ(RegCloseKey(closed), ERROR_SUCCESS);
  std::array<std::uint8_t, 16> buffer{};
  const std::uint8_t data[] = {'/', 'b', 0};
  // A handle that was valid once is refused just like ones never given out, including zero and a
  // negative number.
  for (const HKEY bad : {closed, HKEY{0}, HKEY{12345}, HKEY{0x80000002}, HKEY{-1}}) {
    HKEY key = 12345;
    EXPECT_EQ(RegOpenKeyExA(bad, "", 0, KEY_ALL_ACCESS, key), ERROR_INVALID_HANDLE) << bad;
    EXPECT_EQ(key, 0);
    // Type and size start at values the call would not leave by chance. A refused query must not
    // touch them, unlike a refused open, which zeroes its handle.
    Long type = 99, size = 16;
    EXPECT_EQ(RegQueryValueExA(bad, "Vindaro", nullptr, type, buffer.data(), size),
              ERROR_INVALID_HANDLE);
    EXPECT_EQ(type, 99);
    EXPECT_EQ(size, 16);
    EXPECT_EQ(RegSetValueExA(bad, "Vindaro", 0, REG_SZ, data, 3), ERROR_INVALID_HANDLE);
    EXPECT_EQ(RegDeleteValueA(bad, "Vindaro"), ERROR_INVALID_HANDLE);
    EXPECT_EQ(RegCloseKey(bad), ERROR_INVALID_HANDLE);
  }
  // None of the refused sets and deletes reached the stored value.
  EXPECT_EQ(sim::RegistryValue("Vindaro"), (backend::RunValue{REG_SZ, {'/', 'a', 0}}));
  EXPECT_EQ(sim::OpenRegistryKeys(), 0u);
}

// Reset drops the open handles too, so a handle kept from before it is no longer accepted, even by
// RegCloseKey.
TEST_F(RegistryTest, AFreshDesktopForgetsOpenKeys) {
  const HKEY key = Open();
  sim::Reset();
  EXPECT_EQ(sim::OpenRegistryKeys(), 0u);
  EXPECT_EQ(RegCloseKey(key), ERROR_INVALID_HANDLE);
}

TEST_F(RegistryTest, QueryTellsTheSizeAndFillsOnlyABufferItFits) {
  const Bytes value{'/', 'o', 'p', 't', '/', 'v', 'i', 'n', 'd', 0};  // 10 bytes
  sim::SetRegistryValue("Vindaro", REG_SZ, value);
  const HKEY key = Open();

  std::array<std::uint8_t, 16> buffer;
  buffer.fill(0xEE);
  // One byte short of the 10 needed. The call fails but still reports type and full size, so a
  // caller can allocate 10 bytes and ask again.
  Long type = 0, size = 9;
  EXPECT_EQ(RegQueryValueExA(key, "Vindaro", nullptr, type, buffer.data(), size), ERROR_MORE_DATA);
  EXPECT_EQ(size, 10);
  EXPECT_EQ(type, REG_SZ);
  EXPECT_EQ(buffer[0], 0xEE) << "a buffer too small is left as it was";

  // A null buffer asks for the size only, and that succeeds even with size 0, where a real buffer
  // that is too small gives ERROR_MORE_DATA.
  type = 0, size = 0;
  EXPECT_EQ(RegQueryValueExA(key, "Vindaro", nullptr, type, nullptr, size), ERROR_SUCCESS);
  EXPECT_EQ(size, 10);
  EXPECT_EQ(type, REG_SZ);

  // size is both input and output: 16 goes in as the room available and 10 comes back as the bytes
  // written. It has to be set again before each query.
  size = 16;
  EXPECT_EQ(RegQueryValueExA(key, "Vindaro", nullptr, type, buffer.data(), size), ERROR_SUCCESS);
  EXPECT_EQ(size, 10);
  EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + 10), value);
  EXPECT_EQ(buffer[10], 0xEE) << "bytes past the value are not written";

  // An exact fit is enough; no spare byte is asked for.
  size = 10;
  EXPECT_EQ(RegQueryValueExA(key, "Vindaro", nullptr, type, buffer.data(), size), ERROR_SUCCESS);

  type = 99, size = 16;
  EXPECT_EQ(RegQueryValueExA(key, "Missing", nullptr, type, buffer.data(), size),
            ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(type, 99);
  // The reserved argument must be null; a pointer to a zero is refused as well.
  Long reserved = 0;
  EXPECT_EQ(RegQueryValueExA(key, "Vindaro", &reserved, type, buffer.data(), size),
            ERROR_INVALID_PARAMETER);
  // Long is signed, so a negative size must be refused and not taken as a huge unsigned one.
  size = -1;
  EXPECT_EQ(RegQueryValueExA(key, "Vindaro", nullptr, type, buffer.data(), size),
            ERROR_INVALID_PARAMETER);
  EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
}

TEST_F(RegistryTest, SetAndDeleteKeepEveryTypeAndByte) {
  const HKEY key = Open();
  const std::uint8_t blob[] = {0, 1, 0xFF, 0};
  EXPECT_EQ(RegSetValueExA(key, "Blob", 0, 3, blob, 4), ERROR_SUCCESS);
  EXPECT_EQ(sim::RegistryValue("Blob"), (backend::RunValue{3, {0, 1, 0xFF, 0}}));
  // The type is kept as 32 unsigned bits: -1 is stored as 0xFFFFFFFF and comes back from the query
  // as -1. Length 0 stores an empty value, which still exists and is not the same as a deleted
  // one.
  EXPECT_EQ(RegSetValueExA(key, "Blob", 0, -1, blob, 0), ERROR_SUCCESS);
  EXPECT_EQ(sim::RegistryValue("Blob"), (backend::RunValue{0xFFFFFFFF, {}}));
  Long type = 0, size = 4;
  std::uint8_t out[4];
  EXPECT_EQ(RegQueryValueExA(key, "Blob", nullptr, type, out, size), ERROR_SUCCESS);
  EXPECT_EQ(type, -1);
  EXPECT_EQ(size, 0);

  // Null data is refused when the length says there are 3 bytes to read, and so is a negative
  // length.
  EXPECT_EQ(RegSetValueExA(key, "Blob", 0, REG_SZ, nullptr, 3), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(RegSetValueExA(key, "Blob", 0, REG_SZ, blob, -1), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(RegDeleteValueA(key, "Blob"), ERROR_SUCCESS);
  EXPECT_EQ(RegDeleteValueA(key, "Blob"), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(sim::RegistryValue("Blob"), std::nullopt);

  sim::SetRegistryValue("Kept", REG_SZ, {'/', 'k', 0});
  // The key was opened with full access before the registry became read-only, so write permission
  // is checked at each set or delete and not just at opening.
  sim::Desktop().registry.writable = false;
  EXPECT_EQ(RegSetValueExA(key, "Kept", 0, REG_SZ, blob, 4), ERROR_ACCESS_DENIED);
  EXPECT_EQ(RegDeleteValueA(key, "Kept"), ERROR_ACCESS_DENIED);
  EXPECT_EQ(sim::RegistryValue("Kept"), (backend::RunValue{REG_SZ, {'/', 'k', 0}}));
  EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
}

TEST_F(RegistryTest, AKeyDoesOnlyWhatItWasOpenedFor) {
  sim::SetRegistryValue("Vindaro", REG_SZ, {'/', 'a', 0});
  const std::uint8_t data[] = {'/', 'b', 0};
  // Rights belong to the handle, not to the key: reader can query but not change, while writer can
  // set but not query, though both name the same key.
  const HKEY reader = Open(KEY_QUERY_VALUE);
  Long type = 0, size = 0;
  EXPECT_EQ(RegQueryValueExA(reader, "Vindaro", nullptr, type, nullptr, size), ERROR_SUCCESS);
  EXPECT_EQ(RegSetValueExA(reader, "Vindaro", 0, REG_SZ, data, 3), ERROR_ACCESS_DENIED);
  EXPECT_EQ(RegDeleteValueA(reader, "Vindaro"), ERROR_ACCESS_DENIED);
  const HKEY writer = Open(KEY_SET_VALUE);
  EXPECT_EQ(RegQueryValueExA(writer, "Vindaro", nullptr, type, nullptr, size), ERROR_ACCESS_DENIED);
  // Checked before the writer's set, so a change let through by the read-only handle could not be
  // hidden by it.
  EXPECT_EQ(sim::RegistryValue("Vindaro"), (backend::RunValue{REG_SZ, {'/', 'a', 0}}));
  EXPECT_EQ(RegSetValueExA(writer, "Vindaro", 0, REG_SZ, data, 3), ERROR_SUCCESS);
  EXPECT_EQ(sim::RegistryValue("Vindaro"), (backend::RunValue{REG_SZ, {'/', 'b', 0}}));
  RegCloseKey(reader);
  RegCloseKey(writer);
}

TEST_F(RegistryTest, EveryCallIsRecorded) {
  const HKEY key = Open();
  Long type = 0, size = 0;
  RegQueryValueExA(key, "Vindaro", nullptr, type, nullptr, size);
  RegDeleteValueA(key, "Vindaro");
  RegCloseKey(key);
  // The handle's number is chosen by the registry code, so the expected lines are built from the
  // one received.
  const std::string k = std::to_string(key);
  // The log keeps the calls in the order made. 983103 is KEY_ALL_ACCESS (0xF003F) in decimal, the
  // default access that Open passes.
  EXPECT_EQ(
      sim::Desktop().calls,
      (std::vector<std::string>{std::string("RegOpenKeyExA HKEY_CURRENT_USER ") + kRun + " 983103",
                                "RegQueryValueExA " + k + " Vindaro 0",
                                "RegDeleteValueA " + k + " Vindaro", "RegCloseKey " + k}));
}

}  // namespace
