#include "forward/ReplyTestSupport.h"

#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "common/Trim.h"
#include "dbf/DataDefineUnit.h"
#include "forward/AnswerTables.h"
#include "messaging/U_Q7Communication.h"

namespace kestrel::test {
namespace {

// Each entry has the form name|type|length, so a text column TSBS becomes "TSBS|C|254". The
// integer test comes first, so an integer column gets N and 9 whatever its name.
std::vector<std::string> LayoutOf(const std::vector<TReplyColumn>& columns) {
  std::vector<std::string> layout;
  for (const TReplyColumn& column : columns) {
    const std::string name = column.name;
    if (column.read == TReplyColumnRead::kInteger) {
      layout.push_back(name + "|N|9");
    } else if (name == kMarkColumn) {
      layout.push_back(name + "|C|2");
    } else if (name == "TSBS" || name == "TSBS2" || name == "DWC") {
      layout.push_back(name + "|C|254");
    } else {
      layout.push_back(name + "|C|64");
    }
  }
  return layout;
}

void Create(const std::string& path, const std::vector<TReplyColumn>& columns) {
  if (!CreateDBFFile(path, LayoutOf(columns))) throw std::runtime_error("cannot create " + path);
}

}  // namespace

void CreateAnswerFile(const std::string& path) { Create(path, AnswerFileColumns()); }
void CreateTargetFile(const std::string& path) { Create(path, TargetFileColumns()); }

// The record goes to the end of the file, so the record count after Post is its number: 1 for the
// first reply in a new file. Columns missing from the map are not set here.
std::int32_t AppendReply(const std::string& path, const TColumnValues& values) {
  TZtDBF dbf;
  OpenExchangeFile(dbf, path);
  dbf.Append();
  for (const auto& [column, value] : values) dbf.FieldByName(column).SetAsString(value);
  dbf.Post();
  return dbf.RecordCount();
}

// Record numbers start at 1, as AppendReply returns them. Opening the file afresh shows what was
// stored, not what another object still buffers.
std::string MarkOf(const std::string& path, std::int32_t rec_no) {
  TZtDBF dbf;
  OpenExchangeFile(dbf, path);
  dbf.Go(rec_no);
  return Trim(dbf.FieldByName(kMarkColumn).AsString());
}

ReplyTask::ReplyTask() {
  task_.Log = std::make_unique<TZtWriteLog>("reply", log_dir_.path(), 10);
  task_.AnswerFileName = dir_.File("RZRQ_YD20261222.dbf");
  task_.TargetFileName = dir_.File("RZRQ_BD20261222.dbf");
  // The sink captures this, so the fixture has to stay at one address while the task can log; the
  // mutex member already rules out copying and moving.
  task_.HostLogSink = [this](int level, const std::string& text) {
    std::lock_guard<std::mutex> lock(mutex_);
    host_lines_.push_back({level, text});
  };
}

// The order matters. Answered requests are taken first and die with the returned vector, and their
// slots in waiting_ become null, so none is deleted twice. The list then drops its nodes while
// waiting_ still owns the remaining records.
ReplyTask::~ReplyTask() {
  TakeAnswers();
  task_.ReplyQueue.Clear();
  task_.WaitingList.ClearNodes();  // the records are waiting_'s
}

std::vector<HostLine> ReplyTask::HostLines() {
  std::lock_guard<std::mutex> lock(mutex_);
  return host_lines_;
}

// The search runs on the copy that HostLines returns, so the mutex is not held meanwhile.
std::vector<HostLine> ReplyTask::HostLinesWith(const std::string& part) {
  std::vector<HostLine> found;
  for (const HostLine& line : HostLines()) {
    if (line.text.find(part) != std::string::npos) found.push_back(line);
  }
  return found;
}

std::vector<std::string> ReplyTask::LogLinesWith(const std::string& part) {
  // Without this wait, lines still on their way to the disk would be missed.
  if (!task_.Log->WaitUntilWritten(5000)) throw std::runtime_error("log not written");
  std::vector<std::string> lines;
  // Lines keep their order within a log file, but the order in which the directory yields its
  // files is unspecified.
  for (const auto& entry : std::filesystem::directory_iterator(log_dir_.path())) {
    std::ifstream in(entry.path(), std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
      if (line.find(part) != std::string::npos) lines.push_back(line);
    }
  }
  return lines;
}

TReqResp& ReplyTask::AddWaitingRequest(std::int32_t func_no, std::int32_t sender_id,
                                       const std::string& query_type_705) {
  auto request = std::make_unique<TReqResp>();
  request->FuncNo = func_no;
  request->SenderId = sender_id;
  request->BranchNo = 8;
  request->AnswerRecordsBefore = 0;  // written before any reply
  request->TargetRecordsBefore = 0;
  request->Answer = {true, true, DeclaredAnswerColumns(func_no, query_type_705)};
  TReqResp& added = *request;
  task_.WaitingList.Lock();
  const bool ok = task_.WaitingList.Add(request.get(), sender_id);
  task_.WaitingList.Unlock();
  if (!ok) throw std::runtime_error("sender id waits already");
  waiting_.push_back(std::move(request));
  return added;
}

// Pops until the queue gives null. A request found in waiting_ is released there before the result
// takes it over, which leaves a null slot that matches no later request.
std::vector<std::unique_ptr<TReqResp>> ReplyTask::TakeAnswers() {
  std::vector<std::unique_ptr<TReqResp>> answers;
  while (TReqResp* request = task_.AnswerQueue.Pop()) {
    for (auto& owned : waiting_) {
      if (owned.get() == request) owned.release();
    }
    answers.emplace_back(request);
  }
  return answers;
}

q7sdk::Packet AnswerPacket(const TReqResp& request) {
  return q7sdk::DecodePacket(std::string_view(
      reinterpret_cast<const char*>(request.AnswerData.data()), request.AnswerData.size()));
}

// An unknown column throws with its name. A row out of range throws from at(), and so does a
// negative one, because it turns into a huge unsigned index.
std::string Cell(const q7sdk::Packet& packet, int row, const std::string& name) {
  const int column = packet.ColumnIndex(name);
  if (column < 0) throw std::runtime_error("no column " + name);
  return packet.rows.at(static_cast<std::size_t>(row)).at(static_cast<std::size_t>(column));
}

double CellFloat(const q7sdk::Packet& packet, int row, const std::string& name) {
  const std::optional<double> value = q7sdk::ParseFloat(Cell(packet, row, name));
  // This tests whether a number was parsed, so a cell holding 0 is accepted.
  if (!value) throw std::runtime_error("column " + name + " holds no number");
  return *value;
}

}  // namespace kestrel::test
