// The binary interface of the messaging library: where each operation stands
// in its interface's table, and that the interfaces carry nothing else.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>

#include "messaging/Q7SDKInterfaces.h"
#include "messaging/U_Q7Communication.h"
#include "q7sdk/Message.h"

namespace kestrel {
namespace {

// The table slot of a virtual operation, from its member pointer: in the
// Itanium C++ ABI that is 1 + the operation's byte offset in the table.
template <class C, class F>
long SlotOf(F C::*operation) {
  // Mirrors how the Itanium C++ ABI lays out a member function pointer: two words, the first
  // describing the operation and the second the shift applied to the object pointer before the
  // call.
  struct Representation {
    std::uintptr_t ptr;
    std::ptrdiff_t adjust;
  };
  // Guards the copy below: where member pointers have another size, the test fails to compile
  // instead of reading half a pointer or past its end.
  static_assert(sizeof(operation) == sizeof(Representation));
  Representation r;
  // The language has no cast from a member pointer to an integer, so the bytes are copied out.
  std::memcpy(&r, &operation, sizeof r);
  // An even first word is the address of a non-virtual function, and a nonzero shift means the
  // operation sits in a secondary base's table. Neither has a slot in the interface's own table.
  // The answer -1 can match no case below, where the smallest expected slot is 0.
  if ((r.ptr & 1) == 0 || r.adjust != 0) return -1;
  // With 8-byte pointers, a first word of 49 gives (49 - 1) / 8 = slot 6.
  return static_cast<long>((r.ptr - 1) / sizeof(void*));
}

// A size of one pointer leaves room for the table pointer alone. A virtual destructor has to be
// ruled out separately, because it would not change the size but would add entries to the table
// and move the operations declared after it.
template <class... I>
constexpr bool NoDataAndNoVirtualDestructor() {
  return ((sizeof(I) == sizeof(void*) && !std::has_virtual_destructor_v<I>)&&...);
}
static_assert(NoDataAndNoVirtualDestructor<IQ7Unknown, IConfigInterface, IConnectionCallback,
                                           IConnectionInterface, ITagItem, IESBMessage, IR4Packer,
                                           IR4UnPacker>());

#if defined(_WIN32) && !defined(_WIN64)
// On 32-bit Windows the operations and factories are __stdcall, as the
// maker's reference-counted interfaces are.
static_assert(std::is_same_v<decltype(&IConnectionInterface::SendRaw),
                             std::int32_t (__stdcall IConnectionInterface::*)(
                                 const void*, std::int32_t, std::int32_t)>);
// The calling convention is part of a member pointer's type here, so is_same also fails when only
// __stdcall is missing. With __stdcall the called function removes the arguments from the stack;
// if the two sides disagreed, the stack would be off after the call.
static_assert(
    std::is_same_v<decltype(&IQ7Unknown::Release), std::uint32_t (__stdcall IQ7Unknown::*)()>);
static_assert(std::is_same_v<Q7NewUnPackerFn, IR4UnPacker*(__stdcall*)(const void*, std::int32_t)>);
#endif

// Slots count the three reference-counting operations first; the last entry
// of each interface pins its table's full size.
TEST(Q7SDKLayout, OperationsStandAtTheirPositions) {
  // Pairs the slot measured from the member pointer with the position expected of it. Positions
  // start at 0 with an interface's first own operation, so the reference-counting operations have
  // negative ones.
  struct Case {
    const char* operation;
    long slot;
    long position;
  };
  const Case cases[] = {
      {"QueryInterface", SlotOf(&IQ7Unknown::QueryInterface), -3},
      {"Release", SlotOf(&IQ7Unknown::Release), -1},
      {"IConfigInterface::LoadFile", SlotOf(&IConfigInterface::LoadFile), 0},
      {"IConfigInterface::PutString", SlotOf(&IConfigInterface::PutString), 4},
      {"IConfigInterface::last", SlotOf(&IConfigInterface::PutInteger), 5},
      {"IConnectionInterface::Initialize", SlotOf(&IConnectionInterface::Initialize), 0},
      {"IConnectionInterface::ConnectWait", SlotOf(&IConnectionInterface::ConnectWait), 1},
      {"IConnectionInterface::Disconnect", SlotOf(&IConnectionInterface::Disconnect), 2},
      {"IConnectionInterface::SendRaw", SlotOf(&IConnectionInterface::SendRaw), 3},
      {"IConnectionInterface::StatusBits", SlotOf(&IConnectionInterface::StatusBits), 10},
      {"IConnectionInterface::ErrorText", SlotOf(&IConnectionInterface::ErrorText), 12},
      {"IConnectionInterface::last", SlotOf(&IConnectionInterface::Reserved44), 44},
      {"IConnectionCallback::DataReceived", SlotOf(&IConnectionCallback::DataReceived), 6},
      {"IConnectionCallback::last", SlotOf(&IConnectionCallback::Reserved13), 13},
      {"IESBMessage::Item", SlotOf(&IESBMessage::Item), 0},
      {"IESBMessage::LoadBytes", SlotOf(&IESBMessage::LoadBytes), 1},
      {"IESBMessage::SaveBytes", SlotOf(&IESBMessage::SaveBytes), 2},
      {"IESBMessage::MakeAnswer", SlotOf(&IESBMessage::MakeAnswer), 6},
      {"IESBMessage::last", SlotOf(&IESBMessage::Reserved13), 13},
      {"ITagItem::AsInteger", SlotOf(&ITagItem::AsInteger), 1},
      {"ITagItem::RawBytes", SlotOf(&ITagItem::RawBytes), 2},
      {"ITagItem::SetInteger", SlotOf(&ITagItem::SetInteger), 5},
      {"ITagItem::SetRawBytes", SlotOf(&ITagItem::SetRawBytes), 6},
      {"ITagItem::last", SlotOf(&ITagItem::Reserved09), 9},
      {"IR4Packer::StartPack", SlotOf(&IR4Packer::StartPack), 1},
      {"IR4Packer::DeclareField", SlotOf(&IR4Packer::DeclareField), 3},
      {"IR4Packer::PutText", SlotOf(&IR4Packer::PutText), 4},
      {"IR4Packer::PutInteger", SlotOf(&IR4Packer::PutInteger), 5},
      {"IR4Packer::PutFloat", SlotOf(&IR4Packer::PutFloat), 6},
      {"IR4Packer::FinishPack", SlotOf(&IR4Packer::FinishPack), 9},
      {"IR4Packer::PackedData", SlotOf(&IR4Packer::PackedData), 10},
      {"IR4Packer::PackedLength", SlotOf(&IR4Packer::PackedLength), 11},
      {"IR4Packer::ReleaseData", SlotOf(&IR4Packer::ReleaseData), 16},
      {"IR4Packer::last", SlotOf(&IR4Packer::Reserved22), 22},
      {"IR4UnPacker::FieldText", SlotOf(&IR4UnPacker::FieldText), 7},
      {"IR4UnPacker::FieldFloat", SlotOf(&IR4UnPacker::FieldFloat), 11},
      {"IR4UnPacker::FieldInteger", SlotOf(&IR4UnPacker::FieldInteger), 13},
      {"IR4UnPacker::NextRow", SlotOf(&IR4UnPacker::NextRow), 17},
      {"IR4UnPacker::AtEnd", SlotOf(&IR4UnPacker::AtEnd), 18},
      {"IR4UnPacker::PackedData", SlotOf(&IR4UnPacker::PackedData), 26},
      {"IR4UnPacker::PackedLength", SlotOf(&IR4UnPacker::PackedLength), 27},
  };
  // QueryInterface at -3 lands in slot 0 and SendRaw at 3 in slot 6. EXPECT rather than ASSERT
  // lets one run report every operation that has moved.
  for (const Case& c : cases) EXPECT_EQ(c.slot, 3 + c.position) << c.operation;
}

// The library calls the task's receiver through the raw table, as code
// compiled elsewhere would: slot 9 must reach TQ7Comm's receive path.
TEST(Q7SDKLayout, LibraryReachesTheReceiverThroughItsTable) {
  TQ7Comm comm(7, 15, false);
  std::int32_t seen_sender = 0;
  // The sender starts at 0 and is written only here, so finding 1234 afterwards proves that the
  // call arrived and that the message was decoded on the way.
  comm.OnRawReceive = [&](std::int32_t, std::int32_t, std::int32_t sender, const void*,
                          std::int32_t) { seen_sender = sender; };
  q7sdk::Message request;
  request.SetInteger(q7sdk::kTagFunction, 701);
  request.SetInteger(q7sdk::kTagBranch, 8);
  request.SetInteger(q7sdk::kTagSenderId, 1234);
  const std::string bytes = q7sdk::EncodeMessage(request);

  using DataReceivedFn =
      void (*)(void* self, IConnectionInterface*, std::int32_t, const void*, std::int32_t);
  // An object with virtual operations begins with the pointer to its table, so reading the first
  // word through the untyped pointer yields the table itself.
  void* receiver = comm.Callback.get();
  void** table = *static_cast<void***>(receiver);
  // DataReceived is at position 6, hence 3 + 6 = 9. A raw table entry is a plain function, so the
  // object has to be passed explicitly as the first argument. The connection is null, so the
  // receive path has to manage without one.
  reinterpret_cast<DataReceivedFn>(table[9])(receiver, nullptr, 0, bytes.data(),
                                             static_cast<std::int32_t>(bytes.size()));
  EXPECT_EQ(seen_sender, 1234);
}

}  // namespace
}  // namespace kestrel
