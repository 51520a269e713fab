// The conversions that the request mappings share: the query type code of
// 705, the order direction of 702, the price type, the split of the site
// text over two columns and the range of the sender id in WBZDYXH.
//
// Thread safety: pure functions; ConvertedPriceType reads the list without
// its lock (it is filled at start-up and only read afterwards).
#pragma once

#include <cstdint>
#include <string>

#include "common/OrderList.h"
#include "db/ReferenceData.h"

namespace kestrel {

// CXLX of a 705 request from its query_type, compared as exact text: "5".."8"
// become "605".."608", anything else ("104", "0", " 5") is written unchanged.
std::string QueryTypeCode705(const std::string& query_type);

// WTFX of a 702 request from its entrust_type: "6" "{", "7" "]", "9" "1",
// "A" "("; anything else gives the empty text (the column stays blank).
std::string Direction702(const std::string& entrust_type);

// WTJGLX: c_price_type of the entry exchange_type + "_" + entrust_prop
// (nothing trimmed), or "0" when there is none or it is empty.
std::string ConvertedPriceType(const TStrOrderList<TPriceType>& price_types,
                               const std::string& exchange_type, const std::string& entrust_prop);

// vc_entrust_site_ext over TZXX and TZXX2: the first 254 bytes and the rest
// (a double-byte character may be cut in two at the boundary, as the client
// joins the two columns again).
inline constexpr std::size_t kSiteTextColumnWidth = 254;
struct TSiteText {
  std::string first;  // TZXX
  std::string rest;   // TZXX2
};
TSiteText SplitSiteText(const std::string& site_text);

// WBZDYXH is N 9: a sender id outside this range would be cut to the column
// and its reply matched to another request.
inline constexpr std::int32_t kMinSenderId = -99999999;
inline constexpr std::int32_t kMaxSenderId = 999999999;
inline bool SenderIdFitsRequestFile(std::int32_t sender_id) {
  return sender_id >= kMinSenderId && sender_id <= kMaxSenderId;
}

}  // namespace kestrel
