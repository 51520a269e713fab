// The messaging library's interfaces, declared once for the binding and for
// the stand-in library that implements them.
//
// Each interface is COM-style: an abstract class without data and without a
// virtual destructor, whose first three operations are QueryInterface, AddRef
// and Release. The order of the operations is the library's binary interface:
// an operation's position (counted from 0 after those three) must never move,
// and every table keeps its full size. Operations named ReservedNN hold places
// that the task never calls; the library gives them a harmless body.
//
// Objects handed out by the library (factory results, Item) carry one
// reference that the receiver gives back with Release; Q7Ptr (Q7Ptr.h) does
// that. Nothing is thrown across the library's boundary, in either
// direction: an operation that cannot do what it is asked reports it through
// its result (an error code that ErrorText explains, no object, 0 or no
// data) and the callback's operations never throw into the library.
//
// Every operation and the factory functions use KESTREL_Q7_CALL: __stdcall on
// 32-bit Windows (the convention of reference-counted interfaces there), the
// platform's own convention elsewhere.
//
// Thread safety: a message, tag item, packer, unpacker or configuration
// object belongs to one thread at a time. A connection may be used from
// several threads at once.
#pragma once

#include <cstdint>

namespace kestrel {

struct Q7InterfaceId {
  std::uint32_t data1;
  std::uint16_t data2;
  std::uint16_t data3;
  std::uint8_t data4[8];

  friend constexpr bool operator==(const Q7InterfaceId&, const Q7InterfaceId&) = default;
};

// Results of QueryInterface.
inline constexpr std::int32_t kQ7Ok = 0;
inline constexpr std::int32_t kQ7NoInterface = static_cast<std::int32_t>(0x80004002u);

// The result of every reserved operation.
inline constexpr std::int32_t kQ7NotSupported = static_cast<std::int32_t>(0x80004001u);

#if defined(_WIN32) && !defined(_WIN64)
#define KESTREL_Q7_CALL __stdcall
#else
#define KESTREL_Q7_CALL
#endif

#define KESTREL_Q7_RESERVED(n) virtual std::int32_t KESTREL_Q7_CALL Reserved##n() = 0

class IQ7Unknown {
 public:
  virtual std::int32_t KESTREL_Q7_CALL QueryInterface(const Q7InterfaceId& id, void** object) = 0;
  virtual std::uint32_t KESTREL_Q7_CALL AddRef() = 0;
  virtual std::uint32_t KESTREL_Q7_CALL Release() = 0;

 protected:
  ~IQ7Unknown() = default;
};

class IConnectionInterface;

// Settings of the library, read from an ini file and changed in memory.
class IConfigInterface : public IQ7Unknown {
 public:
  // 0 when the file was read; otherwise -1 (cannot open) or the first bad line.
  virtual std::int32_t KESTREL_Q7_CALL LoadFile(const char* path) = 0;  // 0
  // The value, or `def` when missing; valid until the setting changes.
  virtual const char* KESTREL_Q7_CALL GetString(const char* section, const char* key,
                                                const char* def) = 0;
  virtual std::int32_t KESTREL_Q7_CALL GetInteger(const char* section, const char* key,
                                                  std::int32_t def) = 0;
  KESTREL_Q7_RESERVED(03);
  virtual void KESTREL_Q7_CALL PutString(const char* section, const char* key,
                                         const char* value) = 0;  // 4
  virtual void KESTREL_Q7_CALL PutInteger(const char* section, const char* key,
                                          std::int32_t value) = 0;  // 5

 protected:
  ~IConfigInterface() = default;
};

// Events of a connection, called on the connection's own thread.
class IConnectionCallback : public IQ7Unknown {
 public:
  virtual void KESTREL_Q7_CALL OnConnected(IConnectionInterface* connection) = 0;  // 0
  virtual void KESTREL_Q7_CALL Reserved01(IConnectionInterface* connection) = 0;
  virtual void KESTREL_Q7_CALL OnLoggedIn(IConnectionInterface* connection) = 0;  // 2
  virtual void KESTREL_Q7_CALL OnClosed(IConnectionInterface* connection) = 0;    // 3
  virtual void KESTREL_Q7_CALL Reserved04(IConnectionInterface* connection, std::int32_t,
                                          std::int32_t, std::int32_t, std::int32_t) = 0;
  virtual void KESTREL_Q7_CALL Reserved05(IConnectionInterface* connection, std::int32_t,
                                          std::int32_t, std::int32_t) = 0;
  // One received message; `data` is valid only during the call.
  virtual void KESTREL_Q7_CALL DataReceived(IConnectionInterface* connection, std::int32_t reserved,
                                            const void* data, std::int32_t length) = 0;  // 6
  virtual void KESTREL_Q7_CALL Reserved07(IConnectionInterface* connection, std::int32_t,
                                          std::int32_t, std::int32_t, std::int32_t,
                                          std::int32_t) = 0;
  virtual void KESTREL_Q7_CALL Reserved08(IConnectionInterface* connection, std::int32_t,
                                          std::int32_t, std::int32_t) = 0;
  virtual void KESTREL_Q7_CALL Reserved09(IConnectionInterface* connection, std::int32_t,
                                          std::int32_t, std::int32_t) = 0;
  virtual void KESTREL_Q7_CALL Reserved10(IConnectionInterface* connection, std::int32_t,
                                          std::int32_t, std::int32_t) = 0;
  virtual void KESTREL_Q7_CALL Reserved11(IConnectionInterface* connection, std::int32_t,
                                          std::int32_t) = 0;
  virtual void KESTREL_Q7_CALL Reserved12(IConnectionInterface* connection, std::int32_t,
                                          std::int32_t, std::int32_t) = 0;
  virtual void KESTREL_Q7_CALL Reserved13(IConnectionInterface* connection, std::int32_t,
                                          std::int32_t, std::int32_t, std::int32_t) = 0;

 protected:
  ~IConnectionCallback() = default;
};

// Status bits of a connection.
inline constexpr std::int32_t kQ7StatusInitialized = 0x01;
inline constexpr std::int32_t kQ7StatusConnecting = 0x02;
inline constexpr std::int32_t kQ7StatusTcpConnected = 0x10;
inline constexpr std::int32_t kQ7StatusUsable = 0x20;

// Send modes of SendRaw.
inline constexpr std::int32_t kQ7SendWait = 0;    // returns once the bytes are written
inline constexpr std::int32_t kQ7SendQueued = 1;  // returns once the bytes are queued

class IConnectionInterface : public IQ7Unknown {
 public:
  // The callback (or none) receives the events; 0 on success.
  virtual std::int32_t KESTREL_Q7_CALL Initialize(IConnectionCallback* callback) = 0;  // 0
  // Connects to the configured servers in order; 0 when usable, else an error code.
  virtual std::int32_t KESTREL_Q7_CALL ConnectWait(std::int32_t timeout_ms) = 0;  // 1
  // Closes the connection; no callback runs once it has returned.
  virtual void KESTREL_Q7_CALL Disconnect() = 0;  // 2
  // Sends one encoded message; raises when it cannot be sent.
  virtual std::int32_t KESTREL_Q7_CALL SendRaw(const void* data, std::int32_t length,
                                               std::int32_t mode) = 0;  // 3
  KESTREL_Q7_RESERVED(04);
  KESTREL_Q7_RESERVED(05);
  KESTREL_Q7_RESERVED(06);
  KESTREL_Q7_RESERVED(07);
  KESTREL_Q7_RESERVED(08);
  KESTREL_Q7_RESERVED(09);
  virtual std::int32_t KESTREL_Q7_CALL StatusBits() = 0;  // 10
  KESTREL_Q7_RESERVED(11);
  // A readable text for an error code, valid on the calling thread until its next call.
  virtual const char* KESTREL_Q7_CALL ErrorText(std::int32_t code) = 0;  // 12
  KESTREL_Q7_RESERVED(13);
  KESTREL_Q7_RESERVED(14);
  KESTREL_Q7_RESERVED(15);
  KESTREL_Q7_RESERVED(16);
  KESTREL_Q7_RESERVED(17);
  KESTREL_Q7_RESERVED(18);
  KESTREL_Q7_RESERVED(19);
  KESTREL_Q7_RESERVED(20);
  KESTREL_Q7_RESERVED(21);
  KESTREL_Q7_RESERVED(22);
  KESTREL_Q7_RESERVED(23);
  KESTREL_Q7_RESERVED(24);
  KESTREL_Q7_RESERVED(25);
  KESTREL_Q7_RESERVED(26);
  KESTREL_Q7_RESERVED(27);
  KESTREL_Q7_RESERVED(28);
  KESTREL_Q7_RESERVED(29);
  KESTREL_Q7_RESERVED(30);
  KESTREL_Q7_RESERVED(31);
  KESTREL_Q7_RESERVED(32);
  KESTREL_Q7_RESERVED(33);
  KESTREL_Q7_RESERVED(34);
  KESTREL_Q7_RESERVED(35);
  KESTREL_Q7_RESERVED(36);
  KESTREL_Q7_RESERVED(37);
  KESTREL_Q7_RESERVED(38);
  KESTREL_Q7_RESERVED(39);
  KESTREL_Q7_RESERVED(40);
  KESTREL_Q7_RESERVED(41);
  KESTREL_Q7_RESERVED(42);
  KESTREL_Q7_RESERVED(43);
  KESTREL_Q7_RESERVED(44);

 protected:
  ~IConnectionInterface() = default;
};

// The value of one tag of a message (one value, at index 0).
class ITagItem : public IQ7Unknown {
 public:
  virtual std::int32_t KESTREL_Q7_CALL TagNo() = 0;                        // 0
  virtual std::int32_t KESTREL_Q7_CALL AsInteger(std::int32_t index) = 0;  // 1
  // The byte value; valid until the message changes.
  virtual const void* KESTREL_Q7_CALL RawBytes(std::int32_t* length, std::int32_t index) = 0;  // 2
  KESTREL_Q7_RESERVED(03);
  KESTREL_Q7_RESERVED(04);
  virtual void KESTREL_Q7_CALL SetInteger(std::int32_t value, std::int32_t index) = 0;  // 5
  virtual void KESTREL_Q7_CALL SetRawBytes(const void* data, std::int32_t length) = 0;  // 6
  KESTREL_Q7_RESERVED(07);
  KESTREL_Q7_RESERVED(08);
  KESTREL_Q7_RESERVED(09);

 protected:
  ~ITagItem() = default;
};

class IESBMessage : public IQ7Unknown {
 public:
  // The value holder of a tag (a new reference), also for a tag not yet set.
  virtual ITagItem* KESTREL_Q7_CALL Item(std::int32_t tag) = 0;                       // 0
  virtual void KESTREL_Q7_CALL LoadBytes(const void* data, std::int32_t length) = 0;  // 1
  // The encoded message; valid until the message changes.
  virtual const void* KESTREL_Q7_CALL SaveBytes(std::int32_t* length) = 0;  // 2
  virtual void KESTREL_Q7_CALL Clear() = 0;                                 // 3
  virtual bool KESTREL_Q7_CALL HasTag(std::int32_t tag) = 0;                // 4
  KESTREL_Q7_RESERVED(05);
  // A loaded request becomes the answer that goes back to its sender.
  virtual void KESTREL_Q7_CALL MakeAnswer() = 0;  // 6
  KESTREL_Q7_RESERVED(07);
  KESTREL_Q7_RESERVED(08);
  KESTREL_Q7_RESERVED(09);
  KESTREL_Q7_RESERVED(10);
  KESTREL_Q7_RESERVED(11);
  KESTREL_Q7_RESERVED(12);
  KESTREL_Q7_RESERVED(13);

 protected:
  ~IESBMessage() = default;
};

// Builds a packet: columns first, then values row by row.
class IR4Packer : public IQ7Unknown {
 public:
  KESTREL_Q7_RESERVED(00);
  virtual void KESTREL_Q7_CALL StartPack() = 0;  // 1
  KESTREL_Q7_RESERVED(02);
  virtual void KESTREL_Q7_CALL DeclareField(const char* name, char type, std::int32_t width,
                                            std::int32_t scale) = 0;  // 3
  virtual void KESTREL_Q7_CALL PutText(const char* text) = 0;         // 4
  virtual void KESTREL_Q7_CALL PutInteger(std::int32_t value) = 0;    // 5
  virtual void KESTREL_Q7_CALL PutFloat(double value) = 0;            // 6
  KESTREL_Q7_RESERVED(07);
  KESTREL_Q7_RESERVED(08);
  virtual void KESTREL_Q7_CALL FinishPack() = 0;  // 9
  // The finished packet, or none before FinishPack and after ReleaseData.
  virtual const void* KESTREL_Q7_CALL PackedData() = 0;     // 10
  virtual std::int32_t KESTREL_Q7_CALL PackedLength() = 0;  // 11
  KESTREL_Q7_RESERVED(12);
  KESTREL_Q7_RESERVED(13);
  KESTREL_Q7_RESERVED(14);
  KESTREL_Q7_RESERVED(15);
  virtual void KESTREL_Q7_CALL ReleaseData(const void* data) = 0;  // 16
  KESTREL_Q7_RESERVED(17);
  KESTREL_Q7_RESERVED(18);
  KESTREL_Q7_RESERVED(19);
  KESTREL_Q7_RESERVED(20);
  KESTREL_Q7_RESERVED(21);
  KESTREL_Q7_RESERVED(22);

 protected:
  ~IR4Packer() = default;
};

// Reads a packet row by row; fields are looked up by column name. A column
// that the packet does not have reads as the empty text or 0.
class IR4UnPacker : public IQ7Unknown {
 public:
  virtual std::int32_t KESTREL_Q7_CALL RowCount() = 0;                      // 0
  virtual std::int32_t KESTREL_Q7_CALL ColumnCount() = 0;                   // 1
  virtual const char* KESTREL_Q7_CALL ColumnName(std::int32_t column) = 0;  // 2
  KESTREL_Q7_RESERVED(03);
  KESTREL_Q7_RESERVED(04);
  KESTREL_Q7_RESERVED(05);
  KESTREL_Q7_RESERVED(06);
  virtual const char* KESTREL_Q7_CALL FieldText(const char* name) = 0;  // 7
  KESTREL_Q7_RESERVED(08);
  KESTREL_Q7_RESERVED(09);
  KESTREL_Q7_RESERVED(10);
  virtual double KESTREL_Q7_CALL FieldFloat(const char* name) = 0;  // 11
  KESTREL_Q7_RESERVED(12);
  virtual std::int32_t KESTREL_Q7_CALL FieldInteger(const char* name) = 0;  // 13
  KESTREL_Q7_RESERVED(14);
  KESTREL_Q7_RESERVED(15);
  KESTREL_Q7_RESERVED(16);
  virtual void KESTREL_Q7_CALL NextRow() = 0;  // 17
  virtual bool KESTREL_Q7_CALL AtEnd() = 0;    // 18
  KESTREL_Q7_RESERVED(19);
  KESTREL_Q7_RESERVED(20);
  KESTREL_Q7_RESERVED(21);
  KESTREL_Q7_RESERVED(22);
  KESTREL_Q7_RESERVED(23);
  KESTREL_Q7_RESERVED(24);
  KESTREL_Q7_RESERVED(25);
  virtual const void* KESTREL_Q7_CALL PackedData() = 0;     // 26
  virtual std::int32_t KESTREL_Q7_CALL PackedLength() = 0;  // 27

 protected:
  ~IR4UnPacker() = default;
};

// Interface ids, for QueryInterface.
template <class Interface>
struct Q7InterfaceIdOf;

#define KESTREL_Q7_INTERFACE_ID(Interface, d1, d2, d3, b0, b1, b2, b3, b4, b5, b6, b7)  \
  template <>                                                                           \
  struct Q7InterfaceIdOf<Interface> {                                                   \
    static constexpr Q7InterfaceId value{d1, d2, d3, {b0, b1, b2, b3, b4, b5, b6, b7}}; \
  }

KESTREL_Q7_INTERFACE_ID(IQ7Unknown, 0x00000000, 0x0000, 0x0000, 0xC0, 0, 0, 0, 0, 0, 0, 0x46);
KESTREL_Q7_INTERFACE_ID(IConfigInterface, 0x51370001, 0x4B53, 0x4451, 0x8A, 0x01, 0x6B, 0x65, 0x73,
                        0x74, 0x72, 0x01);
KESTREL_Q7_INTERFACE_ID(IConnectionCallback, 0x51370002, 0x4B53, 0x4451, 0x8A, 0x01, 0x6B, 0x65,
                        0x73, 0x74, 0x72, 0x02);
KESTREL_Q7_INTERFACE_ID(IConnectionInterface, 0x51370003, 0x4B53, 0x4451, 0x8A, 0x01, 0x6B, 0x65,
                        0x73, 0x74, 0x72, 0x03);
KESTREL_Q7_INTERFACE_ID(ITagItem, 0x51370004, 0x4B53, 0x4451, 0x8A, 0x01, 0x6B, 0x65, 0x73, 0x74,
                        0x72, 0x04);
KESTREL_Q7_INTERFACE_ID(IESBMessage, 0x51370005, 0x4B53, 0x4451, 0x8A, 0x01, 0x6B, 0x65, 0x73, 0x74,
                        0x72, 0x05);
KESTREL_Q7_INTERFACE_ID(IR4Packer, 0x51370006, 0x4B53, 0x4451, 0x8A, 0x01, 0x6B, 0x65, 0x73, 0x74,
                        0x72, 0x06);
KESTREL_Q7_INTERFACE_ID(IR4UnPacker, 0x51370007, 0x4B53, 0x4451, 0x8A, 0x01, 0x6B, 0x65, 0x73, 0x74,
                        0x72, 0x07);

#undef KESTREL_Q7_INTERFACE_ID

}  // namespace kestrel

// The library's exported factory functions, looked up by these names.
extern "C" {
using Q7NewConfigFn = kestrel::IConfigInterface*(KESTREL_Q7_CALL*)();
using Q7NewConnectionFn =
    kestrel::IConnectionInterface*(KESTREL_Q7_CALL*)(kestrel::IConfigInterface* config);
using Q7NewESBMessageFn = kestrel::IESBMessage*(KESTREL_Q7_CALL*)(std::int32_t kind);
using Q7NewPackerFn = kestrel::IR4Packer*(KESTREL_Q7_CALL*)(std::int32_t version);
using Q7NewUnPackerFn = kestrel::IR4UnPacker*(KESTREL_Q7_CALL*)(const void* data,
                                                                std::int32_t length);
}
