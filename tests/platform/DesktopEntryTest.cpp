/*
 * Checks the translation between a RunValue, which is a numeric type with raw bytes, and the text
 * of an autostart .desktop entry, in both directions. A value of type 1 travels as a quoted
 * command in Exec, while the other types tested travel as hex digits in a key of their own, in an
 * entry marked hidden. QuoteExecArgument and SplitExec are held against each other as inverses,
 * and what WriteAutostartEntry makes goes back through ReadAutostartEntry, or into the writer
 * again as the entry to replace. Tables of cases cover quoting, refused paths, splitting and
 * reading, and the last test gives written entries to desktop-file-validate where it is installed.
 */
#include "platform/desktop/services/DesktopEntry.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>

#include "tests/support/Process.h"
#include "tests/support/TempFolder.h"

namespace {

using namespace platform::desktop;
using Bytes = std::vector<std::uint8_t>;

// Leaves the type at its default, which is written as 1, and ends the data with a zero byte. The
// reader returns its text with that byte too, so comparisons need it; Text("") is therefore one
// byte long, not empty.
RunValue Text(std::string_view text) {
  RunValue value;
  value.data.assign(text.begin(), text.end());
  value.data.push_back(0);
  return value;
}

// The value of the Exec line as it stands in the file, still escaped. The line break in the search
// text keeps TryExec= from matching.
std::string ExecLine(const std::string& entry) {
  const auto at = entry.find("\nExec=");
  if (at == std::string::npos) return "";
  // The six characters of "\nExec=" are skipped, and the search for the line's end starts one past
  // the break already found. For "\nExec=/a\n" the end is at 8, and 8 - 0 - 6 leaves the two
  // characters of "/a".
  return entry.substr(at + 6, entry.find('\n', at + 1) - at - 6);
}

struct PathCase {
  const char* name;
  std::string path;
  std::string exec;  // as it stands in the file
};

class ExecQuotingTest : public ::testing::TestWithParam<PathCase> {};

TEST_P(ExecQuotingTest, QuotedAsOneArgumentAndReadBackExactly) {
  const PathCase& c = GetParam();
  EXPECT_EQ(QuoteExecArgument(c.path), c.exec);
  // Exactly one argument has to come back, so a space in the path must not split it.
  EXPECT_EQ(SplitExec(c.exec), std::vector<std::string>{c.path});

  const auto entry = WriteAutostartEntry("Vindaro", Text(c.path));
  ASSERT_TRUE(entry.has_value());
  EXPECT_EQ(ExecLine(*entry), c.exec);
  EXPECT_EQ(ReadAutostartEntry(*entry), Text(c.path));
}

// Two layers of escaping show in the expected texts. Quoting puts a backslash before a double
// quote, backquote, dollar sign or backslash; then the file's string rules double each backslash,
// so a dollar sign ends up behind two. A percent sign is doubled instead, as it would otherwise
// begin a field code. Even a plain path is quoted, and the empty path becomes a pair of quotes,
// which reads back as one empty argument and not as none.
INSTANTIATE_TEST_SUITE_P(
    Paths, ExecQuotingTest,
    ::testing::Values(
        PathCase{"plain", "/usr/bin/vindaro", R"("/usr/bin/vindaro")"},
        PathCase{"spaces", "/home/a b/My Apps/vindaro", R"("/home/a b/My Apps/vindaro")"},
        PathCase{"leading_and_double_spaces", " /a  b ", R"(" /a  b ")"},
        PathCase{"double_quote", "/opt/say \"hi\"/vindaro", R"("/opt/say \\"hi\\"/vindaro")"},
        PathCase{"single_quote", "/opt/it's/vindaro", R"("/opt/it's/vindaro")"},
        // A backslash is escaped for the quoting, then doubled again for the string: four.
        PathCase{"backslash", "/opt/a\\b/vindaro", R"("/opt/a\\\\b/vindaro")"},
        PathCase{"backslash_at_end", "/opt/a\\", R"("/opt/a\\\\")"},
        PathCase{"dollar", "/opt/$HOME/vindaro", R"("/opt/\\$HOME/vindaro")"},
        PathCase{"backquote", "/opt/`id`/vindaro", R"("/opt/\\`id\\`/vindaro")"},
        PathCase{"percent", "/opt/100%/%f/vindaro", R"("/opt/100%%/%%f/vindaro")"},
        PathCase{"percent_pair", "/opt/%%/vindaro", R"("/opt/%%%%/vindaro")"},
        PathCase{"shell_characters", "/opt/a;b|c&d<e>f~g*h?i#j(k)l=m",
                 R"("/opt/a;b|c&d<e>f~g*h?i#j(k)l=m")"},
        PathCase{"escape_lookalikes", "/opt/\\s\\n\\t", R"("/opt/\\\\s\\\\n\\\\t")"},
        PathCase{"all_at_once", "/a \"$`\\%'", "\"/a \\\\\"\\\\$\\\\`\\\\\\\\%%'\""},
        PathCase{"non_ascii", "/home/jos\xC3\xA9/\xE9\x9F\xB3\xE6\xA5\xBD/\xF0\x9F\x8E\xB5/vindaro",
                 "\"/home/jos\xC3\xA9/\xE9\x9F\xB3\xE6\xA5\xBD/\xF0\x9F\x8E\xB5/vindaro\""},
        PathCase{"empty", "", R"("")"}),
    [](const auto& info) { return std::string(info.param.name); });

struct RefusedCase {
  const char* name;
  std::string path;
};

class RefusedPathTest : public ::testing::TestWithParam<RefusedCase> {};

// The refusal has to pass through the writer as well: no entry at all, rather than one with a
// damaged command.
TEST_P(RefusedPathTest, NoEntryForAPathNoEntryCanHold) {
  EXPECT_EQ(QuoteExecArgument(GetParam().path), std::nullopt);
  EXPECT_EQ(WriteAutostartEntry("Vindaro", Text(GetParam().path)), std::nullopt);
}

// The first five hold control characters, the others bytes that are not valid UTF-8. C0 AF is a
// two-byte spelling of the slash, ED A0 80 would be U+D800, and F4 90 80 80 would be U+110000, one
// past the last code point.
INSTANTIATE_TEST_SUITE_P(
    Paths, RefusedPathTest,
    ::testing::Values(RefusedCase{"newline", "/opt/a\nb"}, RefusedCase{"carriage_return", "/a\rb"},
                      RefusedCase{"tab", "/opt/a\tb"}, RefusedCase{"escape", "/a\x1b[0m"},
                      RefusedCase{"delete", "/a\x7f"}, RefusedCase{"latin1_byte", "/jos\xE9"},
                      RefusedCase{"cut_sequence", "/a\xC3"},
                      RefusedCase{"overlong_slash", "/a\xC0\xAF"},
                      RefusedCase{"surrogate", "/a\xED\xA0\x80"},
                      RefusedCase{"past_unicode", "/a\xF4\x90\x80\x80"},
                      RefusedCase{"lone_continuation", "/a\x80"}),
    [](const auto& info) { return std::string(info.param.name); });

// Exec is quoted because it is a command line; TryExec names just a file, so the same path stands
// there without quotes.
TEST(WriteAutostartEntry, TextValueEntry) {
  EXPECT_EQ(WriteAutostartEntry("Vindaro", Text("/opt/a b/vindaro")),
            "[Desktop Entry]\n"
            "Type=Application\n"
            "Name=Vindaro\n"
            "Comment=Started when you log in\n"
            "Icon=vindaro\n"
            "Exec=\"/opt/a b/vindaro\"\n"
            "TryExec=/opt/a b/vindaro\n"
            "X-Vindaro-Value-Type=1\n");
}

// The desktop's own "off" switches survive a rewrite; of the keys the widget writes itself
// none of the old values does.
TEST(WriteAutostartEntry, KeepsTheDesktopsSwitchesOfTheEntryItReplaces) {
  const std::string turnedOff =
      "[Desktop Entry]\nExec=/old\nHidden=true\nX-GNOME-Autostart-enabled=false\n"
      "Comment=mine\nX-KDE-autostart-enabled=false\n[Desktop Action a]\n"
      "X-MATE-Autostart-enabled=false\n";
  const auto entry = WriteAutostartEntry("Vindaro", Text("/usr/bin/vindaro"), turnedOff).value();
  // The line breaks on both sides make this match a whole line, not a part of some other key or
  // value.
  EXPECT_NE(entry.find("\nHidden=true\n"), std::string::npos) << entry;
  EXPECT_NE(entry.find("\nX-GNOME-Autostart-enabled=false\n"), std::string::npos) << entry;
  EXPECT_NE(entry.find("\nX-KDE-autostart-enabled=false\n"), std::string::npos) << entry;
  EXPECT_EQ(entry.find("X-MATE"), std::string::npos) << "taken from another group";
  EXPECT_EQ(entry.find("Comment=mine"), std::string::npos);
  EXPECT_EQ(entry.find("/old"), std::string::npos);
  // The kept Hidden=true does not change what is read: an entry that is turned off still holds its
  // text.
  EXPECT_EQ(ReadAutostartEntry(entry), Text("/usr/bin/vindaro"));
  // A rewrite of the rewrite keeps them still; an entry that was never turned off gets none.
  EXPECT_EQ(WriteAutostartEntry("Vindaro", Text("/usr/bin/vindaro"), entry), entry);
  // An old entry with nothing but keys the writer owns gives the same result as no old entry.
  EXPECT_EQ(WriteAutostartEntry("Vindaro", Text("/a"), "[Desktop Entry]\nExec=/a\n"),
            WriteAutostartEntry("Vindaro", Text("/a")));
  EXPECT_EQ(WriteAutostartEntry("Vindaro", Text("/a"), "not an entry\0\xFF"),
            WriteAutostartEntry("Vindaro", Text("/a")));
}

// Every key the widget does not write itself is the user's or the desktop's: kept, in its
// order and with its last value; the widget's own keys get the widget's values.
TEST(WriteAutostartEntry, KeepsEveryKeyItDoesNotOwn) {
  const std::string previous =
      "# mine\n[Desktop Entry]\nName=Old name\nX-GNOME-Autostart-Delay=10\nExec=/old\n"
      "Name[de]=Mein Vindaro\nTerminal=false\nX-GNOME-Autostart-Delay = 15 \nTryExec=/old\n"
      "X-Vindaro-Value-Type=4\nOnlyShowIn=GNOME;XFCE;\n[Desktop Action a]\nX-Other=1\n";
  const auto entry = WriteAutostartEntry("Vindaro", Text("/usr/bin/vindaro"), previous).value();
  // The delay appears once, at the place of its first line but with the later value 15, without
  // the blanks around it. Name[de] is a different key from Name and so survives, while the comment
  // line and the other group are dropped. Kept keys stand between the command and the type key.
  EXPECT_EQ(entry,
            "[Desktop Entry]\n"
            "Type=Application\n"
            "Name=Vindaro\n"
            "Comment=Started when you log in\n"
            "Icon=vindaro\n"
            "Exec=\"/usr/bin/vindaro\"\n"
            "TryExec=/usr/bin/vindaro\n"
            "X-GNOME-Autostart-Delay=15\n"
            "Name[de]=Mein Vindaro\n"
            "Terminal=false\n"
            "OnlyShowIn=GNOME;XFCE;\n"
            "X-Vindaro-Value-Type=1\n");
  // Writing over its own output must change nothing, or the kept keys would move or multiply with
  // each rewrite.
  EXPECT_EQ(WriteAutostartEntry("Vindaro", Text("/usr/bin/vindaro"), entry), entry);

  // An entry the widget hid itself (a value of another type) is not the user's "off".
  const auto other = WriteAutostartEntry("Vindaro", RunValue{4, Bytes{1, 0, 0, 0}},
                                         "[Desktop Entry]\nX-GNOME-Autostart-Delay=5\n")
                         .value();
  EXPECT_NE(other.find("\nX-GNOME-Autostart-Delay=5\n"), std::string::npos) << other;
  const auto text = WriteAutostartEntry("Vindaro", Text("/a"), other).value();
  // The entry in `other` is hidden only because its value has type 4. Carried over like a user's
  // switch, that Hidden would leave the new text entry turned off.
  EXPECT_EQ(text.find("Hidden"), std::string::npos) << text;
  EXPECT_NE(text.find("\nX-GNOME-Autostart-Delay=5\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("X-Vindaro-Value-Data"), std::string::npos) << text;
}

TEST(WriteAutostartEntry, TextEndsAtItsFirstZeroByte) {
  // Only "/a" comes before the first zero byte; the x behind it is not written.
  RunValue value{1, Bytes{'/', 'a', 0, 'x', 0}};
  const auto entry = WriteAutostartEntry("Vindaro", value);
  ASSERT_TRUE(entry.has_value());
  EXPECT_EQ(ExecLine(*entry), R"("/a")");
  // Two bytes go in and three come back, since reading adds the closing zero. Such a value does
  // not survive byte for byte.
  value.data = Bytes{'/', 'a'};  // no zero byte at all
  EXPECT_EQ(ReadAutostartEntry(WriteAutostartEntry("Vindaro", value).value()), Text("/a"));
}

TEST(WriteAutostartEntry, OtherTypesAreHiddenAndKeepTheirBytes) {
  // Bytes are written in the order they are stored, two lower-case digits each. There is no Exec
  // line, and Hidden=true tells the desktop to treat the entry as absent, so nothing is started
  // for it.
  const RunValue number{4, Bytes{0x00, 0xFF, 0x10, 0xab}};
  const auto entry = WriteAutostartEntry("Vindaro", number);
  ASSERT_TRUE(entry.has_value());
  EXPECT_EQ(*entry,
            "[Desktop Entry]\n"
            "Type=Application\n"
            "Name=Vindaro\n"
            "Comment=Started when you log in\n"
            "Icon=vindaro\n"
            "Hidden=true\n"
            "X-Vindaro-Value-Data=00ff10ab\n"
            "X-Vindaro-Value-Type=4\n");
  EXPECT_EQ(ReadAutostartEntry(*entry), number);

  // The limits: no bytes at all, the largest 32-bit type, and 1024 bytes in a single value. The
  // empty one must come back as a value with no data, not as no value.
  for (const RunValue& other : {RunValue{3, Bytes{0, 1, 2, 0xFE}}, RunValue{2, Bytes{}},
                                RunValue{0xFFFFFFFF, Bytes(1024, 0x5A)}})
    EXPECT_EQ(ReadAutostartEntry(WriteAutostartEntry("Vindaro", other).value()), other);
}

TEST(WriteAutostartEntry, NameIsAStringValue) {
  // The reader drops blanks after the equals sign, so a leading space has to be written as \s to
  // survive; the backslash is doubled.
  const auto entry = WriteAutostartEntry(" a\\b", Text("/x")).value();
  EXPECT_NE(entry.find("\nName=\\sa\\\\b\n"), std::string::npos);
  // The path is fine here, so it is the line break in the name that makes the writer refuse.
  EXPECT_EQ(WriteAutostartEntry("a\nb", Text("/x")), std::nullopt);
}

struct SplitCase {
  const char* name;
  std::string exec;
  // No value means that the text cannot be split; an empty list is a valid result, for a text
  // without arguments.
  std::optional<std::vector<std::string>> arguments;
};

class SplitExecTest : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitExecTest, UndoesEscapesQuotingAndPercent) {
  // The layers come off in the reverse order of writing: string escapes first, then quoting, then
  // the doubled percent sign.
  EXPECT_EQ(SplitExec(GetParam().exec), GetParam().arguments);
}

using Args = std::vector<std::string>;

// In string_escapes, \s turns into a space before the splitting and so parts a from b, while the
// tab from \t lies inside quotes and stays in its argument. In other_backslash_in_quotes_kept, the
// doubled backslash becomes a single one, which stays because b needs no escape in quotes. An
// escaped closing quote closes nothing, so that text is refused, as is a quoted piece that is
// joined to other characters.
INSTANTIATE_TEST_SUITE_P(
    Execs, SplitExecTest,
    ::testing::Values(
        SplitCase{"unquoted", "/usr/bin/vindaro", Args{"/usr/bin/vindaro"}},
        SplitCase{"arguments", "  vindaro  --a\t\"b c\" ", Args{"vindaro", "--a", "b c"}},
        SplitCase{"empty_quoted", R"("" x)", Args{"", "x"}}, SplitCase{"nothing", "", Args{}},
        SplitCase{"string_escapes", R"(a\sb "c\td")", Args{"a", "b", "c\td"}},
        // Written once by hand instead of twice: the unknown string escape keeps its backslash.
        SplitCase{"single_escaped_by_hand", R"("/a\$b\"c\`d")", Args{"/a$b\"c`d"}},
        SplitCase{"other_backslash_in_quotes_kept", R"("/a\\b")", Args{"/a\\b"}},
        SplitCase{"backslash_outside_quotes_literal", R"(/a\\b)", Args{"/a\\b"}},
        SplitCase{"closing_quote_escaped", "\"/a\\\"", std::nullopt},
        SplitCase{"field_codes_stay", "vindaro %U %%", Args{"vindaro", "%U", "%"}},
        SplitCase{"quote_not_closed", R"("/a b)", std::nullopt},
        SplitCase{"quoted_in_part", R"("/a"b)", std::nullopt},
        SplitCase{"quote_inside_word", R"(/a"b c")", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

struct ReadCase {
  const char* name;
  std::string file;
  // Empty when the file stands for no value, which differs from an empty text: "Exec=" gives
  // Text(""), but an entry without an Exec line gives nothing.
  std::optional<RunValue> value;
};

class ReadAutostartEntryTest : public ::testing::TestWithParam<ReadCase> {};

TEST_P(ReadAutostartEntryTest, TheValueAnEntryStandsFor) {
  EXPECT_EQ(ReadAutostartEntry(GetParam().file), GetParam().value);
}

// Several arguments are joined with single spaces and lose their quotes, so the text no longer
// shows where "/a b/v" ended. Only the [Desktop Entry] group counts, wherever it stands in the
// file. Hex digits may be upper case, though the writer uses lower case: 2A000000 gives 42, 0, 0,
// 0. The type 4294967296 is one more than 32 bits hold and is refused, not wrapped round to 0.
INSTANTIATE_TEST_SUITE_P(
    Files, ReadAutostartEntryTest,
    ::testing::Values(
        ReadCase{"without_type_key_is_text", "[Desktop Entry]\nExec=/usr/bin/vindaro\n",
                 Text("/usr/bin/vindaro")},
        ReadCase{"several_arguments_joined", "[Desktop Entry]\nExec=\"/a b/v\" --hidden\n",
                 Text("/a b/v --hidden")},
        ReadCase{"empty_exec_is_empty_text", "[Desktop Entry]\nExec=\n", Text("")},
        ReadCase{"crlf_lines_comments_spaces",
                 "# autostart\r\n\r\n[Desktop Entry]\r\nType=Application\r\nExec = \"/a\"  "
                 "\r\nX-Vindaro-Value-Type = 1\r\n",
                 Text("/a")},
        ReadCase{"other_groups_ignored",
                 "[Desktop Action x]\nExec=/other\n[Desktop Entry]\nExec=/mine\n"
                 "[Desktop Action y]\nExec=/another\nX-Vindaro-Value-Type=4\n",
                 Text("/mine")},
        ReadCase{"localised_exec_ignored", "[Desktop Entry]\nExec[de]=/de\nExec=/a\n", Text("/a")},
        ReadCase{"last_key_wins", "[Desktop Entry]\nExec=/first\nExec=/last\n", Text("/last")},
        ReadCase{"hidden_text_still_there", "[Desktop Entry]\nHidden=true\nExec=/a\n", Text("/a")},
        ReadCase{"number",
                 "[Desktop Entry]\nX-Vindaro-Value-Type=4\nX-Vindaro-Value-Data=2A000000\n",
                 RunValue{4, Bytes{42, 0, 0, 0}}},
        ReadCase{"no_group", "Exec=/a\n", std::nullopt}, ReadCase{"empty_file", "", std::nullopt},
        ReadCase{"text_without_exec", "[Desktop Entry]\nName=Vindaro\n", std::nullopt},
        ReadCase{"exec_not_closed", "[Desktop Entry]\nExec=\"/a\n", std::nullopt},
        ReadCase{"type_not_a_number", "[Desktop Entry]\nExec=/a\nX-Vindaro-Value-Type=REG_SZ\n",
                 std::nullopt},
        ReadCase{"type_negative", "[Desktop Entry]\nExec=/a\nX-Vindaro-Value-Type=-1\n",
                 std::nullopt},
        ReadCase{"type_past_32_bits", "[Desktop Entry]\nExec=/a\nX-Vindaro-Value-Type=4294967296\n",
                 std::nullopt},
        ReadCase{"type_empty", "[Desktop Entry]\nExec=/a\nX-Vindaro-Value-Type=\n", std::nullopt},
        ReadCase{"number_without_data", "[Desktop Entry]\nX-Vindaro-Value-Type=4\n", std::nullopt},
        ReadCase{"data_odd_length",
                 "[Desktop Entry]\nX-Vindaro-Value-Type=4\nX-Vindaro-Value-Data=abc\n",
                 std::nullopt},
        ReadCase{"data_not_hex",
                 "[Desktop Entry]\nX-Vindaro-Value-Type=4\nX-Vindaro-Value-Data=0x12\n",
                 std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// The entries as the desktop's own validator sees them.
TEST(AutostartEntryValidator, EntriesWePassValidate) {
  const char* validator = "/usr/bin/desktop-file-validate";
  // A machine without the validator skips this test and does not fail it.
  if (::access(validator, X_OK) != 0)
    GTEST_SKIP() << "desktop-file-validate is not installed (Debian package desktop-file-utils)";
  testsupport::TempFolder folder("autostart");
  const std::vector<std::pair<std::string, RunValue>> entries{
      {"plain", Text("/usr/bin/vindaro")},
      {"spaces", Text("/home/a b/My Apps/vindaro")},
      {"reserved", Text("/opt/a \"b\" $c `d` \\e %f 'g' ;|&<>~*?#()=")},
      {"non-ascii", Text("/home/jos\xC3\xA9/\xE9\x9F\xB3\xE6\xA5\xBD/vindaro")},
      {"number", RunValue{4, Bytes{0, 0, 0, 0}}},
      {"binary", RunValue{3, Bytes{0, 1, 0xFF}}}};
  // Used for the plain entry only, so that the validator also sees one with kept switches.
  const std::string turnedOff = "[Desktop Entry]\nHidden=true\nX-GNOME-Autostart-enabled=false\n";
  for (const auto& [name, value] : entries) {
    const auto path = folder / (name + ".desktop");
    // The stream is a temporary: it is closed, and the file complete, at the end of this
    // statement, before the validator opens it. value() throws if the writer refuses, so each
    // entry listed must be one it can write.
    std::ofstream(path, std::ios::binary)
        << WriteAutostartEntry("Vindaro", value, name == "plain" ? turnedOff : "").value();
    const auto result = testsupport::Run({validator, path.string()});
    EXPECT_EQ(result.exitCode, 0) << name << ": " << result.out;
    // The validator can print warnings and still exit with 0, so its output has to be empty too.
    EXPECT_EQ(result.out, "") << name;
  }
}

}  // namespace
