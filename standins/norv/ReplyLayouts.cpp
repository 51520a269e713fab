/*
 * Holds the column lists of the two reply files as name, type and width, and creates a missing
 * file from such a list.
 */
#include "norv/ReplyLayouts.h"

#include <stdexcept>

#include "dbf/ZtDBF.h"
#include "platform/FileSystem.h"

namespace kestrel::norv {

// Two value-list columns of 254 characters hold 508 characters: 25 values of
// up to 19 characters with their bars.
const std::vector<std::string>& AnswerFileLayout() {
  // The column names that the reply records carry in Texts and Integers must appear here, so a
  // column added there needs an entry in this list too.
  static const std::vector<std::string> layout = {
      "SBDM|N|8",   "SBYY|C|128",  "CXLX|C|4",  "WBZDYXH|N|9", "YDZS|N|6",
      "TSBS|C|254", "TSBS2|C|254", "ZQDM|C|16", "JYSC|C|3",    "ZT|C|2",
      "LSH|C|32",   "GDDM|C|20",   "FZLX|C|2",  "TCBH|C|32",   "HYBH|C|32",
      "YYBDM|C|10", "DWC|C|254",   "ZJZH|C|20", "BZ|C|3",      "HYLB|C|2",
      "BZZD|C|2",   "RQ|N|8",      "TCLX|N|2",  "SQBH|C|32",   "BYZD|C|2",
  };
  return layout;
}

const std::vector<std::string>& TargetFileLayout() {
  static const std::vector<std::string> layout = {
      "CXLX|C|4",  "WBZDYXH|N|9", "YDZS|N|6", "TSBS|C|254", "TSBS2|C|254",
      "ZQDM|C|16", "JYSC|C|3",    "ZT|C|2",   "BYZD|C|2",
  };
  return layout;
}

void EnsureReplyFile(const std::string& path, const std::vector<std::string>& layout) {
  // An existing file is kept without comparing its columns, so a changed layout takes effect only
  // once the old file is gone.
  if (platform::FileExists(path)) return;
  const std::size_t slash = path.rfind(platform::kPathSeparator);
  // A bare file name, or one directly under the root, has no directory to create.
  if (slash != std::string::npos && slash > 0 &&
      !platform::ForceDirectories(path.substr(0, slash))) {
    throw std::runtime_error("cannot create the directory of " + path);
  }
  if (!CreateDBFFile(path, layout)) throw std::runtime_error("cannot create " + path);
}

}  // namespace kestrel::norv
