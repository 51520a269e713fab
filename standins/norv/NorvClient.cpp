#include "norv/NorvClient.h"

#include <algorithm>
#include <iostream>

#include "common/Trim.h"
#include "dbf/DataDefineUnit.h"
#include "dbf/DbfFormat.h"
#include "dbf/RecordSkip.h"
#include "norv/ReplyLayouts.h"
#include "norv/RequestRecord.h"
#include "platform/File.h"
#include "platform/FileSystem.h"
#include "platform/Gbk.h"

namespace kestrel::norv {
namespace {

// Length of a value list's first part, which goes into TSBS; what is left goes into TSBS2.
constexpr std::size_t kValueColumnWidth = 254;
// Request records executed as one batch: few enough that the lock of a reply
// file is held only briefly, since the task spins while it waits for it.
constexpr std::size_t kMaxBatch = 32;

// {"a", "b"} becomes "a|b"; an empty list gives an empty text.
std::string JoinValues(const std::vector<std::string>& values) {
  std::string text;
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i > 0) text += '|';
    text += values[i];
  }
  return text;
}

void OpenShared(TZtDBF& dbf, const std::string& path, std::uint32_t lock_timeout) {
  dbf.SetLockTimeout(lock_timeout);
  OpenExchangeFile(dbf, path);
}

}  // namespace

TNorvClient::TNorvClient(TNorvSettings settings, Pause pause)
    : settings_(std::move(settings)), pause_(std::move(pause)) {
  // The order matters: the files must exist before they are opened, and each writer takes its file
  // name from the opened table.
  EnsureReplyFile(settings_.AnswerFile, AnswerFileLayout());
  EnsureReplyFile(settings_.TargetFile, TargetFileLayout());
  OpenShared(answer_, settings_.AnswerFile, settings_.LockTimeoutMs);
  OpenShared(target_, settings_.TargetFile, settings_.LockTimeoutMs);
  answer_writer_ = std::make_unique<TBatchWriter>(answer_, settings_.LockTimeoutMs);
  target_writer_ = std::make_unique<TBatchWriter>(target_, settings_.LockTimeoutMs);
}

// A missing file is no error: it returns false and the next poll looks again. Once open, the file
// is kept.
bool TNorvClient::OpenRequestFile() {
  if (request_.Active()) return true;
  if (!platform::FileExists(settings_.RequestFile)) return false;
  OpenShared(request_, settings_.RequestFile, settings_.LockTimeoutMs);
  request_writer_ = std::make_unique<TBatchWriter>(request_, settings_.LockTimeoutMs);
  return true;
}

int TNorvClient::Poll() {
  if (!OpenRequestFile()) return 0;
  const std::int64_t before = stats_.Executed;
  if (!batch_.Records.empty()) FinishBatch();
  request_.Refresh();
  if (next_ == 1) SkipExecutedRecords();
  while (next_ <= request_.RecordCount()) {
    while (next_ <= request_.RecordCount() && batch_.Records.size() < kMaxBatch) {
      request_.Go(next_);
      ++next_;
      ReadNextRecord();
    }
    if (!batch_.Records.empty()) FinishBatch();
  }
  return static_cast<int>(stats_.Executed - before);
}

std::int64_t TNorvClient::Unexecuted() {
  if (!OpenRequestFile()) return 0;
  request_.Refresh();
  if (next_ == 1) SkipExecutedRecords();
  return std::max<std::int64_t>(0, static_cast<std::int64_t>(request_.RecordCount()) - next_ + 1);
}

// A client started late in the day finds the records it has not executed at
// the end of the file (it executes them in order), read back from the end
// in large reads, instead of reading millions of executed ones first.
void TNorvClient::SkipExecutedRecords() {
  const TField* executed = nullptr;
  try {
    executed = &request_.FieldByName(kExecutedColumn);
  } catch (const DbfError&) {
    return;  // each record is reported as it is read
  }
  const std::size_t at = executed->Displacement();
  const auto width = static_cast<std::size_t>(executed->Length());
  next_ = FirstOfUnfinishedTail(request_, [&](const char* record) {
    return !TrimView(StoredFieldText(record + at, width)).empty();
  });
}

void TNorvClient::ReadNextRecord() {
  TRequestRecord request;
  try {
    request = ReadRequestRecord(request_);
  } catch (const std::exception& e) {
    ++stats_.UnreadableRecords;
    // The message is taken as GBK and converted to UTF-8 for the console.
    std::cerr << "norv: request record " << request_.RecNo()
              << " cannot be read: " << platform::GbkToUtf8(e.what()) << "\n";
    return;
  }
  // After a restart next_ is 1 again and the whole file is walked; this mark keeps old requests
  // from being answered a second time.
  if (request.Executed) return;
  TExecution execution = Execute(request, settings_.Context);
  batch_.Records.push_back(TPending{std::move(request), std::move(execution)});
}

void TNorvClient::FinishBatch() {
  // Each flag is set only after its append has returned. If the answer append then times out, the
  // retry skips the target file and goes straight to the answers.
  if (!batch_.TargetWritten) {
    AppendReplies(target_, *target_writer_, false);
    batch_.TargetWritten = true;
  }
  if (!batch_.AnswerWritten) {
    AppendReplies(answer_, *answer_writer_, true);
    batch_.AnswerWritten = true;
  }
  // Marked only once both files hold the replies, since a marked request is skipped after a
  // restart. If this write fails, the retry just puts the same mark in again.
  std::vector<std::int32_t> executed;
  executed.reserve(batch_.Records.size());
  for (const TPending& p : batch_.Records) executed.push_back(p.Request.RecNo);
  request_writer_->WriteField(executed, kExecutedColumn, kExecutedMark);
  // batch_ is emptied before reporting, so an exception from Report cannot make the next poll
  // write these replies again.
  const TBatch done = std::move(batch_);
  batch_ = TBatch{};
  for (const TPending& p : done.Records) Report(p);
}

void TNorvClient::AppendReplies(TZtDBF& file, TBatchWriter& writer, bool answer_file) {
  std::vector<std::string> images;
  // All images are built before anything is written, so a reply that does not fit leaves the file
  // unchanged.
  for (const TPending& p : batch_.Records) {
    const auto& replies = answer_file ? p.Execution.Answer : p.Execution.Target;
    for (const TReplyRecord& record : replies)
      images.push_back(ReplyImage(file, record, answer_file));
  }
  // Without images this returns 0 and takes no lock.
  std::int32_t rec_no = writer.Append(images);
  // Walks the requests in the same order as above to hand out record numbers. If Append returned
  // 41 and three requests have 3, 0 and 2 replies, their first numbers are 41, 0 and 44.
  for (TPending& p : batch_.Records) {
    const auto& replies = answer_file ? p.Execution.Answer : p.Execution.Target;
    if (replies.empty()) continue;
    (answer_file ? p.FirstAnswer : p.FirstTarget) = rec_no;
    rec_no += static_cast<std::int32_t>(replies.size());
  }
  if (answer_file) {
    stats_.AnswerRecords += static_cast<std::int64_t>(images.size());
  } else {
    stats_.TargetRecords += static_cast<std::int64_t>(images.size());
  }
}

// The record as the engine would append it, built in the file object's buffer.
std::string TNorvClient::ReplyImage(TZtDBF& file, const TReplyRecord& record, bool answer_file) {
  const std::string values = JoinValues(record.Values);
  // The two columns together take 508 bytes; a longer list is refused rather than cut.
  if (values.size() > 2 * kValueColumnWidth) {
    throw std::runtime_error("norv: a value list of " + std::to_string(values.size()) +
                             " characters does not fit TSBS and TSBS2");
  }
  file.Append();
  // Only answer records carry SBDM and SBYY.
  if (answer_file) {
    file.FieldByName("SBDM").SetAsInteger(record.SBDM);
    file.FieldByName("SBYY").SetAsString(record.SBYY);
  }
  file.FieldByName("CXLX").SetAsString(record.CXLX);
  file.FieldByName("WBZDYXH").SetAsInteger(record.WBZDYXH);
  file.FieldByName("YDZS").SetAsInteger(record.YDZS);
  // The cut goes by length, not by '|': 300 bytes become 254 and 46, and a value may straddle the
  // two columns, so a reader has to join them before splitting.
  file.FieldByName("TSBS").SetAsString(values.substr(0, kValueColumnWidth));
  file.FieldByName("TSBS2").SetAsString(
      values.size() > kValueColumnWidth ? values.substr(kValueColumnWidth) : std::string());
  // Set last, so an entry naming one of the columns above overrides the value put there.
  for (const auto& [column, text] : record.Texts) file.FieldByName(column).SetAsString(text);
  for (const auto& [column, value] : record.Integers) file.FieldByName(column).SetAsInteger(value);
  // Written by the batch writer, not posted through the object.
  return std::string(file.RecordBuffer(), file.RecordLength());
}

void TNorvClient::Report(const TPending& done) {
  ++stats_.Executed;
  ++stats_.ExecutedByQueryType[platform::GbkToUtf8(done.Request.CXLX)];
  if (done.Execution.Outcome != TOutcome::kAnswered) ++stats_.ErrorReplies;
  if (settings_.Verbose) {
    // An outcome other than kAnswered must come with at least one answer record, because the error
    // code shown is read from the first one.
    std::cout << "norv: record " << done.Request.RecNo << " WBZDYXH " << done.Request.WBZDYXH
              << " CXLX " << platform::GbkToUtf8(done.Request.CXLX) << ": "
              << done.Execution.Answer.size() << " answer and " << done.Execution.Target.size()
              << " target records"
              << (done.Execution.Outcome == TOutcome::kAnswered
                      ? ""
                      : ", error " + std::to_string(done.Execution.Answer.front().SBDM))
              << std::endl;
  }
  // Target replies are written first, so the first target record is preferred; the answer file is
  // used when there is none.
  if (done.Execution.HoldLockMs > 0) {
    if (done.FirstTarget != 0) {
      HoldRecordLock(target_, done.FirstTarget, done.Execution.HoldLockMs);
    } else {
      HoldRecordLock(answer_, done.FirstAnswer, done.Execution.HoldLockMs);
    }
  }
}

// The record's region in the lock area, as the engine locks it for a rewrite,
// taken through a handle of its own.
void TNorvClient::HoldRecordLock(TZtDBF& file, std::int32_t rec_no, std::uint32_t ms) {
  platform::File handle = platform::File::Open(file.FileName(), platform::FileMode::kOpenExisting);
  // The region mirrors the record's place in the file: with a header of 300 and records of 100,
  // record 3 is locked at the area's start plus 500.
  const std::uint64_t offset = dbf_format::kLockAreaOffset + file.HeaderLength() +
                               static_cast<std::uint64_t>(rec_no - 1) * file.RecordLength();
  // Tried once, without waiting; if someone else has the region, the hold is skipped and the run
  // goes on.
  if (!handle.TryLock(offset, file.RecordLength())) {
    std::cerr << "norv: the lock of record " << rec_no << " of " << file.FileName()
              << " is taken; not held\n";
    return;
  }
  std::cout << "norv: holding the lock of record " << rec_no << " of " << file.FileName() << " for "
            << ms << " ms" << std::endl;
  // This blocks the polling thread, so no further request is executed meanwhile. The result is not
  // needed: the lock is released whether the wait ran out or was cut short.
  pause_(ms);
  handle.Unlock(offset, file.RecordLength());
  std::cout << "norv: released the lock of record " << rec_no << std::endl;
}

std::string TNorvClient::Summary() const {
  std::string text = "executed " + std::to_string(stats_.Executed) + " request records (";
  bool first = true;
  // The map orders its keys as text, so type "10" is listed before "2".
  for (const auto& [query_type, count] : stats_.ExecutedByQueryType) {
    text += (first ? "" : ", ") + query_type + ": " + std::to_string(count);
    first = false;
  }
  text += "), " + std::to_string(stats_.ErrorReplies) + " answered with an error; wrote " +
          std::to_string(stats_.AnswerRecords) + " answer and " +
          std::to_string(stats_.TargetRecords) + " target records";
  if (stats_.UnreadableRecords > 0) {
    text += "; " + std::to_string(stats_.UnreadableRecords) + " unreadable request records";
  }
  return text;
}

}  // namespace kestrel::norv
