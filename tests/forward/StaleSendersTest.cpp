// What a restart learns from the request file, and when a sender id that
// waits for an earlier run's reply is free again.
#include "forward/StaleSenders.h"

#include <gtest/gtest.h>

#include "dbf/DataDefineUnit.h"
#include "support/TempDir.h"

namespace kestrel {
namespace {

// Request records with the client's CLBZ note ("1": executed) or none.
void WriteRequestFile(const std::string& path,
                      const std::vector<std::pair<std::string, bool>>& records) {
  EnsureRequestFile(path);
  TZtDBF dbf;
  OpenExchangeFile(dbf, path);
  dbf.BeginAppendBatch();
  for (const auto& [sender_id, executed] : records) {
    dbf.Append();
    dbf.FieldByName("WBZDYXH").SetAsString(sender_id);
    dbf.FieldByName("CLBZ").SetAsString(executed ? "1" : "");
    dbf.Post();
  }
  dbf.EndAppendBatch();
}

TResponseData Reply(std::int32_t sender_id, std::int32_t rec_num, std::int32_t rows,
                    std::int32_t error = 0, bool target = false) {
  TResponseData reply;
  reply.SendId = sender_id;
  reply.RecNum = rec_num;
  reply.AnswerCount = rows;
  reply.ErrorCode = error;
  reply.FromTargetFile = target;
  return reply;
}

TEST(StaleSenders, TheRecordsTheClientHasNotExecutedWaitForTheirReplies) {
  test::TempDir dir;
  const std::string path = dir.File("RZRQ_CX20261222.dbf");
  EXPECT_EQ(TStaleSenders::Learn(path).Count(), 0u) << "no request file yet";
  // An executed stretch longer than one read ends the look back: record 3
  // (not executed, far back) is not the client's to execute any more.
  std::vector<std::pair<std::string, bool>> records = {{"1", true}, {"2", true}, {"3", false}};
  for (int i = 0; i < 9000; ++i) records.push_back({std::to_string(100 + i), true});
  records.insert(records.end(),
                 {{"7", false}, {"8", true}, {"9", false}, {"9", false}, {"", false}});
  WriteRequestFile(path, records);

  TStaleSenders stale = TStaleSenders::Learn(path);
  EXPECT_EQ(stale.RecordsLearned(), 3);
  EXPECT_EQ(stale.Count(), 2u);
  EXPECT_TRUE(stale.Holds(7));
  EXPECT_TRUE(stale.Holds(9));
  for (const std::int32_t free : {1, 3, 8, 100, 0}) EXPECT_FALSE(stale.Holds(free)) << free;

  // 7: a two-row reply, the second row first (a reader hands the records
  // that start-up found on after the newer ones) and twice.
  EXPECT_FALSE(stale.CountReply(Reply(7, 11, 2)));
  EXPECT_FALSE(stale.CountReply(Reply(7, 11, 2)));
  EXPECT_TRUE(stale.Holds(7));
  EXPECT_TRUE(stale.CountReply(Reply(7, 10, 2)));
  EXPECT_FALSE(stale.Holds(7));
  // 9: two records, one refused with an error, one answered in the target file.
  EXPECT_FALSE(stale.CountReply(Reply(9, 12, 0, 1001)));
  EXPECT_TRUE(stale.Holds(9));
  EXPECT_TRUE(stale.CountReply(Reply(9, 3, 1, 0, true)));
  EXPECT_EQ(stale.Count(), 0u);
  EXPECT_FALSE(stale.CountReply(Reply(9, 13, 1))) << "counts nothing once free";
}

}  // namespace
}  // namespace kestrel
