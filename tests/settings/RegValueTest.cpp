/*
 * Checks how the bytes of a registry value are made from a text, the value's type and its old
 * data, without touching a registry. Each row makes one call to regvalue::DataFor and compares the
 * result. The type decides the path: text is copied with a closing zero, a number is parsed into
 * four bytes, and other types hand back the old bytes. An absent result means that nothing may be
 * written, which is not the same as an empty one.
 */
#include "settings/RegValue.h"

#include <gtest/gtest.h>

namespace {

using Bytes = std::vector<std::uint8_t>;

// In data, nullopt stands for no write, while an empty Bytes is a value of zero length; the last
// row of the table depends on that difference.
struct DataCase {
  const char* name;
  platform::Long type;
  std::string text;
  Bytes old;
  std::optional<Bytes> data;
};

class DataForTest : public ::testing::TestWithParam<DataCase> {};

TEST_P(DataForTest, BytesForTheType) {
  const DataCase& c = GetParam();
  EXPECT_EQ(regvalue::DataFor(c.type, c.text, c.old), c.data);
}

// Five bytes with a zero inside: longer than a number and not a plain text, so leftovers of it in
// a result would show.
const Bytes kOld{'o', 'l', 'd', 0, 7};

// 305419896 is 0x12345678, stored as 78 56 34 12, and 1e3 is 1000, or 0x03E8, stored as E8 03 00
// 00. Leading spaces are skipped and reading stops at the first character that no longer fits, so
// "  42 songs" gives 42 and a path gives 0. The range is that of a signed 32-bit number:
// 2147483647 is still written, 2147483648 is not.
INSTANTIATE_TEST_SUITE_P(
    Types, DataForTest,
    ::testing::Values(
        // Text: its bytes and one zero, whatever the old value held.
        DataCase{"text_path",
                 platform::REG_SZ,
                 "/usr/bin/vindaro",
                 {},
                 Bytes{'/', 'u', 's', 'r', '/', 'b', 'i', 'n', '/', 'v', 'i', 'n', 'd', 'a', 'r',
                       'o', 0}},
        DataCase{"text_over_old", platform::REG_SZ, "ab", kOld, Bytes{'a', 'b', 0}},
        DataCase{"text_empty", platform::REG_SZ, "", {}, Bytes{0}},
        DataCase{
            "text_utf8_bytes_as_they_are", platform::REG_SZ, "\xC3\xA9", {}, Bytes{0xC3, 0xA9, 0}},
        // Number: the leading number, half to even, four bytes least significant first.
        DataCase{"number_of_a_path_is_0", platform::REG_DWORD, "/usr/bin/vindaro", kOld,
                 Bytes{0, 0, 0, 0}},
        DataCase{"number_of_windows_path_is_0",
                 platform::REG_DWORD,
                 "C:\\Vindaro\\Vindaro.exe",
                 {},
                 Bytes{0, 0, 0, 0}},
        DataCase{"number_little_endian",
                 platform::REG_DWORD,
                 "305419896",
                 {},
                 Bytes{0x78, 0x56, 0x34, 0x12}},
        DataCase{"number_leading_part", platform::REG_DWORD, "  42 songs", {}, Bytes{42, 0, 0, 0}},
        DataCase{"number_half_to_even_down", platform::REG_DWORD, "2.5", {}, Bytes{2, 0, 0, 0}},
        DataCase{"number_half_to_even_up", platform::REG_DWORD, "3.5", {}, Bytes{4, 0, 0, 0}},
        DataCase{"number_exponent", platform::REG_DWORD, "1e3", {}, Bytes{0xE8, 0x03, 0, 0}},
        DataCase{"number_negative_twos_complement",
                 platform::REG_DWORD,
                 "-1",
                 {},
                 Bytes{0xFF, 0xFF, 0xFF, 0xFF}},
        DataCase{
            "number_largest", platform::REG_DWORD, "2147483647", {}, Bytes{0xFF, 0xFF, 0xFF, 0x7F}},
        DataCase{"number_smallest",
                 platform::REG_DWORD,
                 "-2147483648",
                 {},
                 Bytes{0x00, 0x00, 0x00, 0x80}},
        // A number past 32 bits writes nothing: the value stays as it was.
        DataCase{"number_too_large", platform::REG_DWORD, "2147483648", kOld, std::nullopt},
        DataCase{"number_too_small", platform::REG_DWORD, "-2147483649", kOld, std::nullopt},
        DataCase{"number_huge", platform::REG_DWORD, "1e999", {}, std::nullopt},
        // Any other type keeps the old data exactly, size included.
        DataCase{"expand_string_kept", 2, "/new/path", kOld, kOld},
        DataCase{"binary_kept", 3, "/new/path", Bytes{1, 2, 3}, Bytes{1, 2, 3}},
        DataCase{"multi_string_kept", 7, "x", Bytes{'a', 0, 'b', 0, 0}, Bytes{'a', 0, 'b', 0, 0}},
        DataCase{"unknown_type_empty_kept", 0x12345, "x", {}, Bytes{}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
