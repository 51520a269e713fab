// The two reader roles: the answer file and the target file, each polled by
// a TReplyReader until the task stops.
#include "forward/ReplyReaders.h"

#include "forward/ReadAnswerRecord.h"
#include "forward/ReadTargetRecord.h"
#include "forward/RolePause.h"
#include "platform/Clock.h"
#include "platform/Gbk.h"

namespace kestrel {
namespace {

void RunReplyReader(TTaskState& task, const TReplyReaderKind& kind, int thread_no) {
  TReplyReader reader(task, kind, thread_no);
  reader.Start();
  while (task.RolesGoOn()) {
    const std::uint32_t pause = reader.Pass();
    if (pause > 0) {
      reader.Pause(pause);
    } else {
      // As the other roles gather: the client's next records, and the
      // changes that the matcher's marks make meanwhile, come in one pass.
      platform::SleepMs(kGatherPauseMs);
    }
  }
  reader.End();
}

}  // namespace

TReplyFileAtStart ReplyFileAtStart(const std::string& path, TReplyFileGenerations& generations) {
  // A counter of its own: the writer's would hand this count on to the run's
  // first request.
  TExchangeFileCounter counter;
  counter.FollowGenerations(generations);
  try {
    const std::int32_t records = counter.Count(path);
    return TReplyFileAtStart{counter.Generation(), records};
  } catch (const std::exception&) {
    return TReplyFileAtStart{};  // read in order; the reader reports the file
  }
}

const TReplyReaderKind& AnswerFileReaderKind() {
  static const TReplyReaderKind kind = {
      .file_name = &TTaskState::AnswerFileName,
      .generations = &TTaskState::AnswerGenerations,
      .at_start = &TTaskState::AnswerAtStart,
      .read_record = &ReadAnswerRecord,
      .waits_for_answer_seen = false,
      .start_hint = GBK(",请检查维护的dbf路径，并确认Norv客户端已打开批量埋单功能！"),
      .handed_on_line = GBK("取到回报isendid=[%d]行号RecNum=[%d]"),
      .scan_exception_text = GBK("]回报数据读取异常:"),
      .pass_failure_text = GBK("取回报数据时出错："),
  };
  return kind;
}

const TReplyReaderKind& TargetFileReaderKind() {
  static const TReplyReaderKind kind = {
      .file_name = &TTaskState::TargetFileName,
      .generations = &TTaskState::TargetGenerations,
      .at_start = &TTaskState::TargetAtStart,
      .read_record = &ReadTargetRecord,
      .waits_for_answer_seen = true,
      .start_hint = GBK(",请检查维护的dbf路径，并确认Norv客户端已打开批量埋单功能!"),
      .handed_on_line = GBK("取到标的回报isendid=[%d]行号RecNum=[%d]"),
      .scan_exception_text = GBK("]标的回报数据读取异常:"),
      .pass_failure_text = GBK("取标的回报数据时出错："),
  };
  return kind;
}

void AnswerFileReader(TTaskState& task, int thread_no) {
  RunReplyReader(task, AnswerFileReaderKind(), thread_no);
}

void TargetFileReader(TTaskState& task, int thread_no) {
  RunReplyReader(task, TargetFileReaderKind(), thread_no);
}

}  // namespace kestrel
