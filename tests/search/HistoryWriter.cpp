// Rewrites a history file over and over, as searches do, until it is killed.
#include <string>
#include <vector>

#include "platform/Files.h"
#include "search/PlayList.h"

std::vector<std::string> Entries(const std::string& stem) {
  std::vector<std::string> out;
  for (int i = 0; i < 2000; ++i) out.push_back(stem + " song number " + std::to_string(i));
  return out;
}

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const std::string a = WritePlayList("first", Entries("old"), 2000);
  const std::string b = WritePlayList("second", Entries("new"), 2000);
  for (long i = 0;; ++i) platform::ReplaceFile(argv[1], i % 2 ? b : a);
}
