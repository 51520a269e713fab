// The reference data that start-up reads: the database's thread count for
// the task (corrected when too small) and the price-type conversions. Each
// routine opens a short-lived connection of its own; neither uses the pool.
//
// Thread safety: plain functions; the list belongs to the caller.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/OrderList.h"
#include "host/HostContract.h"

namespace kestrel {

// One price-type conversion (a row of tentrustdirectiondetail).
struct TPriceType {
  std::string c_market_no;
  std::string c_price_type;         // written into the request file's WTJGLX
  std::string c_branch_price_type;  // as the back-end request gives it
};

// The list key: market, "_", back-end price type.
std::string PriceTypeKey(std::string_view market_no, std::string_view branch_price_type);

constexpr int kRequiredThreadCount = 6;

// Returns when tconvertset gives the task at least six threads. Otherwise
// sets the count to six and throws DbError
// "任务线数小于6个,已自动更新任务线程数为6个，请重新启动任务!"; a task without a row gets one
// with six and "任务线程数记录不存在,已自动添加任务线程数为6个，请重新启动任务!". Either way the
// next start passes. Database errors pass unchanged. The first form asks the host for the
// connection string.
void CheckThreadCount(const TTaskRecord& record);
void CheckThreadCount(const std::string& connection_string, std::int64_t task_no);

// The distinct conversions with a back-end price type, in the order read.
// Throws DbError.
std::vector<TPriceType> ReadPriceTypes(const std::string& connection_string);

// Adds the conversions to `list` under their keys; of several with one key
// the first read stays. Never throws: a failing database adds nothing.
// The list owns what it holds. The first form asks the host for the
// connection string.
void LoadPriceTypes(TStrOrderList<TPriceType>& list, const TTaskRecord& record);
void LoadPriceTypes(TStrOrderList<TPriceType>& list, const std::string& connection_string);
void AddPriceTypes(TStrOrderList<TPriceType>& list, const std::vector<TPriceType>& price_types);

}  // namespace kestrel
