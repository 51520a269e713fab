// Two processes appending to one file at once: the append lock and the header
// re-read under it keep every record in its own slot.
#include <gtest/gtest.h>

#include <map>
#include <thread>

#include "dbf/DataDefineUnit.h"
#include "dbf/DbfFileCheck.h"
#include "dbf/DbfTestSupport.h"

namespace kestrel {
namespace {

TEST(ConcurrentAppend, TwoProcessesMakeConsecutiveRecordsAndOneEndByte) {
  constexpr int kEach = 2000;
  test::TempDir dir;
  const std::string path = dir.File("RZRQ_CX1.dbf");
  EnsureRequestFile(path);
  test::CommandResult first;
  std::thread other([&] { first = test::RunCommand(test::AppenderCommand(path, kEach, 100000)); });
  const test::CommandResult second = test::RunCommand(test::AppenderCommand(path, kEach, 200000));
  other.join();
  ASSERT_EQ(first.exit_code, 0) << first.output;
  ASSERT_EQ(second.exit_code, 0) << second.output;

  const std::vector<std::uint8_t> bytes = test::ReadAllBytes(path);
  ASSERT_EQ(bytes.size(), 1089u + 2u * kEach * 1324u + 1u);
  EXPECT_EQ(bytes.back(), 0x1A);
  EXPECT_EQ(CheckDbfFile(path), "");

  TZtDBF dbf;
  OpenExchangeFile(dbf, path);
  ASSERT_EQ(dbf.RecordCount(), 2 * kEach);
  std::map<int, int> next_of_writer = {{1, 100000}, {2, 200000}};
  for (int n = 1; n <= 2 * kEach; ++n) {
    dbf.Go(n);
    ASSERT_EQ(dbf.RecordBuffer()[0], ' ') << "record " << n;  // no end byte inside
    const int id = dbf.FieldByName("WBZDYXH").AsInteger();
    int& expected = next_of_writer[id / 100000];
    ASSERT_EQ(id, expected) << "record " << n;  // each writer's records in order, none lost
    ASSERT_EQ(dbf.FieldByName("ZJZH").AsString(), "A" + std::to_string(id));
    ++expected;
  }
  EXPECT_EQ(next_of_writer.size(), 2u);
  EXPECT_EQ(next_of_writer[1], 100000 + kEach);
  EXPECT_EQ(next_of_writer[2], 200000 + kEach);
}

}  // namespace
}  // namespace kestrel
