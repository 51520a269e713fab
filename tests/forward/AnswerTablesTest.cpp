// The answer tables: the columns a request declares against those its reply
// fills, and the rows they give for a reply record.
#include "forward/AnswerTables.h"

#include <gtest/gtest.h>

#include "forward/ReplyTestSupport.h"
#include "messaging/U_Q7Communication.h"

namespace kestrel {
namespace {

// A null table gives an empty list, so comparing names reports a missing table as a plain
// mismatch.
std::vector<std::string> NamesOf(const TAnswerColumns* columns) {
  std::vector<std::string> names;
  if (columns != nullptr) {
    for (const TAnswerColumn& column : *columns) names.push_back(column.field);
  }
  return names;
}

// A request declares the columns that its reply fills, so that every row has
// one value per column.
TEST(AnswerTables, ARequestDeclaresTheColumnsItsReplyFills) {
  // Only 714, 715 and 716 need a target kind in the reply, 1, 2 and 3 in that order; the others
  // are looked up with an empty one.
  const std::pair<std::int32_t, const char*> target_kinds[] = {{701, ""},  {702, ""},  {703, ""},
                                                               {706, ""},  {714, "1"}, {715, "2"},
                                                               {716, "3"}, {720, ""},  {721, ""}};
  for (const auto& [func_no, kind] : target_kinds) {
    TResponseData reply;
    reply.TargetKind = kind;
    // The null check comes first because two missing tables would compare equal in the next line.
    ASSERT_NE(DeclaredAnswerColumns(func_no), nullptr) << func_no;
    // Pointers are compared, so both lookups must return the very same table; a second table with
    // equal columns would fail here.
    EXPECT_EQ(DeclaredAnswerColumns(func_no), AnswerColumnsFor(func_no, reply)) << func_no;
  }
  // Each pair is the request's query type and the reply's: 0, 1 and 104 come back unchanged, while
  // 5, 6 and 7 come back as 605, 606 and 607.
  const std::pair<const char*, const char*> reply_types_705[] = {
      {"0", "0"}, {"1", "1"}, {"104", "104"}, {"5", "605"}, {"6", "606"}, {"7", "607"}};
  for (const auto& [query_type, reply_type] : reply_types_705) {
    TResponseData reply;
    reply.QueryType = reply_type;
    ASSERT_NE(DeclaredAnswerColumns(705, query_type), nullptr) << query_type;
    EXPECT_EQ(DeclaredAnswerColumns(705, query_type), AnswerColumnsFor(705, reply)) << query_type;
  }
  // Exact text; 8 is answered by a 608 reply, which adds nothing to a 705 answer.
  for (const char* query_type : {"8", "605", "55", "", " 5", "104 "}) {
    // A reply's type is no query type, so "605" finds nothing, and blanks are not trimmed: " 5"
    // and "104 " miss although "5" and "104" have tables.
    EXPECT_EQ(DeclaredAnswerColumns(705, query_type), nullptr) << "[" << query_type << "]";
  }
  EXPECT_EQ(NamesOf(DeclaredAnswerColumns(722)),
            (std::vector<std::string>{"fin_year_rate", "slo_year_rate"}));
}

// Every table fills whole rows: each put kind can take its source.
TEST(AnswerTables, EveryTableAppendsOneValuePerDeclaredColumn) {
  TResponseData reply;
  // Each float gets its own value, 0.5 for the first, 1.5 for the second and so on, and none of
  // them is zero.
  for (int n = 0; n < kReplyFloatCount; ++n) reply.Floats[static_cast<std::size_t>(n)] = n + 0.5;
  reply.InitDate = 20261222;
  reply.StockCode = "600000";
  std::vector<std::pair<std::int32_t, const char*>> requests;
  // 705 is missing here because its columns depend on the query type; the next loop adds it once
  // for each type that has a table.
  for (const std::int32_t func_no : {701, 702, 703, 706, 714, 715, 716, 720, 721, 722}) {
    requests.emplace_back(func_no, "");
  }
  for (const char* query_type : {"0", "1", "104", "5", "6", "7"}) {
    requests.emplace_back(705, query_type);
  }
  for (const auto& [func_no, query_type] : requests) {
    SCOPED_TRACE(func_no);
    const TAnswerColumns* columns = DeclaredAnswerColumns(func_no, query_type);
    ASSERT_NE(columns, nullptr);
    // The packer wants this order: start, declare the fields, append the values row by row,
    // finish. PackedData is read only after FinishPack.
    Q7Ptr<IR4Packer> packer = TQ7Comm::NewPacker();
    packer->StartPack();
    DeclareAnswerFields(*packer, func_no, query_type);
    AppendAnswerRow(*packer, *columns, reply);
    // The second row shows up a wrong number of values: a table with three columns that put only
    // two would give four values, which do not make two rows of three.
    AppendAnswerRow(*packer, *columns, reply);
    ASSERT_NO_THROW(packer->FinishPack()) << columns->front().field;
    const auto* data = static_cast<const char*>(packer->PackedData());
    // The length is passed along because packed data can hold zero bytes, where a plain C string
    // would end. The view points into the packer, which has to outlive the decoding.
    const q7sdk::Packet packet = q7sdk::DecodePacket(
        std::string_view(data, static_cast<std::size_t>(packer->PackedLength())));
    EXPECT_EQ(packet.rows.size(), 2u);
  }
}

// One reply serves all the lookups: the function number picks the table, and QueryType or
// TargetKind matters only to the functions that use it. The 701 lookup therefore succeeds even
// with target kind 2 set.
TEST(AnswerTables, RowsComeFromTheReplyByTheFunctionsTable) {
  TResponseData reply;
  reply.Floats[0] = 1000.5;
  reply.Floats[1] = 200;
  reply.Floats[9] = 9.25;
  reply.BackDate = 20270101;
  reply.CompactId = "HT01";
  reply.TargetKind = "2";
  reply.QueryType = "0";

  const TAnswerColumns* t701 = AnswerColumnsFor(701, reply);
  ASSERT_NE(t701, nullptr);
  const TAnswerColumns* t705 = AnswerColumnsFor(705, reply);
  ASSERT_NE(t705, nullptr);
  EXPECT_EQ(NamesOf(t705), (std::vector<std::string>{"enable_balance", "enable_turnout_amount"}));
  reply.QueryType = "608";
  EXPECT_EQ(AnswerColumnsFor(705, reply), nullptr) << "a 608 reply adds nothing to a 705 answer";

  // 714 to 716 take only a reply of their own target kind.
  EXPECT_EQ(AnswerColumnsFor(714, reply), nullptr);
  // The reply carries target kind 2, which belongs to 715.
  EXPECT_NE(AnswerColumnsFor(715, reply), nullptr);
  EXPECT_EQ(AnswerColumnsFor(716, reply), nullptr);

  Q7Ptr<IR4Packer> packer = TQ7Comm::NewPacker();
  packer->StartPack();
  DeclareAnswerFields(*packer, 706);
  // The dereference relies on 706 having a table, which the first test asserts.
  AppendAnswerRow(*packer, *DeclaredAnswerColumns(706), reply);
  packer->FinishPack();
  const q7sdk::Packet packet =
      q7sdk::DecodePacket(std::string_view(static_cast<const char*>(packer->PackedData()),
                                           static_cast<std::size_t>(packer->PackedLength())));
  // The floats are found by index: Floats[0] gives debit_balance 1000.5, Floats[1] debit_amount
  // 200 and Floats[9] slo_income 9.25.
  EXPECT_EQ(test::CellFloat(packet, 0, "debit_balance"), 1000.5);
  EXPECT_EQ(test::CellFloat(packet, 0, "debit_amount"), 200);
  EXPECT_EQ(test::CellFloat(packet, 0, "slo_income"), 9.25);
  // The test gave this column no value, so it arrives as 0; stock_name below likewise arrives as
  // empty text. The cells are still there, which keeps the row whole.
  EXPECT_EQ(test::CellFloat(packet, 0, "debit_rate"), 0);
  EXPECT_EQ(test::Cell(packet, 0, "back_date"), "20270101");
  EXPECT_EQ(test::Cell(packet, 0, "compact_id"), "HT01");
  EXPECT_EQ(test::Cell(packet, 0, "stock_name"), "");
}

}  // namespace
}  // namespace kestrel
