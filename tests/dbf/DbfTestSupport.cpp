/*
 * Makes the small DBF files that tests start from, reads and changes raw bytes, and builds command
 * lines for helper programs. The small files are written by the engine itself, through
 * CreateDBFFile and TZtDBF, while the byte functions use plain streams, so a test can inspect or
 * damage a file without the engine. The command functions return text only; running it is up to
 * the caller.
 */
#include "dbf/DbfTestSupport.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "dbf/DbfError.h"
#include "dbf/ZtDBF.h"
#include "platform/FileSystem.h"
#include "platform/Process.h"

namespace kestrel::test {

const std::vector<std::string>& SmallLayout() {
  static const std::vector<std::string> layout = {"NAME|C|6", "QTY|N|5", "PRICE|F|8|2", "BYZD|C|2"};
  return layout;
}

std::string MakeSmallFile(const TempDir& dir, const std::string& file,
                          const std::vector<std::string>& names) {
  const std::string path = dir.File(file);
  if (!CreateDBFFile(path, SmallLayout())) throw std::runtime_error("cannot create " + path);
  TZtDBF dbf;
  dbf.SetFileName(path);
  dbf.Open();
  // QTY numbers the records from 1 in the order of the names; PRICE and BYZD are never set.
  int qty = 1;
  for (const std::string& name : names) {
    dbf.Append();
    dbf.FieldByName("NAME").SetAsString(name);
    dbf.FieldByName("QTY").SetAsInteger(qty++);
    dbf.Post();
  }
  return path;
}

std::string ErrorOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const DbfError& e) {
    return e.what();
  }
  // Other exception types pass through to the test, so they cannot be taken for the expected
  // message.
  return "(no error)";
}

std::vector<std::uint8_t> ReadAllBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  return std::vector<std::uint8_t>((std::istreambuf_iterator<char>(in)),
                                   std::istreambuf_iterator<char>());
}

void WriteAllBytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

void WriteBytesAt(const std::string& path, std::int64_t offset,
                  const std::vector<std::uint8_t>& bytes) {
  // Opening for input as well keeps the existing content; an output-only stream would empty the
  // file first.
  std::fstream out(path, std::ios::binary | std::ios::in | std::ios::out);
  out.seekp(offset);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

std::string BinaryPath(const std::string& name) {
  // Every binary of the build lands in one folder, the test's own.
  const char* dir = std::getenv("KESTREL_BIN_DIR");
  // The environment variable wins over the folder of the running test program.
  const std::string folder = dir != nullptr ? dir : platform::HostExecutableDir();
  return QuoteArgument(platform::JoinPath(folder, name));
}

std::string AppenderCommand(const std::string& path, int count, int first_id) {
  return BinaryPath("dbf_test_appender") + " " + QuoteArgument(path) + " " + std::to_string(count) +
         " " + std::to_string(first_id);
}

}  // namespace kestrel::test
