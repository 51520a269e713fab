// The stand-in library's messages, packets and settings, reached through the
// binding exactly as the task reaches them.
#include <gtest/gtest.h>

#include <fstream>
#include <stdexcept>
#include <string>

#include "common/LogMasking.h"
#include "messaging/Q7SDK.h"
#include "q7sdk/Message.h"
#include "support/TempDir.h"

namespace kestrel {
namespace {

// The length is signed and must not be negative: cast to size_t, -1 would become a huge count.
// Passing it keeps zero bytes inside the data.
std::string Bytes(const void* data, std::int32_t length) {
  return std::string(static_cast<const char*>(data), static_cast<std::size_t>(length));
}

// Copies the bytes into a string of its own, so the result can be compared after the message has
// changed or gone.
std::string Saved(IESBMessage& message) {
  std::int32_t length = 0;
  const void* data = message.SaveBytes(&length);
  return Bytes(data, length);
}

// No outcome of the load is passed on; the tests judge it by what the message holds afterwards.
void Load(IESBMessage& message, const std::string& bytes) {
  message.LoadBytes(bytes.data(), static_cast<std::int32_t>(bytes.size()));
}

TEST(Q7SDKMessage, TagsSurviveSavingAndLoading) {
  auto out = NewESBMessage(0);
  TagOf(*out, 5)->SetInteger(701, 0);
  TagOf(*out, 12)->SetInteger(-7, 0);
  // Built with its length: from the literal alone the string would stop at the zero byte and hold
  // just "a".
  const std::string body("a\0b", 3);
  TagOf(*out, 8)->SetRawBytes(body.data(), 3);
  TagOf(*out, 5)->SetInteger(702, 0);  // set again: replaced, not repeated

  auto in = NewESBMessage(0);
  Load(*in, Saved(*out));
  EXPECT_EQ(TagOf(*in, 5)->AsInteger(0), 702);
  EXPECT_EQ(TagOf(*in, 12)->AsInteger(0), -7);
  std::int32_t length = 0;
  const void* data = TagOf(*in, 8)->RawBytes(&length, 0);
  EXPECT_EQ(Bytes(data, length), body);
  EXPECT_FALSE(in->HasTag(7));
}

// One message object loads message after message into the storage of the
// last: each holds its own tags alone, and saves as its own bytes.
TEST(Q7SDKMessage, AMessageLoadedAgainHoldsNothingOfTheLastOne) {
  // The expected bytes come straight from the library's encoder, so the object behind the binding
  // is checked against it and not against itself.
  const auto encoded = [](const q7sdk::Message& m) { return q7sdk::EncodeMessage(m); };
  q7sdk::Message long_one;
  long_one.SetInteger(5, 705);
  long_one.SetBytes(6, "branch");
  long_one.SetBytes(8, std::string(300, 'b'));
  long_one.SetInteger(12, 42);
  q7sdk::Message short_one;
  short_one.SetBytes(5, "x");  // bytes where the last had an integer
  short_one.SetInteger(8, 3);  // an integer where the last had a long body
  q7sdk::Message empty;
  auto message = NewESBMessage(0);
  // The order matters: long to short and short to empty would show leftovers, and empty back to
  // long shows that the storage still fills after holding nothing.
  for (const q7sdk::Message* m : {&long_one, &short_one, &empty, &long_one, &short_one}) {
    Load(*message, encoded(*m));
    EXPECT_EQ(Saved(*message), encoded(*m));
    // Tags 12 and 6 are set in long_one alone, so after the short or the empty message either one
    // would be a leftover.
    EXPECT_EQ(message->HasTag(12), m->Has(12));
    EXPECT_EQ(message->HasTag(6), m->Has(6));
  }
}

// Nothing is thrown out of the library: what is not there reads as 0 or no
// data, and what it cannot make is no object.
TEST(Q7SDKMessage, ReadingWhatIsNotThereGivesNothing) {
  auto message = NewESBMessage(0);
  TagOf(*message, 5)->SetInteger(1, 0);
  TagOf(*message, 8)->SetRawBytes("x", 1);
  TagOf(*message, 5)->SetInteger(2, 1);  // no index 1: ignored
  TagOf(*message, 6)->SetRawBytes(nullptr, 3);
  EXPECT_EQ(TagOf(*message, 12)->AsInteger(0), 0);  // missing
  EXPECT_EQ(TagOf(*message, 8)->AsInteger(0), 0);   // bytes
  EXPECT_EQ(TagOf(*message, 5)->AsInteger(1), 0);   // index
  EXPECT_EQ(TagOf(*message, 5)->AsInteger(0), 1);
  EXPECT_FALSE(message->HasTag(6));
  // Starts at 9 so that the 0 expected below must have been written by the call.
  std::int32_t length = 9;
  EXPECT_EQ(TagOf(*message, 5)->RawBytes(&length, 0), nullptr);  // integer
  EXPECT_EQ(length, 0);
  // Tag 8 does hold a byte here, so the null result is due to the missing length pointer.
  EXPECT_EQ(TagOf(*message, 8)->RawBytes(nullptr, 0), nullptr);
  EXPECT_EQ(message->Item(0), nullptr);
  // The first number that does not fit in 16 bits. It has to be refused as it stands, since cut to
  // 16 bits it would turn into 0.
  EXPECT_EQ(message->Item(0x10000), nullptr);
  EXPECT_EQ(message->SaveBytes(nullptr), nullptr);
  EXPECT_THROW(TagOf(*message, 0), MessagingError) << "the binding reports the missing item";
  EXPECT_THROW(NewESBMessage(3), MessagingError);
}

TEST(Q7SDKMessage, BadBytesAreRefusedAndLeaveNothingBehind) {
  auto message = NewESBMessage(0);
  TagOf(*message, 12)->SetInteger(99, 0);
  const std::string good = Saved(*message);
  Load(*message, good);
  // Nothing at all, a bare beginning, one byte too few and one too many: the input must be a whole
  // message with nothing behind it.
  for (const std::string& bad :
       {std::string(), std::string("Q7"), good.substr(0, good.size() - 1), good + "x"}) {
    Load(*message, bad);
    EXPECT_FALSE(message->HasTag(12)) << "an earlier message must not show through";
    // Comparing the saved bytes with those of a new message catches any leftover, not just tag 12.
    // The size printed on failure tells the four inputs apart.
    EXPECT_EQ(Saved(*message), Saved(*NewESBMessage(0))) << bad.size();
  }
}

TEST(Q7SDKMessage, MakeAnswerKeepsTheRoutingAndDropsBodyAndCode) {
  q7sdk::Message request;
  request.SetInteger(q7sdk::kTagKind, static_cast<std::int32_t>(q7sdk::MessageKind::kRequest));
  request.SetInteger(q7sdk::kTagSerial, 41);
  request.SetInteger(q7sdk::kTagFunction, 702);
  request.SetInteger(q7sdk::kTagBranch, 3);
  request.SetInteger(q7sdk::kTagSenderId, 55);
  request.SetInteger(q7sdk::kTagReturnCode, 9);
  request.SetBytes(q7sdk::kTagBody, "request body");

  auto message = NewESBMessage(0);
  Load(*message, q7sdk::EncodeMessage(request));
  message->MakeAnswer();
  // Decoded from the saved bytes, so the check covers what would be sent and not just what the
  // object reports.
  const q7sdk::Message answer = q7sdk::DecodeMessage(Saved(*message));
  EXPECT_EQ(answer.Kind(), q7sdk::MessageKind::kAnswer);
  EXPECT_EQ(answer.Integer(q7sdk::kTagSerial), 41);
  EXPECT_EQ(answer.Integer(q7sdk::kTagFunction), 702);
  EXPECT_EQ(answer.Integer(q7sdk::kTagBranch), 3);
  EXPECT_EQ(answer.Integer(q7sdk::kTagSenderId), 55);
  EXPECT_FALSE(answer.Has(q7sdk::kTagBody));
  EXPECT_FALSE(answer.Has(q7sdk::kTagReturnCode));

  const std::string before = Saved(*message);
  message->MakeAnswer();
  EXPECT_EQ(Saved(*message), before) << "an answer is no request: it stays as it is";
}

TEST(Q7SDKMessage, TagItemKeepsItsMessageAlive) {
  Q7Ptr<ITagItem> item;
  {
    auto message = NewESBMessage(0);
    // Tag 6 has no value yet: an item can be taken first and filled later.
    item = TagOf(*message, 6);
  }
  // The message's own pointer went at the brace above, so this write relies on the reference that
  // the item holds.
  item->SetInteger(4, 0);
  EXPECT_EQ(item->AsInteger(0), 4);
  EXPECT_EQ(item->TagNo(), 6);
}

TEST(Q7SDKRefCount, QueryInterfaceAndCopiesCountReferences) {
  auto packer = NewPacker(1);
  void* unknown = nullptr;
  ASSERT_EQ(packer->QueryInterface(Q7InterfaceIdOf<IQ7Unknown>::value, &unknown), kQ7Ok);
  EXPECT_EQ(unknown, static_cast<void*>(packer.get()));
  EXPECT_EQ(packer->AddRef(), 3u);  // holder + QueryInterface + this one
  // Two releases, one for AddRef and one for QueryInterface, bring the count from 3 back to the
  // holder's 1.
  packer->Release();
  packer->Release();
  // Starts as a non-null address, so the null expected below shows that a refused query clears its
  // output.
  void* other = &other;
  EXPECT_EQ(packer->QueryInterface(Q7InterfaceIdOf<IR4UnPacker>::value, &other), kQ7NoInterface);
  EXPECT_EQ(other, nullptr);
  Q7Ptr<IR4Packer> copy = packer;
  // The two pointers and this call make 3. Had the refused query kept a reference, it would be 4.
  EXPECT_EQ(packer->AddRef(), 3u);
  packer->Release();
}

// A packer filled as the answer builder fills it, read back by the unpacker.
Q7Ptr<IR4UnPacker> PackedTable() {
  // No call marks the end of a row: six values over three fields make two rows. The packer goes
  // away on return, so the reader must not depend on the packer's buffer.
  auto packer = NewPacker(1);
  packer->StartPack();
  packer->DeclareField("fund_account", 'S', 255, 4);
  packer->DeclareField("amount", 'S', 255, 4);
  packer->DeclareField("price", 'S', 255, 4);
  packer->PutText("100001");
  // The column is declared 'S' and still takes an integer; the value is stored as the text "-12".
  packer->PutInteger(-12);
  packer->PutFloat(1000.5);
  packer->PutText("100002");
  packer->PutText(" 7 ");
  packer->PutFloat(200);
  packer->FinishPack();
  return NewUnPacker(packer->PackedData(), packer->PackedLength());
}

TEST(Q7SDKPacket, UnpackerReadsWhatThePackerPacked) {
  auto reader = PackedTable();
  EXPECT_EQ(reader->RowCount(), 2);
  ASSERT_EQ(reader->ColumnCount(), 3);
  EXPECT_STREQ(reader->ColumnName(2), "price");
  ASSERT_FALSE(reader->AtEnd());
  EXPECT_STREQ(reader->FieldText("fund_account"), "100001");
  EXPECT_EQ(reader->FieldInteger("amount"), -12);
  EXPECT_DOUBLE_EQ(reader->FieldFloat("price"), 1000.5);
  EXPECT_STREQ(reader->FieldText("price"), "1000.5");
  reader->NextRow();
  // Stored as " 7 ": the spaces around a number do not stop it from being read.
  EXPECT_EQ(reader->FieldInteger("amount"), 7);
  // 200 packed as a float is written without a decimal point or trailing zeros.
  EXPECT_STREQ(reader->FieldText("price"), "200");
  reader->NextRow();
  EXPECT_TRUE(reader->AtEnd());
  reader->NextRow();
  EXPECT_TRUE(reader->AtEnd());
  EXPECT_STREQ(reader->FieldText("price"), "") << "no row past the end";
  EXPECT_EQ(reader->FieldInteger("amount"), 0);
  EXPECT_STREQ(reader->ColumnName(3), "");
}

// The bytes the server reads (and the task log shows): header, types, the
// row count, names and values, each behind a NUL.
TEST(Q7SDKPacket, PackerWritesTheTableInTheEncoding) {
  // Four values over two fields give the row count "2". The empty text still writes its NUL, which
  // is why two stand together in the expected bytes.
  auto packer = NewPacker(1);
  packer->StartPack();
  packer->DeclareField("fund_account", 'S', 255, 4);
  packer->DeclareField("amount", 'I', 255, 4);
  packer->PutText("100001");
  packer->PutInteger(-12);
  packer->PutText("");
  // Lands in the 'I' column and keeps its fraction: the declared type does not convert the value.
  packer->PutFloat(1000.5);
  packer->FinishPack();
  const std::string bytes(static_cast<const char*>(packer->PackedData()),
                          static_cast<std::size_t>(packer->PackedLength()));
  using namespace std::string_literals;
  // The literal is split where a digit follows \0, because "\01" would be read as one octal
  // escape. The s suffix keeps the bytes behind the first NUL.
  EXPECT_EQ(bytes,
            "R4P1:SI\0"
            "2\0fund_account\0amount\0"
            "100001\0-12\0\0"
            "1000.5\0"s);
}

TEST(Q7SDKPacket, FieldsReadAsTheTaskExpects) {
  auto reader = PackedTable();
  EXPECT_STREQ(reader->FieldText("no_such_field"), "");
  EXPECT_EQ(reader->FieldInteger("no_such_field"), 0);
  EXPECT_EQ(reader->FieldFloat("no_such_field"), 0.0);
  EXPECT_EQ(reader->FieldFloat("amount"), -12.0);
  EXPECT_EQ(reader->FieldInteger("price"), 0) << "1000.5 is no integer";
  EXPECT_EQ(reader->FieldFloat("fund_account"), 100001.0);
  EXPECT_EQ(reader->FieldText(nullptr), std::string());
}

// A packet that took something it cannot hold finishes with no data, so
// that no value lands in the wrong column; StartPack begins afresh.
TEST(Q7SDKPacket, WhatCannotBePackedLeavesNoPacket) {
  const struct {
    const char* what;
    void (*fill)(IR4Packer&);
  } cases[] = {
      {"a value before any field", [](IR4Packer& p) { p.PutText("x"); }},
      {"a field after a value",
       [](IR4Packer& p) {
         // If the late field were taken, "1" and "2" would pass for one full row of two columns,
         // although the row was begun with one.
         p.DeclareField("a", 'S', 255, 4);
         p.PutText("1");
         p.DeclareField("b", 'S', 255, 4);
         p.PutText("2");
       }},
      {"a short last row",
       [](IR4Packer& p) {
         p.DeclareField("a", 'S', 255, 4);
         p.DeclareField("b", 'S', 255, 4);
         p.PutText("1");
       }},
      {"a field without a name", [](IR4Packer& p) { p.DeclareField("", 'S', 255, 4); }},
      {"a type that is no letter", [](IR4Packer& p) { p.DeclareField("a", '1', 255, 4); }},
  };
  // One packer serves all the cases, so StartPack must also clear the refusal left by the case
  // before.
  auto packer = NewPacker(1);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    packer->StartPack();
    c.fill(*packer);
    packer->FinishPack();
    EXPECT_EQ(packer->PackedData(), nullptr);
    EXPECT_EQ(packer->PackedLength(), 0);
  }
  packer->StartPack();
  packer->DeclareField("a", 'S', 255, 4);
  packer->PutText("1");
  packer->FinishPack();
  packer->PutText("2");  // finished: refused, the packet stays
  auto reader = NewUnPacker(packer->PackedData(), packer->PackedLength());
  ASSERT_TRUE(reader);
  // Had the late "2" been taken, this one-column table would have two rows.
  EXPECT_EQ(reader->RowCount(), 1);
  EXPECT_THROW(NewPacker(2), MessagingError);
}

TEST(Q7SDKPacket, ReleaseDataGivesThePacketBackAndStartPackBeginsAgain) {
  auto packer = NewPacker(1);
  packer->StartPack();
  packer->FinishPack();  // no fields: an empty packet
  const void* data = packer->PackedData();
  // A table without fields is still a packet with bytes; null data is how a refused or released
  // packet shows.
  ASSERT_NE(data, nullptr);
  auto empty = NewUnPacker(data, packer->PackedLength());
  EXPECT_TRUE(empty->AtEnd());
  EXPECT_EQ(empty->ColumnCount(), 0);

  packer->ReleaseData(&data);  // not what it handed out: ignored
  EXPECT_EQ(packer->PackedData(), data);
  packer->ReleaseData(data);
  EXPECT_EQ(packer->PackedData(), nullptr);
  EXPECT_EQ(packer->PackedLength(), 0);
  // By now the packer holds no data, and giving back null must do no harm.
  packer->ReleaseData(nullptr);

  packer->StartPack();
  packer->DeclareField("error_no", 'S', 255, 4);
  packer->PutInteger(3);
  packer->FinishPack();
  auto reader = NewUnPacker(packer->PackedData(), packer->PackedLength());
  EXPECT_EQ(reader->FieldInteger("error_no"), 3);
}

TEST(Q7SDKPacket, UnpackerRefusesBadBytes) {
  // Bad bytes give an empty pointer here, where NewPacker throws for a version it does not know.
  EXPECT_FALSE(NewUnPacker(nullptr, 0));
  EXPECT_FALSE(NewUnPacker("R4P1:S", 6));
  // The pointer is good, so the length is what gets this refused; the next line has it the other
  // way round.
  EXPECT_FALSE(NewUnPacker("x", -1));
  EXPECT_FALSE(NewUnPacker(nullptr, 4));
  // Both halves are 8 bytes, and the explicit 16 leaves out the NUL that the compiler adds at the
  // end.
  const std::string one_value_short(
      "R4P1:SS\0"
      "1\0a\0b\0x\0",
      16);  // 1 row needs 2 values
  EXPECT_FALSE(NewUnPacker(one_value_short.data(), 16));
}

// The task log shows a packet with every zero byte as 0x01 and masks a
// column in every row; the packet layout must let it.
TEST(Q7SDKPacket, TheTaskLogMasksAColumnInEveryRow) {
  auto packer = NewPacker(1);
  packer->StartPack();
  for (const char* name : {"fund_account", "password", "branch_no"}) {
    packer->DeclareField(name, 'S', 255, 4);
  }
  // Passwords of six, no and two characters: the masked text must keep the length, and an empty
  // value must not shift the columns behind it.
  const char* rows[][3] = {{"100001", "secret", "8"}, {"100002", "", "9"}, {"100003", "pw", "10"}};
  for (const auto& row : rows) {
    for (const char* value : row) packer->PutText(value);
  }
  packer->FinishPack();
  std::string logged = Bytes(packer->PackedData(), packer->PackedLength());
  for (char& c : logged) {
    if (c == '\0') c = '\x01';
  }
  // The column is found by its place among the names: password is the second of three, so the
  // second value of the three in a row is masked.
  MaskLogField(logged, "password");
  // The literal is split where a hex digit follows \x01, since a hex escape takes in as many
  // digits as it finds: "\x01b" would be one character.
  EXPECT_EQ(logged,
            "R4P1:SSS\x01"
            "3\x01"
            "fund_account\x01password\x01"
            "branch_no\x01"
            "100001\x01******\x01"
            "8\x01"
            "100002\x01\x01"
            "9\x01"
            "100003\x01**\x01"
            "10\x01");
}

// The example of PROTOCOL.md, byte for byte.
TEST(Q7SDKMessage, EncodesTheDocumentedExample) {
  q7sdk::Message request;
  request.SetInteger(q7sdk::kTagKind, static_cast<std::int32_t>(q7sdk::MessageKind::kRequest));
  request.SetInteger(q7sdk::kTagSerial, 1);
  request.SetInteger(q7sdk::kTagFunction, 701);
  request.SetInteger(q7sdk::kTagBranch, 8);
  request.SetInteger(q7sdk::kTagSenderId, 1234);
  // Split so that \0 and the digit 0 stay two characters; together they would be one octal escape.
  // The length 8 keeps the NULs in the body.
  request.SetBytes(q7sdk::kTagBody, std::string("R4P1:\0"
                                                "0\0",
                                                8));
  const unsigned char expected[] = {
      0x51, 0x37, 0x01, 0x06, 0x00, 0x01, 0x00, 0x49, 0x04, 0x00, 0x00, 0x00, 0x02, 0x00,
      0x49, 0x01, 0x00, 0x00, 0x00, 0x05, 0x00, 0x49, 0xBD, 0x02, 0x00, 0x00, 0x06, 0x00,
      0x49, 0x08, 0x00, 0x00, 0x00, 0x08, 0x00, 0x42, 0x08, 0x00, 0x00, 0x00, 0x52, 0x34,
      0x50, 0x31, 0x3A, 0x00, 0x30, 0x00, 0x0C, 0x00, 0x49, 0xD2, 0x04, 0x00, 0x00};
  // The size is passed because the bytes contain zeros, at which a plain C string would end.
  EXPECT_EQ(q7sdk::EncodeMessage(request),
            std::string(reinterpret_cast<const char*>(expected), sizeof expected));
  auto empty = NewUnPacker(
      "R4P1:\0"
      "0\0",
      8);
  EXPECT_TRUE(empty->AtEnd());
}

TEST(Q7SDKConfig, LoadsAnIniFileAndChangesSettingsInMemory) {
  test::TempDir dir;
  const std::string path = dir.File("q7.ini");
  // The unnamed stream closes at the end of the statement, so the text is on disk before LoadFile
  // reads it. Mixed case, spaces around the equals sign and a value that is no number are there
  // for the checks below.
  std::ofstream(path) << "[Q7SDK]\nLogin_Name = 42\nsend_queue_size=x\n";
  auto config = NewConfig();
  EXPECT_EQ(config->LoadFile(dir.File("missing.ini").c_str()), -1);
  ASSERT_EQ(config->LoadFile(path.c_str()), 0);
  // Found under lower-case names and without the space after the equals sign.
  EXPECT_STREQ(config->GetString("q7sdk", "login_name", "-"), "42");
  EXPECT_EQ(config->GetInteger("q7sdk", "login_name", 0), 42);
  // "x" is no number, so the caller's default is returned, as it is for a setting that is absent.
  EXPECT_EQ(config->GetInteger("q7sdk", "send_queue_size", 5), 5);
  EXPECT_STREQ(config->GetString("q7sdk", "servers", "-"), "-");
  config->PutString("q7sdk", "servers", "127.0.0.1:1");
  // Names match without regard to case for settings put in memory too.
  EXPECT_STREQ(config->GetString("Q7SDK", "SERVERS", "-"), "127.0.0.1:1");

  // Overwrites the file with a section header that is never closed.
  std::ofstream(path) << "[q7sdk\nbroken\n";
  EXPECT_NE(config->LoadFile(path.c_str()), 0);
  // The setting put in memory must survive as well, so the old settings may be replaced only once
  // the new file has been read without error.
  EXPECT_STREQ(config->GetString("q7sdk", "servers", "-"), "127.0.0.1:1")
      << "a failed load changes nothing";
}

}  // namespace
}  // namespace kestrel
