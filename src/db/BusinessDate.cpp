/*
 * GetBusinessDate parses the text that ztGetDateTime reads through the locked pooled query.
 */
#include "db/BusinessDate.h"

#include "db/DbError.h"
#include "db/IntegerText.h"
#include "host/ztTranCommon.h"
#include "platform/Gbk.h"

namespace kestrel {

std::string ztGetDateTime(TResourceManager& manager, const BusinessDatePauses& pauses) {
  TLockAdoQuery* query = manager.GetResource(kTaskResourceIndex);
  TLockAdoQueryLock lock(*query);
  try {
    ztOpenSql(query, "select sf_init_date from dual", {}, pauses.open_retry_ms);
  } catch (const std::exception& e) {
    // A fresh connection string makes the next use connect afresh.
    query->SetConnectionString(std::string());
    // The lock was taken outside the try block, so it is still held during this wait and other
    // users of the pooled query wait as well.
    WaitWithMessages(pauses.reconnect_ms);
    query->SetConnectionString(manager.CachedConnectionString());
    throw DbError(GBK("调用ztGetDateTime时出错！") + e.what());
  }
  if (query->RecordCount() == 0) throw DbError(GBK("调用ztGetDateTime时获取系统初始化时间失败！"));
  query->First();
  return query->Fields(0);
}

std::int32_t GetBusinessDate(TResourceManager& manager, const BusinessDatePauses& pauses) {
  const std::string text = ztGetDateTime(manager, pauses);
  // Hexadecimal is accepted too, so "$10" would give 16; a text such as "2026-12-22" is refused
  // because nothing may follow the digits.
  const std::optional<std::int32_t> date = TryStrToInt(text);
  if (!date) throw DbError("'" + text + "' is not a valid integer value");
  return *date;
}

}  // namespace kestrel
