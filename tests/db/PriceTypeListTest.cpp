// The price-type list keeps the first conversion of each key.
#include <gtest/gtest.h>

#include "db/ReferenceData.h"

namespace kestrel {
namespace {

TEST(PriceTypeListTest, TheFirstOfAKeyStays) {
  TStrOrderList<TPriceType> list;
  AddPriceTypes(list, {{"1", "U", "a"}, {"1", "V", "a"}, {"2", "U", "a"}});
  ASSERT_EQ(list.Count(), 2);
  TStrOrderList<TPriceType>::Node* node = nullptr;
  ASSERT_TRUE(list.Find(PriceTypeKey("1", "a"), node));
  EXPECT_EQ(node->data->c_price_type, "U");
}

}  // namespace
}  // namespace kestrel
