#include "forward/RequestFixture.h"

#include <fstream>
#include <iterator>
#include <unordered_set>

#include "dbf/DataDefineUnit.h"
#include "forward/RequestIntake.h"
#include "messaging/Q7SDK.h"
#include "support/TaskLogLines.h"

namespace kestrel::test {
namespace {

// Gives an empty string if the file cannot be opened.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Empties the queue. The set keeps one entry for a pointer that it meets twice.
template <class T>
void TakeAll(TMyQueue<T>& queue, std::unordered_set<T*>& into) {
  while (T* item = queue.Pop()) into.insert(item);
}

}  // namespace

// Field names come from the first row only and the values of later rows go in by position, so
// every row needs the same fields in the same order. Without rows the packet has no fields. The
// bytes are copied out before the packer goes away.
std::string PackBody(const std::vector<RequestRow>& rows) {
  Q7Ptr<IR4Packer> packer = NewPacker(1);
  packer->StartPack();
  if (!rows.empty()) {
    for (const auto& [name, value] : rows.front()) packer->DeclareField(name.c_str(), 'S', 255, 4);
  }
  for (const RequestRow& row : rows) {
    for (const auto& [name, value] : row) packer->PutText(value.c_str());
  }
  packer->FinishPack();
  return std::string(static_cast<const char*>(packer->PackedData()),
                     static_cast<std::size_t>(packer->PackedLength()));
}

std::string RequestMessage(std::int32_t func_no, std::int32_t branch_no, std::int32_t sender_id,
                           const std::vector<RequestRow>& rows) {
  Q7Ptr<IESBMessage> message = NewESBMessage(0);
  TagOf(*message, 5)->SetInteger(func_no, 0);
  TagOf(*message, 6)->SetInteger(branch_no, 0);
  TagOf(*message, 12)->SetInteger(sender_id, 0);
  const std::string body = PackBody(rows);
  TagOf(*message, 8)->SetRawBytes(body.data(), static_cast<std::int32_t>(body.size()));
  std::int32_t length = 0;
  // The saved bytes are copied into the result while the message object still exists.
  const void* bytes = message->SaveBytes(&length);
  return std::string(static_cast<const char*>(bytes), static_cast<std::size_t>(length));
}

// Column names are collected first because each row is then read by name in that order. A packet
// without rows still yields its columns.
UnpackedTable Unpack(const void* data, std::int32_t length) {
  Q7Ptr<IR4UnPacker> unpacker = NewUnPacker(data, length);
  UnpackedTable table;
  for (std::int32_t i = 0; i < unpacker->ColumnCount(); ++i) {
    table.columns.emplace_back(unpacker->ColumnName(i));
  }
  for (; !unpacker->AtEnd(); unpacker->NextRow()) {
    auto& row = table.rows.emplace_back();
    for (const std::string& column : table.columns)
      row.emplace_back(unpacker->FieldText(column.c_str()));
  }
  return table;
}

const std::vector<LayoutColumn>& RequestColumns() {
  // Parsed once, on the first call. Items count from 1, so a line "X|N|9" becomes name X, type N,
  // length 9.
  static const std::vector<LayoutColumn> columns = [] {
    std::vector<LayoutColumn> out;
    for (const std::string& line : RequestFileLayout()) {
      out.push_back({GetDelimitedItem(line, '|', 1), GetDelimitedItem(line, '|', 2)[0],
                     std::stoi(GetDelimitedItem(line, '|', 3))});
    }
    return out;
  }();
  return columns;
}

// Cutting first keeps the pad length from wrapping below zero. With length 9, "8" becomes eight
// blanks and 8 in an N or F column, and 8 followed by eight blanks in the others.
std::string Stored(const LayoutColumn& column, const std::string& value) {
  const std::string cut = value.substr(0, static_cast<std::size_t>(column.length));
  const std::string pad(static_cast<std::size_t>(column.length) - cut.size(), ' ');
  return column.type == 'N' || column.type == 'F' ? pad + cut : cut + pad;
}

RequestFixture::RequestFixture() {
  task_.Log = std::make_unique<TZtWriteLog>("KESTREL", dir_.File("logs"), 100.0);
  task_.Comm = std::make_unique<TQ7Comm>(1, 15, false);
  // monitor_ is declared before task_ and so outlives it, which keeps this pointer valid.
  task_.Monitor = &monitor_;
  task_.Config.PasswordScrambleKey = kScrambleKey;
  task_.Config.PasswordFallbackKey = kFallbackKey;
  task_.Config.iNoReqWait = 0;
  task_.Config.iReqSendedWait = 0;
  task_.RequestFileName = dir_.File("RZRQ_CX20260105.dbf");
  task_.HostLogSink = [this](int level, const std::string& text) {
    host_log_.emplace_back(level, text);
  };
  EnsureRequestFile(task_.RequestFileName);
}

RequestFixture::~RequestFixture() {
  // A request may be both waiting and queued: release each once.
  std::unordered_set<TReqResp*> requests;
  // The pointers are collected before the nodes are dropped, and the records are deleted last,
  // when neither the list nor a queue refers to them.
  for (int i = 0; i < task_.WaitingList.Count(); ++i)
    requests.insert(task_.WaitingList.Items(i)->data);
  task_.WaitingList.ClearNodes();
  TakeAll(task_.RequestQueue, requests);
  TakeAll(task_.AnswerQueue, requests);
  for (TReqResp* request : requests) delete request;
}

// Reads the raw bytes instead of using the DBF class, so a mistake in that class cannot hide
// itself. The first record starts at byte 1089 and the second at 2413. A tail shorter than a
// record is ignored. Both lengths have to follow any change of the layout.
std::vector<RequestRecord> RequestFixture::Records() const {
  const std::string bytes = ReadFile(task_.RequestFileName);
  constexpr std::size_t kHeaderLength = 1089;
  constexpr std::size_t kRecordLength = 1324;
  std::vector<RequestRecord> records;
  for (std::size_t at = kHeaderLength; at + kRecordLength <= bytes.size(); at += kRecordLength) {
    RequestRecord& record = records.emplace_back();
    record.deletion_flag = bytes[at];
    // The deletion flag takes one byte, and the columns follow without gaps in layout order.
    std::size_t offset = at + 1;
    for (const LayoutColumn& column : RequestColumns()) {
      record.columns[column.name] = bytes.substr(offset, static_cast<std::size_t>(column.length));
      offset += static_cast<std::size_t>(column.length);
    }
  }
  return records;
}

std::vector<std::string> RequestFixture::LogLines(const std::string& category) {
  // A timeout marks the test as failed but does not stop it, so the lines found so far are still
  // returned.
  EXPECT_TRUE(task_.Log->WaitUntilWritten(5000));
  return TaskLogLines(task_.Log->LogDir, category);
}

std::map<std::string, TReqStateData> RequestFixture::MonitorRows() {
  // Reported events have to be folded in before the grid is read, otherwise the rows lag behind.
  monitor_.ProcessStatEvents([] {});
  std::map<std::string, TReqStateData> rows;
  monitor_.RefreshGrid([&](int, TReqStateData& row) { rows[row.branch] = row; });
  return rows;
}

// The same three numbers go into the message and into the call, so the two agree.
void RequestFixture::Receive(std::int32_t func_no, std::int32_t branch_no, std::int32_t sender_id,
                             const std::vector<RequestRow>& rows) {
  const std::string message = RequestMessage(func_no, branch_no, sender_id, rows);
  OnQueryReceive(task_, func_no, branch_no, sender_id, message.data(),
                 static_cast<std::int32_t>(message.size()));
}

TReqResp* RequestFixture::Waiting(std::int32_t sender_id) {
  TSortedListLock lock(task_.WaitingList);
  TWaitingList::Node* node = nullptr;
  return task_.WaitingList.Find(node, sender_id) ? node->data : nullptr;
}

int RequestFixture::WaitingCount() {
  TSortedListLock lock(task_.WaitingList);
  return task_.WaitingList.Count();
}

}  // namespace kestrel::test
