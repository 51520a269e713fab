// Writes a business day of N requests for timing `kestrel-dbf reconcile`:
// the request file (one record a request, the client's flag set), the answer
// file (one reply a request, marked X) and the COM log of their "Received"
// and "Send" lines, in the layouts the task and the client use. Every
// 1000th request is left open in one of three ways (reply marked F, not
// executed, received only), so that the run has lines to list.
#include <CLI/CLI.hpp>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>

#include "dbf/DataDefineUnit.h"
#include "norv/ReplyLayouts.h"
#include "platform/FileSystem.h"
#include "platform/Gbk.h"

namespace {

using namespace kestrel;

constexpr std::int32_t kDate = 20240105;
constexpr std::int32_t kFirstSender = 1000000;
constexpr int kBatch = 4096;

enum class Fate { kAnswered, kReplyRefused, kNotExecuted, kOnlyReceived };

Fate FateOf(std::int64_t i) {
  if (i % 1000 != 999) return Fate::kAnswered;
  switch ((i / 1000) % 3) {
    case 0:
      return Fate::kReplyRefused;
    case 1:
      return Fate::kNotExecuted;
    default:
      return Fate::kOnlyReceived;
  }
}

// Appends records in batches: `fill`(i) for i below `count` appends one and
// sets its fields, or returns false for none.
template <typename Fill>
void AppendRecords(TZtDBF& dbf, std::int64_t count, Fill fill) {
  for (std::int64_t i = 0; i < count;) {
    dbf.BeginAppendBatch();
    for (int n = 0; n < kBatch && i < count; ++n, ++i) {
      if (fill(i)) dbf.Post();
    }
    dbf.EndAppendBatch();
  }
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{
      "Writes a business day of N requests (the three exchange files and the COM log) "
      "for timing kestrel-dbf reconcile"};
  std::string dir;
  std::int64_t requests = 1000000;
  app.add_option("--dir", dir, "folder to write into (request/, answer/, target/, log/)")
      ->required();
  app.add_option("--requests", requests, "requests of the day")->check(CLI::Range(1, 20000000));
  CLI11_PARSE(app, argc, argv);
  const auto started = std::chrono::steady_clock::now();

  for (const char* sub : {"request", "answer", "target", "log"}) {
    platform::ForceDirectories(platform::JoinPath(dir, sub));
  }
  const std::string request_file =
      ExchangeFilePath(platform::JoinPath(dir, "request"), kRequestFileName, kDate);
  const std::string answer_file =
      ExchangeFilePath(platform::JoinPath(dir, "answer"), kAnswerFileName, kDate);
  const std::string target_file =
      ExchangeFilePath(platform::JoinPath(dir, "target"), kTargetFileName, kDate);
  for (const std::string& f : {request_file, answer_file, target_file}) platform::RemoveFile(f);
  EnsureRequestFile(request_file);
  norv::EnsureReplyFile(answer_file, norv::AnswerFileLayout());
  norv::EnsureReplyFile(target_file, norv::TargetFileLayout());

  {
    TZtDBF dbf;
    OpenExchangeFile(dbf, request_file);
    AppendRecords(dbf, requests, [&](std::int64_t i) {
      if (FateOf(i) == Fate::kOnlyReceived) return false;
      dbf.Append();
      dbf.FieldByName("CXLX").SetAsString("0");
      dbf.FieldByName("WBZDYXH").SetAsInteger(static_cast<std::int32_t>(kFirstSender + i));
      if (FateOf(i) != Fate::kNotExecuted) dbf.FieldByName("CLBZ").SetAsString("1");
      return true;
    });
  }
  {
    TZtDBF dbf;
    OpenExchangeFile(dbf, answer_file);
    AppendRecords(dbf, requests, [&](std::int64_t i) {
      const Fate fate = FateOf(i);
      if (fate == Fate::kOnlyReceived || fate == Fate::kNotExecuted) return false;
      dbf.Append();
      dbf.FieldByName("SBDM").SetAsInteger(0);
      dbf.FieldByName("CXLX").SetAsString("0");
      dbf.FieldByName("WBZDYXH").SetAsInteger(static_cast<std::int32_t>(kFirstSender + i));
      dbf.FieldByName("YDZS").SetAsInteger(1);
      dbf.FieldByName("TSBS").SetAsString("1.5|2.5");
      dbf.FieldByName(kMarkColumn).SetAsString(fate == Fate::kAnswered ? "X" : "F");
      return true;
    });
  }
  // The log of the day the request file was made (today).
  TZtDBF made;
  OpenExchangeFile(made, request_file);
  char date[16];
  std::snprintf(date, sizeof date, "%04d-%02d-%02d", 2000 + made.Header()[1], made.Header()[2],
                made.Header()[3]);
  std::ofstream log(platform::JoinPath(platform::JoinPath(dir, "log"),
                                       std::string("KESTREL_COM_") + date + ".log"),
                    std::ios::binary);
  const std::string received = platform::Utf8ToGbk("Received营业部号[8]SenderID[");
  const std::string send = platform::Utf8ToGbk("Send营业部号[8]SenderID[");
  const std::string func = platform::Utf8ToGbk("]功能号[701]");
  const std::string answer = platform::Utf8ToGbk(
      "应答:R4P1:SS\x01"
      "1\x01"
      "enable_amount\x01transmit_amount\x01"
      "1.5\x01"
      "2.5\x01");
  for (std::int64_t i = 0; i < requests; ++i) {
    log << "093000.000[0][4242]: " << received << kFirstSender + i << func << "\r\n";
    if (FateOf(i) == Fate::kAnswered) {
      log << "093000.010[0][4243]: " << send << kFirstSender + i << func << answer << "\r\n";
    }
  }
  log.close();
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  std::cout << "reconcile_day_gen: " << requests << " requests written in " << seconds << " s\n"
            << "  kestrel-dbf reconcile --request-dir " << dir << "/request --answer-dir " << dir
            << "/answer --target-dir " << dir << "/target --business-date " << kDate
            << " --log-dir " << dir << "/log\n";
  return 0;
}
