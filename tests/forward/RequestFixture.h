// The request side's test fixture: a task state with its log, connection
// object, monitor statistics and request file in a temporary directory;
// request messages built with the messaging stand-in; the request file's
// records and the log lines read back.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "forward/RequestWriter.h"
#include "forward/TaskState.h"
#include "monitor/MonitorStats.h"
#include "support/TempDir.h"

namespace kestrel::test {

// One request row: field name and value (GBK), in column order.
using RequestRow = std::vector<std::pair<std::string, std::string>>;

// The packed body of `rows` (every row with the first row's fields).
std::string PackBody(const std::vector<RequestRow>& rows);
// A whole request message as the AR server sends it.
std::string RequestMessage(std::int32_t func_no, std::int32_t branch_no, std::int32_t sender_id,
                           const std::vector<RequestRow>& rows);

// The column names of a finished or finishable packet, and its rows.
struct UnpackedTable {
  std::vector<std::string> columns;
  std::vector<std::vector<std::string>> rows;
};
UnpackedTable Unpack(const void* data, std::int32_t length);

// One request-file record: the deletion flag and each column's stored bytes.
struct RequestRecord {
  char deletion_flag = 0;
  std::map<std::string, std::string> columns;
};

// The layout's columns: name, type letter, length.
struct LayoutColumn {
  std::string name;
  char type;
  int length;
};
const std::vector<LayoutColumn>& RequestColumns();
// `value` as the file stores it in `column` (numbers right-aligned).
std::string Stored(const LayoutColumn& column, const std::string& value);

inline constexpr char kScrambleKey[] = "Kx7#pQ2";
inline constexpr char kFallbackKey[] = "fallbk";

class RequestFixture : public ::testing::Test {
 protected:
  RequestFixture();
  ~RequestFixture() override;

  // Every record of the request file, read from its bytes.
  std::vector<RequestRecord> Records() const;
  // The texts of the task-log lines of `category` written so far.
  std::vector<std::string> LogLines(const std::string& category);
  // The monitor's rows by branch, after folding what was reported.
  std::map<std::string, TReqStateData> MonitorRows();
  // Delivers a request message as the connection does.
  void Receive(std::int32_t func_no, std::int32_t branch_no, std::int32_t sender_id,
               const std::vector<RequestRow>& rows);
  // The record WaitingList holds under `sender_id`, or nullptr.
  TReqResp* Waiting(std::int32_t sender_id);
  // How many requests WaitingList holds.
  int WaitingCount();

  TempDir dir_;
  TMonitorStats monitor_;
  TTaskState task_;
  TRequestWriter writer_{task_};  // the writer's state for the passes the tests call
  std::vector<std::pair<int, std::string>> host_log_;
};

}  // namespace kestrel::test
