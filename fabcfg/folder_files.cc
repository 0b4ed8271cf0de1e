/*
 * Finds the other settings files in a document's directory. settingsFilesBeside() first gathers
 * and sorts the names of regular files, then goes through them until it has enough. Settings.txt,
 * settings.txt and *.fabset are taken by name alone, while another .txt file is opened and has to
 * show a module header to holdsHeader(). A directory or file that cannot be opened is passed over
 * without a word.
 */
#include "fabcfg/folder_files.h"

#include <algorithm>
#include <string>
#include <system_error>

#include "compiler/module_section_tracker.h"
#include "fileio/user_file.h"

namespace fabset::fabcfg {

namespace fs = std::filesystem;

namespace {

// Whether `text`'s first 30 lines hold a module header, "[FAB" and four
// hexadecimal digits and "]" after blanks, in either case.
bool holdsHeader(std::string_view text) {
  std::size_t at = 0;
  for (int line = 0; line < 30 && at < text.size(); ++line) {
    const std::size_t end = std::min(text.find_first_of("\r\n", at), text.size());
    std::string_view row = text.substr(at, end - at);
    while (!row.empty() && (row.front() == ' ' || row.front() == '\t')) row.remove_prefix(1);
    // "[FAB0001]" is nine characters: brackets at 0 and 8, the name in the seven between. The
    // length is tested first because the other tests index up to 8. Setting bit 0x20 folds the
    // letters to lower case; text after the "]" does not matter.
    if (row.size() >= 9 && row[0] == '[' && row[8] == ']' &&
        compiler::moduleNumberOfName(row.substr(1, 7)) >= 0 && (row[1] | 0x20) == 'f' &&
        (row[2] | 0x20) == 'a' && (row[3] | 0x20) == 'b') {
      return true;
    }
    at = end + 1;
  }
  return false;
}

}  // namespace

std::vector<fs::path> settingsFilesBeside(const fs::path& document) {
  std::vector<fs::path> found;
  if (document.empty()) return found;
  std::error_code error;
  // A bare file name has an empty parent path, which stands for the current directory.
  fs::directory_iterator entries(
      document.parent_path().empty() ? fs::path(".") : document.parent_path(), error);
  if (error) return found;
  std::vector<fs::path> names;
  for (const fs::directory_entry& entry : entries) {
    // A link or anything but a regular file is passed over.
    if (!entry.is_regular_file(error) || entry.is_symlink(error)) continue;
    if (entry.path().filename() == document.filename()) continue;
    names.push_back(entry.path());
    // Gathering ends once 129 names are held, which bounds the work in a huge folder. The cut
    // comes before the sort, so there the directory's own order decides which names are
    // considered.
    if (names.size() > 4 * kMostFilesBeside) break;
  }
  std::sort(names.begin(), names.end());
  for (const fs::path& path : names) {
    if (found.size() == kMostFilesBeside) break;
    const std::string name = path.filename().u8string();
    const std::string extension = path.extension().u8string();
    if (name == "Settings.txt" || name == "settings.txt" || extension == ".fabset") {
      found.push_back(path);
      continue;
    }
    if (extension != ".txt") continue;
    // Its first lines (4 KiB), read through the file layer (no link
    // followed, no FIFO waited on).
    fileio::os::ExistingFile file;
    std::string why;
    const fileio::os::Handle handle = fileio::openUserFile(path, false, file, why);
    if (handle == fileio::os::kNoHandle) continue;
    std::string head(4096, '\0');
    const std::ptrdiff_t got = fileio::os::readSome(handle, head.data(), head.size());
    fileio::os::close(handle);
    if (got > 0 && file.size <= kLargestFileBeside) {
      // Cut to the bytes read, so that the zeros filling the rest of the buffer are not searched
      // as text.
      head.resize(static_cast<std::size_t>(got));
      if (holdsHeader(head)) found.push_back(path);
    }
  }
  return found;
}

}  // namespace fabset::fabcfg
