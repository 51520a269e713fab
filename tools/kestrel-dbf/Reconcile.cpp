/*
 * Joins the day's request rows, reply rows and, when there is one, the log into a report of counts
 * and grouped lines. The two row lists are first sorted in place and merged into one facts entry
 * per sender id. The log's requests are then judged against those entries; requests the log does
 * not name, or all of them when there is no log, are settled from the files alone. The entries
 * hold index ranges into the sorted replies and are themselves searched by sender id, so neither
 * may be reordered after the merge.
 */
#include "Reconcile.h"

#include <algorithm>
#include <tuple>

#include "platform/Gbk.h"

namespace kestrel::tools {
namespace {

struct TGroupText {
  const char* key;
  const char* heading;
  bool open;
};

// Indexed by the numeric value of TGroup, so the rows must stand in the order of its enumerators.
// `open` decides whether a line of the group is added to the summary's counts of trouble.
constexpr TGroupText kGroups[kGroupCount] = {
    {"executed-no-answer",
     "executed by the client, its reply marked F or never read (the AR side may lack the outcome)",
     true},
    {"not-executed", "written to the request file, not executed by the client", true},
    {"not-written", "received, never written to the request file", true},
    {"not-sent", "answer built, never sent to the AR side", true},
    {"answered-twice", "answered more than once (must be none)", true},
    {"refused", "refused or answered with an error by the task (answered, not open)", false},
    {"unknown-reply", "replies matching no request of the day", false},
};

const char* FileName(TReplyFile file) {
  return file == TReplyFile::kAnswer ? "answer file" : "target file";
}

// What the files say of one sender id; its replies are those of
// [ReplyBegin, ReplyEnd) in the sorted replies.
struct TSenderFacts {
  std::int32_t SenderId = 0;
  std::int32_t Rows = 0;
  std::int32_t ExecutedRows = 0;
  std::int32_t FirstRecNo = 0;
  // Stays 0 for a sender id without request rows, even if its replies are marked X.
  std::int32_t Handled = 0;  // replies marked X
  std::size_t ReplyBegin = 0;
  std::size_t ReplyEnd = 0;

  std::size_t Replies() const { return ReplyEnd - ReplyBegin; }
  // The test for more than 0 keeps a request without any reply from passing as handled by 0 == 0.
  bool AllRepliesHandled() const {
    return Handled > 0 && static_cast<std::size_t>(Handled) == Replies();
  }
  // One row left unexecuted makes the whole request not executed.
  bool Executed() const { return Rows > 0 && ExecutedRows == Rows; }
};

std::string ReplyPlace(const TReplyRow& reply) {
  return std::string(FileName(reply.File)) + " record " + std::to_string(reply.RecNo);
}

std::string MarkText(char mark) { return mark == ' ' ? "not read" : std::string("marked ") + mark; }

// Names at most three replies not marked X and counts the rest. With one reply marked X and four
// marked F, it lists three of the F ones, then adds "and 1 more" and "(1 marked X)".
std::string RepliesDetail(const TSenderFacts& facts, const std::vector<TReplyRow>& replies) {
  if (facts.Replies() == 0) return "no reply";
  std::string text;
  std::size_t listed = 0;
  const std::size_t not_handled = facts.Replies() - static_cast<std::size_t>(facts.Handled);
  for (std::size_t i = facts.ReplyBegin; i < facts.ReplyEnd && listed < 3; ++i) {
    if (replies[i].Mark == 'X') continue;
    if (listed++ > 0) text += ", ";
    text += ReplyPlace(replies[i]) + " " + MarkText(replies[i].Mark);
  }
  if (not_handled > listed) text += " and " + std::to_string(not_handled - listed) + " more";
  if (facts.Handled > 0) text += " (" + std::to_string(facts.Handled) + " marked X)";
  return text;
}

// Whether an answer-file reply of the sender id marked X carries the code:
// the error answer was the client's error reply.
bool HandledReplyHasCode(const TSenderFacts& facts, const std::vector<TReplyRow>& replies,
                         std::int32_t code) {
  for (std::size_t i = facts.ReplyBegin; i < facts.ReplyEnd; ++i) {
    const TReplyRow& r = replies[i];
    if (r.Mark == 'X' && r.File == TReplyFile::kAnswer && r.ErrorCode == code) return true;
  }
  return false;
}

// Serves one Run: the report is moved out at its end, and the day's request and reply lists stay
// sorted.
class TJoin {
 public:
  explicit TJoin(TDayInputs& day) : day_(day) {}

  TReconcileReport Run() {
    Gather();
    if (day_.HaveLog) {
      FromLog();
    } else {
      // Entries with replies but no request row are skipped here, as Gather has already listed
      // those replies as unknown.
      for (const TSenderFacts& facts : senders_) {
        if (facts.Rows > 0) Settle(facts, nullptr);
      }
    }
    for (const TSenderFacts& facts : senders_) {
      if (facts.Rows > 0) {
        // Counts sender ids, not rows: a request of three rows adds one to Written.
        ++report_.Summary.Written;
        if (facts.Executed()) ++report_.Summary.Executed;
      }
    }
    // Lines without a sender id sort as -1. The sort is stable, so several lines of one group and
    // sender id keep the order in which they were found.
    std::stable_sort(report_.Lines.begin(), report_.Lines.end(),
                     [](const TReconcileLine& a, const TReconcileLine& b) {
                       return std::make_tuple(a.Group, a.SenderId.value_or(-1)) <
                              std::make_tuple(b.Group, b.SenderId.value_or(-1));
                     });
    return std::move(report_);
  }

 private:
  // One TSenderFacts per sender id of a request record or a reply, by
  // sender id; the replies that name no sender id are listed at once.
  void Gather() {
    std::sort(day_.Requests.begin(), day_.Requests.end(), [](const auto& a, const auto& b) {
      return std::tie(a.SenderId, a.RecNo) < std::tie(b.SenderId, b.RecNo);
    });
    // False sorts before true, which puts the replies without a valid sender id at the front,
    // where the first loop below takes them off. The merge can then compare SenderId alone.
    std::sort(day_.Replies.begin(), day_.Replies.end(), [](const auto& a, const auto& b) {
      return std::tie(a.SenderIdValid, a.SenderId, a.File, a.RecNo) <
             std::tie(b.SenderIdValid, b.SenderId, b.File, b.RecNo);
    });
    auto request = day_.Requests.begin();
    auto reply = day_.Replies.begin();
    for (; reply != day_.Replies.end() && !reply->SenderIdValid; ++reply) {
      const std::string& text = day_.Texts[static_cast<std::size_t>(reply->TextIndex)];
      Unknown(*reply, "WBZDYXH \"" + platform::GbkToUtf8(text) + "\", no sender id");
    }
    // Each round takes the lowest sender id left in either list and uses up all its rows, a
    // finished list standing in as INT32_MAX. Requests 5, 5, 9 and replies 5, 7 give three
    // entries: 5 with two rows and one reply, 7 with a reply only, 9 with one row.
    while (request != day_.Requests.end() || reply != day_.Replies.end()) {
      TSenderFacts facts;
      facts.SenderId = std::min(request != day_.Requests.end() ? request->SenderId : INT32_MAX,
                                reply != day_.Replies.end() ? reply->SenderId : INT32_MAX);
      for (; request != day_.Requests.end() && request->SenderId == facts.SenderId; ++request) {
        // The rows come by rising RecNo, so the first one seen has the lowest number.
        if (facts.Rows++ == 0) facts.FirstRecNo = request->RecNo;
        facts.ExecutedRows += request->Executed ? 1 : 0;
      }
      facts.ReplyBegin = static_cast<std::size_t>(reply - day_.Replies.begin());
      for (; reply != day_.Replies.end() && reply->SenderId == facts.SenderId; ++reply) {
        // Rows is final by now because the request loop ran first; 0 means that no request row has
        // this sender id.
        if (facts.Rows == 0) {
          Unknown(*reply, "WBZDYXH " + std::to_string(reply->SenderId) + ", no such request");
        } else if (reply->Mark == 'X') {
          ++facts.Handled;
        }
      }
      facts.ReplyEnd = static_cast<std::size_t>(reply - day_.Replies.begin());
      senders_.push_back(std::move(facts));
    }
  }

  // Adds its line directly rather than through Line, since its count is UnknownReplies and not one
  // of the open ones.
  void Unknown(const TReplyRow& reply, std::string detail) {
    ++report_.Summary.UnknownReplies;
    detail += ", " + MarkText(reply.Mark);
    report_.Lines.push_back({TGroup::kUnknownReply,
                             reply.SenderIdValid ? std::optional(reply.SenderId) : std::nullopt,
                             std::nullopt, ReplyPlace(reply), std::move(detail)});
  }

  // Null also for a sender id known only from replies, so the caller sees it as never written. The
  // pointer stays good because senders_ no longer grows after Gather.
  const TSenderFacts* FactsOf(std::int32_t sender_id) const {
    const auto it = std::lower_bound(
        senders_.begin(), senders_.end(), sender_id,
        [](const TSenderFacts& facts, std::int32_t id) { return facts.SenderId < id; });
    return it != senders_.end() && it->SenderId == sender_id && it->Rows > 0 ? &*it : nullptr;
  }

  void Line(TGroup group, std::int32_t sender_id, std::optional<std::int32_t> func_no,
            std::string where, std::string detail) {
    // Requests answered twice have their own count and are left out of Open; a group that is not
    // open only gets its line.
    if (GroupIsOpen(group)) {
      if (group == TGroup::kAnsweredTwice) {
        ++report_.Summary.AnsweredTwice;
      } else {
        ++report_.Summary.Open;
      }
    }
    report_.Lines.push_back({group, sender_id, func_no, std::move(where), std::move(detail)});
  }

  // A request without an answer, or (no log) one whose outcome the files
  // alone tell: answered when every reply of it is marked X.
  void Settle(const TSenderFacts& facts, const TLoggedRequest* logged) {
    const std::optional<std::int32_t> func =
        logged != nullptr ? std::optional(logged->FuncNo) : std::nullopt;
    const std::string where = "request file record " + std::to_string(facts.FirstRecNo);
    // Tested before execution: replies all marked X settle the matter even when some rows are not
    // flagged as executed. With a log, the missing answer makes that a finding; without one, it is
    // only counted as answered.
    if (facts.AllRepliesHandled()) {
      if (day_.HaveLog) {
        Line(TGroup::kNotSent, facts.SenderId, func, where,
             "its replies are marked X, the log has no answer for it");
      } else {
        ++report_.Summary.AnsweredByReply;
      }
    } else if (facts.Executed()) {
      Line(TGroup::kExecutedNoAnswer, facts.SenderId, func, where,
           RepliesDetail(facts, day_.Replies));
    } else {
      // For three rows with one executed, the detail reads "2 of 3 records not executed".
      const std::int32_t left = facts.Rows - facts.ExecutedRows;
      Line(TGroup::kNotExecuted, facts.SenderId, func, where,
           std::to_string(left) + " of " + std::to_string(facts.Rows) +
               (facts.Rows == 1 ? " record" : " records") + " not executed");
    }
  }

  void FromLog() {
    report_.Summary.Received = static_cast<std::int64_t>(day_.Logged.size());
    // Both counts get a value only when there is a log, and the later increments through `*` rely
    // on that.
    report_.Summary.AnsweredWithError = 0;
    std::vector<bool> logged_sender;  // by index in senders_
    logged_sender.resize(senders_.size(), false);
    for (const TLoggedRequest& r : day_.Logged) {
      const TSenderFacts* facts = FactsOf(r.SenderId);
      // The distance from the start of senders_ is the entry's index, which marks it as covered
      // for the second loop.
      if (facts != nullptr) logged_sender[static_cast<std::size_t>(facts - senders_.data())] = true;
      Judge(r, facts);
    }
    // A request in the file that the log does not name (the log of another
    // date, or lost): the files alone tell.
    for (std::size_t i = 0; i < senders_.size(); ++i) {
      if (senders_[i].Rows == 0 || logged_sender[i]) continue;
      // The file proves that the request was taken in, so it is added to the received count
      // although the log lacks it.
      ++*report_.Summary.Received;
      Settle(senders_[i], nullptr);
    }
  }

  // The order of the tests matters: answers come before failed sends, because the log reader takes
  // an answer back when its send fails. One answer that failed leaves Answers 0 and FailedSends 1,
  // while a later one that got out makes Answers 1 and counts as answered.
  void Judge(const TLoggedRequest& r, const TSenderFacts* facts) {
    if (r.Answers > 1) {
      Line(TGroup::kAnsweredTwice, r.SenderId, r.FuncNo, "",
           "answered " + std::to_string(r.Answers) + " times");
      return;
    }
    if (r.Answers == 1) {
      // An error answer counts as the client's own when a handled answer-file reply carries the
      // same code. Code 0 is left out, as the log reader also stores it for a number it could not
      // parse.
      const bool by_reply =
          !r.ErrorAnswer || (facts != nullptr && r.ErrorNo != 0 &&
                             HandledReplyHasCode(*facts, day_.Replies, r.ErrorNo));
      if (by_reply) {
        ++report_.Summary.AnsweredByReply;
        return;
      }
      ++*report_.Summary.AnsweredWithError;
      Line(TGroup::kRefused, r.SenderId, r.FuncNo,
           facts != nullptr ? "request file record " + std::to_string(facts->FirstRecNo) : "",
           "error " + std::to_string(r.ErrorNo) + ": " + ReasonOf(r));
      return;
    }
    if (r.FailedSends > 0) {
      Line(TGroup::kNotSent, r.SenderId, r.FuncNo, "", "the send failed: " + ReasonOf(r));
      return;
    }
    if (facts == nullptr) {
      Line(TGroup::kNotWritten, r.SenderId, r.FuncNo, "", "no record in the request file");
      return;
    }
    Settle(*facts, &r);
  }

  std::string ReasonOf(const TLoggedRequest& r) const {
    // A negative index means that no reason was stored; the others point into the day's shared
    // texts, which hold GBK.
    return r.Reason < 0 ? "" : platform::GbkToUtf8(day_.Texts[static_cast<std::size_t>(r.Reason)]);
  }

  TDayInputs& day_;
  std::vector<TSenderFacts> senders_;  // by sender id
  TReconcileReport report_;
};

}  // namespace

bool GroupIsOpen(TGroup group) { return kGroups[static_cast<int>(group)].open; }
const char* GroupKey(TGroup group) { return kGroups[static_cast<int>(group)].key; }
const char* GroupHeading(TGroup group) { return kGroups[static_cast<int>(group)].heading; }

// Reorders the requests and replies in `day`; indexes into its texts stay valid.
TReconcileReport Reconcile(TDayInputs& day) { return TJoin(day).Run(); }

}  // namespace kestrel::tools
