/*
 * Turns single request values into the text that a request-file column takes. The two code
 * translations share one linear table lookup and differ in their fallback, the price type comes
 * from a keyed list filled beforehand, and the site text is cut by byte count. Nothing is kept
 * between calls.
 */
#include "forward/RequestConversions.h"

#include <utility>

namespace kestrel {
namespace {

// The first pair whose key equals `value`, else `fallback`.
template <std::size_t N>
std::string Lookup(const std::pair<const char*, const char*> (&table)[N], const std::string& value,
                   const std::string& fallback) {
  for (const auto& [from, to] : table) {
    if (value == from) return to;
  }
  return fallback;
}

}  // namespace

std::string QueryTypeCode705(const std::string& query_type) {
  static const std::pair<const char*, const char*> kCodes[] = {
      {"5", "605"}, {"6", "606"}, {"7", "607"}, {"8", "608"}, {"104", "104"}};
  // The value is its own fallback, so an unlisted code such as "0" comes back as it went in.
  return Lookup(kCodes, query_type, query_type);
}

std::string Direction702(const std::string& entrust_type) {
  static const std::pair<const char*, const char*> kDirections[] = {
      {"6", "{"}, {"7", "]"}, {"9", "1"}, {"A", "("}};
  return Lookup(kDirections, entrust_type, "");
}

std::string ConvertedPriceType(const TStrOrderList<TPriceType>& price_types,
                               const std::string& exchange_type, const std::string& entrust_prop) {
  TStrOrderList<TPriceType>::Node* node = nullptr;
  // The order of the tests matters: node is followed only after Find succeeded, and its data only
  // when not null.
  if (price_types.Find(PriceTypeKey(exchange_type, entrust_prop), node) && node->data != nullptr &&
      !node->data->c_price_type.empty()) {
    return node->data->c_price_type;
  }
  return "0";
}

TSiteText SplitSiteText(const std::string& site_text) {
  if (site_text.size() <= kSiteTextColumnWidth) return {site_text, ""};
  // 300 bytes give 254 and 46.
  return {site_text.substr(0, kSiteTextColumnWidth), site_text.substr(kSiteTextColumnWidth)};
}

}  // namespace kestrel
