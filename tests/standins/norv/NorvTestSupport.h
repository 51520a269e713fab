// Fixtures of the batch-order simulator's tests: a request file written the
// way the task writes it, and the reply files read back column by column.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace kestrel::test {

// One request row as the task's mappings put it into the request file; the
// password goes in scrambled with the key given to AppendRequest.
struct TestRequest {
  std::string CXLX = "0";
  std::string ZJZH = "100001";
  std::string Password = "111111";
  std::string WTFX = "1";
  std::string ZQDM = "600000";
  std::string JYSC = "1";
  std::string GDDM = "A100001";
  std::string YYBDM = "8";
  std::string TCBH;
  std::int32_t TCLX = 0;
  std::int32_t QQHS = 0;
  std::int32_t WBZDYXH = 1001;
};

inline constexpr char kTestKey[] = "KsDemo7";

// Creates the request file with the task's layout (and its directory).
void MakeRequestFile(const std::string& path);
// Appends one record under the lock protocol; its record number.
std::int32_t AppendRequest(const std::string& path, const TestRequest& request,
                           const std::string& key = kTestKey);

// Every record of a DBF file: column name -> value as AsString gives it
// (trailing spaces cut), GBK.
using DbfRow = std::map<std::string, std::string>;
std::vector<DbfRow> ReadRecords(const std::string& path);

}  // namespace kestrel::test
