#include "ComLog.h"

#include <charconv>
#include <fstream>
#include <stdexcept>

#include "platform/FileSystem.h"
#include "platform/Gbk.h"

namespace kestrel::tools {
namespace {

constexpr std::size_t kMaxNotices = 100000;
constexpr char kSeparator = '\x01';  // the log's stand-in for a packet's zero bytes

bool StartsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

// The decimal number in "label[N]", and where the text goes on after "]";
// nullopt when the label is missing or N is not a number.
std::optional<std::int32_t> Bracketed(std::string_view text, std::string_view label,
                                      std::string_view* rest = nullptr) {
  const std::size_t at = text.find(label);
  if (at == std::string_view::npos) return std::nullopt;
  const std::string_view digits = text.substr(at + label.size());
  const std::size_t close = digits.find(']');
  if (close == std::string_view::npos || close == 0) return std::nullopt;
  std::int32_t value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + close, value);
  if (error != std::errc() || end != digits.data() + close) return std::nullopt;
  if (rest != nullptr) *rest = digits.substr(close + 1);
  return value;
}

std::vector<std::string_view> Fields(std::string_view packet) {
  std::vector<std::string_view> fields;
  for (std::size_t from = 0; from <= packet.size();) {
    const std::size_t to = packet.find(kSeparator, from);
    if (to == std::string_view::npos) {
      fields.push_back(packet.substr(from));
      break;
    }
    fields.push_back(packet.substr(from, to - from));
    from = to + 1;
  }
  return fields;
}

// The error answer's number and text, when the packet is one: a header
// "R4P1:" with one type letter a column, the row count, the columns
// error_no and error_info, then their values.
bool ErrorAnswerOf(std::string_view packet, std::int32_t& error_no, std::string& info) {
  const std::vector<std::string_view> f = Fields(packet);
  const std::size_t colon = f.empty() ? std::string_view::npos : f[0].find(':');
  if (colon == std::string_view::npos || f[0].size() - colon - 1 != 2) return false;
  if (f.size() < 6 || f[2] != "error_no" || f[3] != "error_info") return false;
  const auto [end, error] = std::from_chars(f[4].data(), f[4].data() + f[4].size(), error_no);
  if (error != std::errc()) error_no = 0;
  info = std::string(f[5]);
  return true;
}

}  // namespace

std::vector<std::string> ComLogFiles(const std::string& log_dir, const std::string& date) {
  const std::string stem = platform::JoinPath(log_dir, "KESTREL_COM_" + date);
  std::vector<std::string> files;
  // The writer takes the first free number for each rotation, so the
  // numbers run without a gap.
  for (int k = 1;; ++k) {
    const std::string rotated = stem + "_" + std::to_string(k) + ".log";
    if (!platform::FileExists(rotated)) break;
    files.push_back(rotated);
  }
  if (platform::FileExists(stem + ".log")) files.push_back(stem + ".log");
  return files;
}

void TComLogReader::File(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error(path + ": cannot be read");
  std::vector<char> buffer(std::size_t{4} << 20);
  std::string carry;  // a line cut by the end of a chunk
  while (in) {
    in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    const std::string_view chunk(buffer.data(), static_cast<std::size_t>(in.gcount()));
    std::size_t from = 0;
    for (std::size_t end = chunk.find('\n'); end != std::string_view::npos;
         end = chunk.find('\n', from)) {
      std::string_view line = chunk.substr(from, end - from);
      if (!carry.empty()) {
        carry.append(line);
        line = carry;
      }
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      Line(line);
      carry.clear();
      from = end + 1;
    }
    carry.append(chunk.substr(from));
  }
  if (in.bad()) throw std::runtime_error(path + ": read failed");
  if (!carry.empty()) Line(carry);  // a last line the writer had not ended yet
}

void TComLogReader::Line(std::string_view line) {
  // "hhmmss.zzz[level][thread]: text"
  const std::size_t stamp_end = line.find("]: ");
  if (stamp_end == std::string_view::npos || stamp_end > 40) return;
  const std::string_view text = line.substr(stamp_end + 3);
  if (StartsWith(text, "startDoRequest")) return;

  std::string_view after_func;
  const std::optional<std::int32_t> sender = Bracketed(text, "SenderID[");
  const std::optional<std::int32_t> func = Bracketed(text, GBK("功能号["), &after_func);
  if (StartsWith(text, "Received") && sender) {
    Received(*sender, func.value_or(0));
    return;
  }
  if (StartsWith(text, "Send") && sender && func) {
    if (StartsWith(after_func, GBK("应答发送失败:"))) {
      SendFailed(*sender, after_func.substr(GBK("应答发送失败:").size()));
      return;
    }
    if (StartsWith(after_func, GBK("应答:"))) {
      Answer(*sender, *func, after_func.substr(GBK("应答:").size()));
      return;
    }
  }
  Notice(sender.value_or(-1), func.value_or(-1));
}

std::int32_t TComLogReader::Add(std::int32_t sender_id, std::int32_t func_no) {
  TLoggedRequest request;
  request.SenderId = sender_id;
  request.FuncNo = func_no;
  const auto [it, added] = latest_.try_emplace(sender_id, -1);
  request.Previous = it->second;
  it->second = static_cast<std::int32_t>(logged_.size());
  logged_.push_back(std::move(request));
  return it->second;
}

std::int32_t TComLogReader::Text(std::string_view text) {
  texts_.emplace_back(text);
  return static_cast<std::int32_t>(texts_.size() - 1);
}

void TComLogReader::Received(std::int32_t sender_id, std::int32_t func_no) {
  logged_[static_cast<std::size_t>(Add(sender_id, func_no))].Received = true;
}

std::int32_t TComLogReader::OpenRequestOf(std::int32_t sender_id, bool error_answer) const {
  const auto it = latest_.find(sender_id);
  std::int32_t oldest_open = -1;
  for (std::int32_t i = it == latest_.end() ? -1 : it->second; i >= 0;
       i = logged_[static_cast<std::size_t>(i)].Previous) {
    const TLoggedRequest& r = logged_[static_cast<std::size_t>(i)];
    if (r.Answers > 0 || r.FailedSends > 0) continue;
    if (error_answer && r.NoticeAtIntake) return i;
    oldest_open = i;
  }
  return oldest_open;
}

bool TComLogReader::TakeNotice(std::int32_t sender_id, std::int32_t func_no) {
  for (auto it = notices_.begin(); it != notices_.end(); ++it) {
    const bool fits = sender_id >= 0
                          ? it->SenderId == sender_id
                          : it->SenderId < 0 && (it->FuncNo < 0 || it->FuncNo == func_no);
    if (fits) {
      notices_.erase(it);
      return true;
    }
  }
  return false;
}

void TComLogReader::Answer(std::int32_t sender_id, std::int32_t func_no, std::string_view packet) {
  std::int32_t error_no = 0;
  std::string info;
  const bool error_answer = ErrorAnswerOf(packet, error_no, info);
  std::int32_t index = OpenRequestOf(sender_id, error_answer);
  const bool noticed = index >= 0 && logged_[static_cast<std::size_t>(index)].NoticeAtIntake;
  // A refusal that named the sender id comes before an older request of
  // it that still waits: intake answered the new one at once.
  if (error_answer && !noticed && TakeNotice(sender_id, func_no)) {
    index = Add(sender_id, func_no);
    logged_[static_cast<std::size_t>(index)].NoticeAtIntake = true;
  }
  if (index < 0) {
    const auto latest = latest_.find(sender_id);
    const bool known = latest != latest_.end();
    if (known && (!error_answer || !TakeNotice(-1, func_no))) {
      index = latest->second;  // a second answer
    } else {
      // Refused at intake before a "Received" line (its notice named no
      // sender id), or the log begins later.
      if (!known && error_answer) TakeNotice(-1, func_no);
      index = Add(sender_id, func_no);
      logged_[static_cast<std::size_t>(index)].NoticeAtIntake = true;
    }
  }
  TLoggedRequest& request = logged_[static_cast<std::size_t>(index)];
  ++request.Answers;
  if (request.Answers == 1) {
    request.ErrorAnswer = error_answer;
    request.ErrorNo = error_no;
    request.Reason = Text(info);
  }
}

void TComLogReader::SendFailed(std::int32_t sender_id, std::string_view reason) {
  const auto it = latest_.find(sender_id);
  for (std::int32_t i = it == latest_.end() ? -1 : it->second; i >= 0;
       i = logged_[static_cast<std::size_t>(i)].Previous) {
    TLoggedRequest& r = logged_[static_cast<std::size_t>(i)];
    if (r.Answers == 0) continue;
    --r.Answers;
    ++r.FailedSends;
    r.Reason = Text(reason);
    return;
  }
}

void TComLogReader::Notice(std::int32_t sender_id, std::int32_t func_no) {
  if (sender_id >= 0) {
    // The refusal of a request just received (its sender id waits already,
    // or waited before a restart): it belongs to that request.
    const auto it = latest_.find(sender_id);
    if (it != latest_.end()) {
      TLoggedRequest& r = logged_[static_cast<std::size_t>(it->second)];
      if (r.Received && !r.NoticeAtIntake && r.Answers == 0 && r.FailedSends == 0) {
        r.NoticeAtIntake = true;
        return;
      }
    }
  }
  if (notices_.size() == kMaxNotices) notices_.pop_front();
  notices_.push_back({sender_id, func_no});
}

}  // namespace kestrel::tools
