// A second program on an exchange file: appends request records through its
// own TZtDBF, as the batch-order client appends replies.
// Usage: dbf_test_appender FILE COUNT FIRST_ID
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "dbf/DataDefineUnit.h"
#include "platform/Gbk.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s FILE COUNT FIRST_ID\n", argv[0]);
    return 2;
  }
  try {
    kestrel::TZtDBF dbf;
    kestrel::OpenExchangeFile(dbf, argv[1]);
    const int count = std::atoi(argv[2]);
    const int first_id = std::atoi(argv[3]);
    for (int i = 0; i < count; ++i) {
      dbf.Append();
      dbf.FieldByName("CXLX").SetAsString("0");
      dbf.FieldByName("ZJZH").SetAsString("A" + std::to_string(first_id + i));
      dbf.FieldByName("WBZDYXH").SetAsInteger(first_id + i);
      dbf.Post();
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", kestrel::platform::GbkToUtf8(e.what()).c_str());
    return 1;
  }
  return 0;
}
