/*
 * Checks a task's configured thread count and loads the price type conversions from the database
 * at start-up. The two differ in how they fail: the thread check throws even when it has just
 * corrected the table, which stops this start, while the price type loaders swallow errors and let
 * the start go on.
 */
#include "db/ReferenceData.h"

#include <memory>

#include "db/ConnectionString.h"
#include "db/DbError.h"
#include "db/DbQuery.h"
#include "db/HostRecord.h"
#include "db/IntegerText.h"
#include "platform/Gbk.h"

namespace kestrel {

// Market "1" and branch price type "a" give "1_a"; lookups in the list must build their key the
// same way.
std::string PriceTypeKey(std::string_view market_no, std::string_view branch_price_type) {
  std::string key(market_no);
  key += '_';
  key += branch_price_type;
  return key;
}

void CheckThreadCount(const TTaskRecord& record) {
  CheckThreadCount(GetConnectionString(), TaskNumberOf(record));
}

// Returns normally only when the stored count is already high enough. Otherwise it writes the
// required count and throws, so the next start finds the corrected row.
void CheckThreadCount(const std::string& connection_string, std::int64_t task_no) {
  DbQuery query(connection_string);
  query.SetSql("select l_thread_count from tconvertset where l_serial_no = ?", {task_no});
  query.Open();
  if (query.RecordCount() == 0) {
    // An update would change nothing, and every later start would fail alike.
    query.SetSql("insert into tconvertset (l_serial_no, l_thread_count) values (?, ?)",
                 {task_no, std::int64_t{kRequiredThreadCount}});
    query.ExecSql();
    throw DbError(GBK("任务线程数记录不存在,已自动添加任务线程数为6个，请重新启动任务!"));
  }
  // Stays 0 for an empty field, which therefore counts as too few threads and is updated below;
  // text that is no integer throws and leaves the row alone.
  std::int32_t count = 0;
  {
    const std::string text = query.FieldByName("l_thread_count");
    if (!text.empty()) {
      const std::optional<std::int32_t> number = TryStrToInt(text);
      if (!number) throw DbError("'" + text + "' is not a valid integer value");
      count = *number;
    }
  }
  if (count >= kRequiredThreadCount) return;
  query.SetSql("update tconvertset set l_thread_count = ? where l_serial_no = ?",
               {std::int64_t{kRequiredThreadCount}, task_no});
  query.ExecSql();
  throw DbError(GBK("任务线数小于6个,已自动更新任务线程数为6个，请重新启动任务!"));
}

std::vector<TPriceType> ReadPriceTypes(const std::string& connection_string) {
  DbQuery query(connection_string);
  query.SetSql(
      "select distinct c_market_no, c_price_type, c_branch_price_type"
      " from tentrustdirectiondetail where c_branch_price_type is not null");
  query.Open();
  std::vector<TPriceType> price_types;
  for (query.First(); !query.Eof(); query.Next()) {
    price_types.push_back({query.FieldByName("c_market_no"), query.FieldByName("c_price_type"),
                           query.FieldByName("c_branch_price_type")});
  }
  return price_types;
}

void AddPriceTypes(TStrOrderList<TPriceType>& list, const std::vector<TPriceType>& price_types) {
  for (const TPriceType& price_type : price_types) {
    auto entry = std::make_unique<TPriceType>(price_type);
    const std::string key = PriceTypeKey(entry->c_market_no, entry->c_branch_price_type);
    // When Add refuses the entry, the unique_ptr still owns it and frees it at the end of this
    // pass.
    if (list.Add(key, entry.get())) entry.release();  // the list owns it now
  }
}

void LoadPriceTypes(TStrOrderList<TPriceType>& list, const TTaskRecord& record) {
  (void)record;  // the connection string comes from the host, not the record
  try {
    // Inside the try so that a failure of GetConnectionString is swallowed too.
    LoadPriceTypes(list, GetConnectionString());
  } catch (const std::exception&) {
    // Start-up goes on without conversions; its log line shows the count.
  }
}

void LoadPriceTypes(TStrOrderList<TPriceType>& list, const std::string& connection_string) {
  try {
    // All rows are read before the first is added, so a failed query leaves the list untouched.
    AddPriceTypes(list, ReadPriceTypes(connection_string));
  } catch (const std::exception&) {
    // As above: the list keeps what it holds.
  }
}

}  // namespace kestrel
