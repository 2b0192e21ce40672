// The Run key on the desktop, for real: entries in a temporary home's autostart folder, written
// and removed through the registry calls the program makes. No display is needed.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/Files.h"
#include "platform/Registry.h"
#include "platform/Runtime.h"
#include "platform/desktop/services/DesktopEntry.h"
#include "settings/mdlStartup.h"
#include "tests/support/Process.h"
#include "tests/support/TempFolder.h"

namespace {

namespace fs = std::filesystem;
using platform::False;
using platform::True;

// Values under this key appear as files in the autostart folder: the value "Vindaro" is
// Vindaro.desktop.
constexpr const char* kRun = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr const char* kValidator = "/usr/bin/desktop-file-validate";

// One environment variable set (or unset) for the test, put back afterwards.
class ScopedEnv {
 public:
  // The old value is copied before the change, because setenv and unsetenv may invalidate the
  // pointer getenv returned. A variable that was not set leaves old_ without a value, which is
  // different from one set to an empty text. Only the pointer to the name is kept, so the name
  // must outlive the object.
  ScopedEnv(const char* name, const std::optional<std::string>& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value)
      ::setenv(name, value->c_str(), 1);
    else
      ::unsetenv(name);
  }
  // Nested objects for the same variable unwind in reverse order, so an inner one puts back what
  // the outer one had set.
  ~ScopedEnv() {
    if (old_)
      ::setenv(name_, old_->c_str(), 1);
    else
      ::unsetenv(name_);
  }
  // A copy would restore the variable a second time, possibly after a later change.
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// A file that gives no contents yields a fixed text instead of stopping the test, so a tree with
// an unreadable file can still be compared.
std::string Slurp(const fs::path& path) {
  return platform::ReadWholeFile(path).value_or("(unreadable)");
}

// An existing file is emptied and rewritten in place. Binary mode keeps the bytes as given.
void Write(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// Every file and folder under `folder` with its bytes (folders and links marked as such).
std::map<std::string, std::string> Tree(const fs::path& folder) {
  std::map<std::string, std::string> tree;
  // The error code keeps a missing folder from throwing: the loop does not run and the tree is
  // empty.
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(folder, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    const std::string name = fs::relative(it->path(), folder).string();
    // Links are asked about first, because is_directory follows them and a link to a folder would
    // be recorded as a plain folder.
    if (it->is_symlink())
      tree[name] = "(link to " + fs::read_symlink(it->path()).string() + ")";
    else if (it->is_directory())
      tree[name] = "(folder)";
    else
      tree[name] = Slurp(it->path());
  }
  return tree;
}

// The newline in front makes the whole key match: asking for "Exec" does not find "TryExec=", and
// "Name" does not find "Name[de]=". The first line of the text is never matched; in an entry that
// is the group header.
std::string KeyOf(const std::string& entry, const std::string& key) {
  const auto at = entry.find("\n" + key + "=");
  if (at == std::string::npos) return "(none)";
  // The 2 skips the newline and the equals sign. In "[Desktop Entry]\nType=Application\n" the
  // match is at 15, so the value starts at 15 + 4 + 2 = 21 and runs 11 characters to the next
  // newline. Without a closing newline, substr stops at the end of the text.
  const auto from = at + key.size() + 2;
  return entry.substr(from, entry.find('\n', from) - from);
}

// The validator's complaints; empty when it is content (or not installed).
std::string ValidatorComplaints(const fs::path& entry) {
  // Without the tool the result is the same as for a valid entry, so these checks only have force
  // where it is installed.
  if (::access(kValidator, X_OK) != 0) return "";
  const auto result = testsupport::Run({kValidator, entry.string()});
  // The output is passed on even when the exit code is 0, so a mere warning also fails a test that
  // expects an empty text.
  return result.exitCode == 0 ? result.out
                              : "exit " + std::to_string(result.exitCode) + ": " + result.out;
}

class AutostartTest : public ::testing::Test {
 protected:
  // The home is only named here, not created, so a test can see which folders the program makes by
  // itself.
  fs::path Home() const { return root_ / "home"; }
  fs::path Folder() const { return Home() / ".config" / "autostart"; }
  fs::path Entry() const { return Folder() / "Vindaro.desktop"; }

  // The value as the program's query sees it: type and bytes, or the query's result.
  static std::string Query(const std::string& name) {
    // Results read as "type:bytes". A text value is "1:/usr/bin/vindaro" with its closing null, a
    // number starts with "4:", and "(error 2)" means that the value was not found although the key
    // could be opened.
    platform::HKEY key = 0;
    if (platform::RegOpenKeyExA(platform::HKEY_CURRENT_USER, kRun, 0, platform::KEY_QUERY_VALUE,
                                key) != platform::ERROR_SUCCESS)
      return "(no key)";
    std::vector<std::uint8_t> data(2048);
    platform::Long type = 0;
    // The size goes in as the room in the buffer and comes back as the number of bytes stored. For
    // text that includes the closing null, which is why the expected strings add '\0'.
    platform::Long size = static_cast<platform::Long>(data.size());
    const auto result =
        platform::RegQueryValueExA(key, name.c_str(), nullptr, type, data.data(), size);
    platform::RegCloseKey(key);
    if (result != platform::ERROR_SUCCESS) return "(error " + std::to_string(result) + ")";
    return std::to_string(type) + ":" + std::string(data.begin(), data.begin() + size);
  }

  // The order of these members matters: home_ is built from root_, and members are destroyed in
  // reverse, so both variables are restored while root_ still exists.
  testsupport::TempFolder root_{"autostart"};
  ScopedEnv home_{"HOME", (root_ / "home").string()};
  // Left set, the developer's own XDG_CONFIG_HOME would send the entries to the real autostart
  // folder, since it goes before HOME.
  ScopedEnv xdg_{"XDG_CONFIG_HOME", std::nullopt};
};

struct PathCase {
  const char* name;
  std::string path;
};

// WithParamInterface adds only the parameter; TestWithParam would bring in a second Test base
// beside the one AutostartTest already has.
class AutostartPathTest : public AutostartTest, public ::testing::WithParamInterface<PathCase> {};

TEST_P(AutostartPathTest, OnWritesAValidEntryStartingExactlyThePathOffRemovesIt) {
  const std::string& path = GetParam().path;
  mdlStartup::SetStartup("Vindaro", path, True);

  const std::string entry = Slurp(Entry());
  EXPECT_EQ(ValidatorComplaints(Entry()), "");
  for (const char* key : {"Type", "Name", "Exec", "Icon", "Comment"})
    EXPECT_NE(KeyOf(entry, key), "(none)") << key;
  EXPECT_EQ(KeyOf(entry, "Type"), "Application");
  EXPECT_EQ(KeyOf(entry, "Hidden"), "(none)") << "a text value is started";
  EXPECT_NE(KeyOf(entry, "TryExec"), "(none)") << "a removed program starts nothing";
  // Splitting the written Exec line again must give one argument equal to the path. A space left
  // unquoted would give two or more, and a lost escape would give a different path.
  EXPECT_EQ(platform::desktop::SplitExec(KeyOf(entry, "Exec")), std::vector<std::string>{path});
  EXPECT_EQ(Query("Vindaro"), "1:" + path + std::string(1, '\0'));
  EXPECT_EQ(Tree(Folder()), (std::map<std::string, std::string>{{"Vindaro.desktop", entry}}))
      << "nothing else is left in the folder";

  mdlStartup::SetStartup("Vindaro", path, False);
  // symlink_status looks at the name itself, so even a link that leads nowhere would count as
  // still there.
  EXPECT_FALSE(fs::exists(fs::symlink_status(Entry())));
  EXPECT_TRUE(fs::is_directory(Folder())) << "the Run key stays";
  EXPECT_EQ(Query("Vindaro"), "(error 2)");
}

// The paths hold the characters that an Exec line treats specially. A percent sign, for example,
// has to be doubled there, or "%f" would be taken as a placeholder for a file; quotes, dollars,
// backquotes and backslashes need escaping inside the quoted argument. The blank at the end of
// "spaces" must survive as well.
INSTANTIATE_TEST_SUITE_P(
    Paths, AutostartPathTest,
    ::testing::Values(PathCase{"plain", "/usr/bin/vindaro"},
                      PathCase{"spaces", "/home/a b/My  Apps/vindaro "},
                      PathCase{"double_quotes", "/opt/say \"hi\"/vindaro"},
                      PathCase{"single_quote", "/opt/it's/vindaro"},
                      PathCase{"dollar", "/opt/$HOME/${USER}/vindaro"},
                      PathCase{"backquotes", "/opt/`id`/vindaro"},
                      PathCase{"percent", "/opt/100%/%f%%U/vindaro"},
                      PathCase{"backslashes", "/opt/a\\b\\\\c\\s\\n/vindaro\\"},
                      PathCase{"shell_characters", "/opt/a;b|c&d<e>f~g*h?i#j(k)l=m[n]"},
                      PathCase{"non_ascii", "/home/jos\xC3\xA9/\xE9\x9F\xB3\xE6\xA5\xBD/vindaro"},
                      PathCase{"all_at_once", "/a \"$`\\%' b"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(AutostartTest, MissingFoldersAreMadePrivate) {
  // The folders must be missing beforehand, or the permissions checked below would not be the
  // program's choice.
  ASSERT_FALSE(fs::exists(Home() / ".config"));
  mdlStartup::SetStartup("Vindaro", "/usr/bin/vindaro", True);
  ASSERT_TRUE(fs::is_regular_file(Entry()));
  // Both levels are checked, because the parent folder has to be made private too, not only the
  // last one.
  for (const fs::path& folder : {Home() / ".config", Folder()})
    EXPECT_EQ(fs::status(folder).permissions(), fs::perms::owner_all) << folder;
}

TEST_F(AutostartTest, TheFolderFollowsXdgConfigHomeWhenItIsAbsolute) {
  {
    ScopedEnv xdg("XDG_CONFIG_HOME", (root_ / "xdg").string());
    mdlStartup::SetStartup("Vindaro", "/a", True);
    EXPECT_TRUE(fs::is_regular_file(root_ / "xdg" / "autostart" / "Vindaro.desktop"));
    EXPECT_FALSE(fs::exists(Folder()));
  }
  // A relative and an empty value both count as not set, and the entry goes to .config in the
  // home.
  for (const char* ignored : {"relative/xdg", ""}) {
    ScopedEnv xdg("XDG_CONFIG_HOME", std::string(ignored));
    mdlStartup::SetStartup("Vindaro", "/b", True);
    EXPECT_EQ(Query("Vindaro"), std::string("1:/b") + '\0') << ignored;
    EXPECT_TRUE(fs::is_regular_file(Entry())) << ignored;
    // Removing the entry here keeps the second pass from finding the file of the first.
    mdlStartup::SetStartup("Vindaro", "/b", False);
  }
  EXPECT_FALSE(fs::exists("relative")) << "nothing is made beside the working folder";
}

TEST_F(AutostartTest, FilesUnderOtherNamesAreLeftAlone) {
  // The names differ from the entry's by case, by a missing suffix or by something added at the
  // end. Even the one that looks like a temporary file must stay: turning the option on or off
  // does not clear leftovers, which is the separate call tested next.
  const std::map<std::string, std::string> others{
      {"other.desktop", "[Desktop Entry]\nType=Application\nName=Other\nExec=/usr/bin/other\n"},
      {"vindaro.desktop", "[Desktop Entry]\nExec=/lower/case\n"},
      {"Vindaro.desktop~", "backup"},
      {"Vindaro.desktop.bak", "[Desktop Entry]\nExec=/old\n"},
      {"Vindaro", "no suffix"},
      {"Vindaro.desktop.Ab12Cd", "looks like a replacement's temporary file"}};
  for (const auto& [name, text] : others) Write(Folder() / name, text);
  auto before = Tree(Folder());

  mdlStartup::SetStartup("Vindaro", "/usr/bin/vindaro", True);
  // The expected tree is the old one plus a single entry, so a changed, lost or extra file shows
  // up as a difference.
  auto withEntry = before;
  withEntry["Vindaro.desktop"] = Slurp(Entry());
  EXPECT_EQ(Tree(Folder()), withEntry);
  mdlStartup::SetStartup("Vindaro", "/usr/bin/vindaro", False);
  EXPECT_EQ(Tree(Folder()), before);
}

// At the widget's start, what killed writes of its entry left goes; other files, look-alike
// names, links and a write in progress stay.
TEST_F(AutostartTest, LeftoversOfKilledWritesGoAndNothingElse) {
  // A leftover's name is the entry's name, a dot and exactly six letters or digits. The near
  // misses here have five, seven, an underscore, another case or another program's name in front.
  const std::map<std::string, std::string> others{
      {"Vindaro.desktop", "[Desktop Entry]\nType=Application\nName=Vindaro\nExec=/usr/bin/v\n"},
      {"Vindaro.desktop.bak", "backup"},
      {"Vindaro.desktop.Ab12C", "five"},
      {"Vindaro.desktop.Ab12Cd7", "seven"},
      {"Vindaro.desktop.Ab_2Cd", "not mkstemp's"},
      {"vindaro.desktop.Ab12Cd", "other case"},
      {"Other.desktop.Ab12Cd", "another program's"}};
  for (const auto& [name, text] : others) Write(Folder() / name, text);
  // The link's name fits the pattern, so only its being a link protects it.
  fs::create_symlink(Folder() / "Vindaro.desktop.bak", Folder() / "Vindaro.desktop.Ln12Cd");
  // Taken after the files to keep and before the leftovers, so `kept` is exactly what must
  // survive.
  auto kept = Tree(Folder());
  Write(Folder() / "Vindaro.desktop.Ab12Cd", "[Desktop Entry]\nType=Appl");
  Write(Folder() / "Vindaro.desktop.zZ9876", "");
  // An open write of the same entry has a temporary file whose name fits the pattern too, so the
  // clean-up cannot go by the name alone.
  platform::ReplacementFile live(Entry());
  ASSERT_TRUE(live.Open());

  platform::RemoveRunValueLeftovers("Vindaro");

  auto now = Tree(Folder());
  std::vector<std::string> added;
  for (const auto& [name, text] : now)
    if (kept.count(name) == 0) added.push_back(name);
  ASSERT_EQ(added.size(), 1u);  // the live write's temporary
  EXPECT_TRUE(platform::IsReplacementName(added[0], "Vindaro.desktop")) << added[0];
  // One added name could also be a leftover that survived while the live file was removed; these
  // two checks rule that out.
  EXPECT_NE(added[0], "Vindaro.desktop.Ab12Cd");
  EXPECT_NE(added[0], "Vindaro.desktop.zZ9876");
  for (const auto& [name, text] : kept) EXPECT_EQ(now[name], text) << name;
  platform::RemoveRunValueLeftovers("../Vindaro");  // no plain file name: nothing at all
  platform::RemoveRunValueLeftovers(nullptr);
  EXPECT_EQ(Tree(Folder()), now);
}

TEST_F(AutostartTest, ValueNamesThatAreNoPlainFileNameAreRefused) {
  // These files lie where the names would lead if they were joined to the folder: "../x" from
  // autostart is .config/x.desktop, and "../../../x" is x.desktop in the root. Reading, writing or
  // deleting outside would therefore be noticed.
  Write(Home() / ".config" / "x.desktop", "[Desktop Entry]\nExec=/outside\n");
  Write(root_ / "x.desktop", "[Desktop Entry]\nExec=/further/outside\n");
  const auto before = Tree(root_.Path());
  // The long name passes the usual limit of 255 bytes for a file name once ".desktop" is added:
  // 250 + 8 = 258.
  for (const std::string& name : std::vector<std::string>{
           "", ".", "..", "../x", "../../../x", "a/b", "/x", std::string(250, 'n'), "a\nb"}) {
    EXPECT_EQ(mdlStartup::SetRegValue(platform::HKEY_CURRENT_USER, kRun, name, "/bin/evil"), False)
        << name;
    mdlStartup::DeleteRegValue(platform::HKEY_CURRENT_USER, kRun, name);
    EXPECT_EQ(Query(name), "(error 2)") << name;
  }
  // No autostart folder existed at the start, so the refused calls must not have created one
  // either.
  EXPECT_EQ(Tree(root_.Path()), before);
}

struct HandMadeCase {
  const char* name;
  std::string text;  // the file's bytes; empty for a folder
  fs::perms perms = fs::perms::owner_read | fs::perms::owner_write;
  bool folder = false;
  bool rootSkips = false;  // root reads any file: only an ordinary user sees the case
};

class HandMadeEntryTest : public AutostartTest,
                          public ::testing::WithParamInterface<HandMadeCase> {};

TEST_P(HandMadeEntryTest, LeftAloneOnAndOff) {
  const HandMadeCase& c = GetParam();
  if (c.rootSkips && ::geteuid() == 0)
    GTEST_SKIP() << "root reads any file: run as a normal user to check this";
  if (c.folder)
    fs::create_directories(Entry());
  else
    Write(Entry(), c.text);
  // The permissions come last, since an ordinary user could not write the text into a file that is
  // already read-only.
  fs::permissions(Entry(), c.perms);
  const auto before = Tree(Folder());

  // SetRegValue reports the refusal; SetStartup gives the test no result to check, so for it the
  // unchanged tree is the proof.
  EXPECT_EQ(mdlStartup::SetRegValue(platform::HKEY_CURRENT_USER, kRun, "Vindaro", "/usr/bin/v"),
            False);
  mdlStartup::SetStartup("Vindaro", "/usr/bin/v", True);
  EXPECT_EQ(Tree(Folder()), before);
  mdlStartup::SetStartup("Vindaro", "/usr/bin/v", False);
  EXPECT_EQ(Tree(Folder()), before);

  // Also when written or deleted without asking first.
  platform::HKEY key = 0;
  platform::RegOpenKeyExA(platform::HKEY_CURRENT_USER, kRun, 0, platform::KEY_ALL_ACCESS, key);
  // The three bytes are the text "/v" and its closing null, which counts in the size passed on.
  const std::uint8_t text[] = {'/', 'v', 0};
  EXPECT_EQ(platform::RegSetValueExA(key, "Vindaro", 0, platform::REG_SZ, text, 3),
            platform::ERROR_ACCESS_DENIED);
  EXPECT_EQ(platform::RegDeleteValueA(key, "Vindaro"), platform::ERROR_ACCESS_DENIED);
  platform::RegCloseKey(key);
  EXPECT_EQ(Tree(Folder()), before);
  // A file replaced by a new one with the same text would pass the tree comparison but could lose
  // its permissions.
  EXPECT_EQ(fs::status(Entry()).permissions(), c.perms);
}

// Replacing or deleting a file needs write permission on the folder, not on the file, so the
// system alone would not protect the read-only one: the program has to refuse by itself. The last
// two flags of a row are `folder` and `rootSkips`.
INSTANTIATE_TEST_SUITE_P(
    Files, HandMadeEntryTest,
    ::testing::Values(
        HandMadeCase{"ReadOnly", "[Desktop Entry]\nType=Application\nExec=/usr/bin/mine\n",
                     fs::perms::owner_read | fs::perms::group_read},
        HandMadeCase{"Unreadable", "[Desktop Entry]\nExec=/usr/bin/mine\n", fs::perms::owner_write,
                     false, true},
        HandMadeCase{"NotAnEntry", "my notes, not an entry\n"},
        HandMadeCase{"EntryWithoutExec", "[Desktop Entry]\nType=Application\nName=Mine\n"},
        HandMadeCase{"EntryWithBrokenExec", "[Desktop Entry]\nExec=\"/usr/bin/mine\n"},
        HandMadeCase{"Folder", "", fs::perms::owner_all, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(AutostartTest, AHandMadeTextEntryIsTheValue) {
  // Without our type key an entry is text: the option replaces it, and removes it when off.
  Write(Entry(), "[Desktop Entry]\nType=Application\nName=Mine\nExec=\"/old/vindaro\" --x\n");
  // The query gives the command with its quoting undone: "/old/vindaro" in quotes and --x become
  // one text with a blank between them.
  EXPECT_EQ(Query("Vindaro"), std::string("1:/old/vindaro --x") + '\0');
  mdlStartup::SetStartup("Vindaro", "/new/vindaro", True);
  EXPECT_EQ(Query("Vindaro"), std::string("1:/new/vindaro") + '\0');
  mdlStartup::SetStartup("Vindaro", "/new/vindaro", False);
  EXPECT_FALSE(fs::exists(Entry()));
}

// Turned off in the desktop's own settings: every start writes the entry again, and it stays
// off; the option "off" still removes it.
TEST_F(AutostartTest, TheDesktopsOffSwitchOutlivesEveryStart) {
  mdlStartup::SetStartup("Vindaro", "/usr/bin/vindaro", True);
  std::string entry = Slurp(Entry());
  entry += "Hidden=true\nX-GNOME-Autostart-enabled=false\n";
  Write(Entry(), entry);
  // The second start reads what the first one wrote, so a key carried over only once would be
  // caught. The new path shows that the entry is really rewritten.
  for (int start = 0; start < 2; ++start)
    mdlStartup::SetStartup("Vindaro", "/usr/local/bin/vindaro", True);
  entry = Slurp(Entry());
  EXPECT_EQ(KeyOf(entry, "Hidden"), "true");
  EXPECT_EQ(KeyOf(entry, "X-GNOME-Autostart-enabled"), "false");
  EXPECT_EQ(KeyOf(entry, "TryExec"), "/usr/local/bin/vindaro");
  EXPECT_EQ(ValidatorComplaints(Entry()), "");
  // Hidden does not change the value's type: it is still text, unlike the number value tested
  // below, which is hidden as well.
  EXPECT_EQ(Query("Vindaro"), std::string("1:/usr/local/bin/vindaro") + '\0');
  mdlStartup::SetStartup("Vindaro", "/usr/local/bin/vindaro", False);
  EXPECT_FALSE(fs::exists(Entry()));
}

// The user's own keys (a delay, where to start it, a name in another language) outlive every
// start's rewrite, which moves the entry to the program's new place.
TEST_F(AutostartTest, TheUsersOwnKeysOutliveEveryStart) {
  mdlStartup::SetStartup("Vindaro", "/usr/bin/vindaro", True);
  std::string entry = Slurp(Entry());
  // "Name[de]" is a key of its own, so rewriting the plain Name must not touch it.
  entry += "X-GNOME-Autostart-Delay=10\nOnlyShowIn=GNOME;\nName[de]=Musik beim Anmelden\n";
  Write(Entry(), entry);
  for (int start = 0; start < 2; ++start)
    mdlStartup::SetStartup("Vindaro", "/usr/local/bin/vindaro", True);
  entry = Slurp(Entry());
  EXPECT_EQ(KeyOf(entry, "X-GNOME-Autostart-Delay"), "10");
  EXPECT_EQ(KeyOf(entry, "OnlyShowIn"), "GNOME;");
  EXPECT_EQ(KeyOf(entry, "Name[de]"), "Musik beim Anmelden");
  EXPECT_EQ(KeyOf(entry, "TryExec"), "/usr/local/bin/vindaro");
  EXPECT_EQ(ValidatorComplaints(Entry()), "");
  EXPECT_EQ(Query("Vindaro"), std::string("1:/usr/local/bin/vindaro") + '\0');
}

TEST_F(AutostartTest, ANumberValueStaysANumberAndValidates) {
  platform::HKEY key = 0;
  ASSERT_EQ(
      platform::RegOpenKeyExA(platform::HKEY_CURRENT_USER, kRun, 0, platform::KEY_ALL_ACCESS, key),
      platform::ERROR_SUCCESS);
  // The number 7 as four bytes, lowest first.
  const std::uint8_t seven[] = {7, 0, 0, 0};
  EXPECT_EQ(platform::RegSetValueExA(key, "Vindaro", 0, platform::REG_DWORD, seven, 4),
            platform::ERROR_SUCCESS);
  platform::RegCloseKey(key);

  mdlStartup::SetStartup("Vindaro", "/usr/bin/vindaro", True);
  // The path is not stored in a number value: the type stays 4, and the four bytes become 0 in
  // place of 7.
  EXPECT_EQ(Query("Vindaro"), std::string("4:") + std::string(4, '\0'));
  const std::string entry = Slurp(Entry());
  EXPECT_EQ(KeyOf(entry, "Hidden"), "true") << "a number starts nothing";
  EXPECT_EQ(ValidatorComplaints(Entry()), "");
  mdlStartup::SetStartup("Vindaro", "/usr/bin/vindaro", False);
  EXPECT_FALSE(fs::exists(Entry()));
}

TEST_F(AutostartTest, ASymlinkedFolderIsFollowedAndStaysALink) {
  fs::create_directories(root_ / "dotfiles" / "autostart");
  fs::create_directories(Home() / ".config");
  // A relative target is resolved from the folder that holds the link: two steps up from
  // home/.config is the root, where dotfiles lies.
  fs::create_directory_symlink("../../dotfiles/autostart", Folder());

  mdlStartup::SetStartup("Vindaro", "/usr/bin/vindaro", True);
  // The entry must be replaced inside the folder the link points to; putting a new folder in the
  // link's place would break such a setup.
  EXPECT_TRUE(fs::is_symlink(Folder()));
  EXPECT_EQ(Query("Vindaro"), std::string("1:/usr/bin/vindaro") + '\0');
  EXPECT_TRUE(fs::is_regular_file(root_ / "dotfiles" / "autostart" / "Vindaro.desktop"));
  mdlStartup::SetStartup("Vindaro", "/usr/bin/vindaro", False);
  EXPECT_TRUE(fs::is_symlink(Folder()));
  EXPECT_TRUE(fs::is_empty(root_ / "dotfiles" / "autostart"));
}

TEST_F(AutostartTest, AReadOnlyFolderFailsCalmly) {
  if (::geteuid() == 0) GTEST_SKIP() << "root writes any folder: run as a normal user";
  fs::create_directories(Folder());
  // The folder can be listed and entered but takes no new files, so not even a temporary file can
  // be made in it.
  fs::permissions(Folder(), fs::perms::owner_read | fs::perms::owner_exec);
  EXPECT_EQ(mdlStartup::SetRegValue(platform::HKEY_CURRENT_USER, kRun, "Vindaro", "/usr/bin/v"),
            False);
  EXPECT_TRUE(fs::is_empty(Folder()));
}

TEST_F(AutostartTest, OwnPathIsThisProgramsFile) {
  // On Linux /proc/self/exe is a link to the running program's file; canonical resolves it to the
  // full path.
  EXPECT_EQ(platform::OwnPath(), fs::canonical("/proc/self/exe").string());
}

}  // namespace
