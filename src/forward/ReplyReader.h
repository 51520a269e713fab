// A reply-file reader (TReplyReader): polls its file, reads each record that
// is new since its last pass with the file's record reader, and pushes every
// accepted record onto ReplyQueue for the matcher. A record whose deletion
// flag is neither blank nor '*' is no reply: never read as one, never marked,
// each stretch of them written once to the "error" log, and the scans go on
// after it; so do they after records that the header counts but the file
// does not hold.
//
// Pass is one poll of the file, which tests call without threads; the roles
// (ReplyReaders.h) are thin loops around Pass and Pause.
// A file that the path no longer names (the client removed it, or started it
// afresh), or whose header counts fewer records than the reader has read, is
// left: one task-log and one host-log line say so, and the file the path
// names now is read from its first record.
//
// A scan passes over a long stretch of records that earlier runs marked in
// large reads (a host-log line says where it goes on). After a restart late
// in the day the records that start-up found in the file are looked at after
// the newer ones, a slice each pass, so that the run's first replies are
// handed on at once rather than after a read of the whole file.
//
// A pass that found nothing new (or could not open the file) is followed by
// a pause that ends early when the file changes, so a reply reaches the
// matcher within milliseconds where the file system notifies, and within the
// pause where it does not. A pass that handed records on is followed by the
// roles' gather (kGatherPauseMs), which no change cuts short. Where waits for
// changes are dear (platform::kChangeWaitsAreCostly: on Windows every wait
// for the change notification and its re-arm is a call into the system,
// under Wine a round trip to its server, where a sleep and a read through
// the open handle are not), a pass that found nothing while records keep
// coming (one handed on within kReaderPollSpellMs) is followed by a plain
// sleep of kReaderPollMs instead, and the next pass looks at the header.
// After the spell the reader waits for notifications again, so an idle task
// does not poll.
//
// Thread safety: a reader belongs to its role's thread and owns its TDbfOpt
// and the record reader's list of values, which no other thread sees (the
// record readers mark records through the same object).
// REQUIRES: the task's Log is set.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "forward/ResponseData.h"
#include "forward/TaskState.h"
#include "forward/ValueList.h"
#include "platform/FileChange.h"

namespace kestrel {

// What tells the two readers apart (ReplyReaders.h has both); the texts are
// GBK.
struct TReplyReaderKind {
  std::string TTaskState::*file_name;
  TReplyFileGenerations TTaskState::*generations;
  TReplyFileAtStart TTaskState::*at_start;
  bool (*read_record)(TTaskState&, TDbfOpt&, TValueList&, TResponseData&);
  bool waits_for_answer_seen;  // the target file is scanned only after AnswerSeen
  std::string start_hint;
  std::string handed_on_line;  // "%d" sender id, "%d" record number
  std::string scan_exception_text;
  std::string pass_failure_text;
};

// A pause after each failed open, so that a file the client has not written
// yet costs no busy loop; and the pause of a pass that found nothing. Both
// end when the file changes. The pause after a failed pass runs out in full.
inline constexpr std::uint32_t kReaderRetryPauseMs = 1000;
inline constexpr std::uint32_t kReaderIdlePauseMs = 1000;
// The sleep between two looks at the header while records keep coming, and
// how long after the last record handed on the reader keeps looking so.
inline constexpr std::uint32_t kReaderPollMs = 1;
inline constexpr std::uint32_t kReaderPollSpellMs = 200;
// A scan starts again at the last record handed on, which is normally
// marked by then; the matcher writes marks a little later (kMarkGatherMs), so
// that record is handed on again only when it is still unmarked this long
// after it was.
inline constexpr std::uint32_t kReaderRehandAfterMs = 1000;
// How long a pause goes without looking at the stop flags.
inline constexpr std::uint32_t kReaderStopCheckMs = 100;
// After a change that brought nothing new (the matcher's marks change the
// file too), the pause first runs this long without looking at changes, so
// that a burst of marks costs one pass instead of one pass each.
inline constexpr std::uint32_t kReaderChangeBurstMs = 2;
// The most records a reader fetches in one read.
inline constexpr std::int32_t kReplyReadAhead = 64;
// A scan stops while the matcher has this many replies still to match and
// goes on after a short pause: a client that writes a backlog's replies at
// once fills no queue beyond it.
inline constexpr int kMostRepliesQueued = 4096;
inline constexpr std::uint32_t kReaderMatcherBehindPauseMs = 5;
// Failed opens after the file had been open before the host hears of it.
inline constexpr std::int32_t kReaderReportedFailures = 3;
// A file that start-up found holding more records than this has them looked
// at after the newer ones; and the most of them a pass looks at (some tens
// of megabytes, a few milliseconds from the page cache).
inline constexpr std::int32_t kStartStretchLeast = 4096;
inline constexpr std::int32_t kStartStretchRecordsPerPass = 65536;
// How often a reader looks whether the path still names the file it reads
// (a look costs an open of the path on Windows).
inline constexpr std::uint32_t kReaderReplacedCheckMs = 100;

class TReplyReader {
 public:
  TReplyReader(TTaskState& task, const TReplyReaderKind& kind, int thread_no);

  // Creates the file object and opens the file; a failure is written to the
  // host log and left to the passes to retry.
  void Start();
  // One poll. Returns the milliseconds to Pause before the next pass: 0 after
  // a pass that handed records on (the role then only gathers), else a pause.
  std::uint32_t Pass();
  // Waits `ms` after the last pass, less when the file changes (unless that
  // pass failed), or until the roles must end; while records keep coming,
  // only kReaderPollMs.
  void Pause(std::uint32_t ms);
  // Closes and frees an open file object; a closed one goes with the reader.
  void End();

  // The reader's file: its object, what was read of it, its failed opens.
  const TDbfOpt& File() const { return file_; }
  TDbfOpt& File() { return file_; }

  // Records handed on in the last pass.
  int HandedOn() const { return handed_on_; }
  // Fewer records of the start-up stretch a pass, so that a small file shows
  // the slices.
  void SetStartStretchSliceForTesting(std::int32_t records) { start_stretch_slice_ = records; }

 private:
  // Pass less the held marks.
  std::uint32_t ReadWhatIsNew();
  bool OpenIfClosed();
  // After an open: the file's generation; false (and the file closed) when
  // the path names another file by now.
  bool RegisterOpened();
  bool Replaced();
  void LeaveReplacedFile();
  void Scan();
  // The first record from `from` on that is not marked handled.
  std::int32_t FirstUnhandledRecord(std::int32_t from);
  // After the first open: the records that start-up found, but the last one
  // (the first scan's start), are left for ReadStartStretch.
  void SetStartStretch();
  bool StartStretchLeft() const { return start_next_ > 0; }
  // One slice of the start-up stretch: its unhandled records are handed on.
  void ReadStartStretch();
  // The records from `first` on that are no reply (see IsDamagedRecord), up
  // to `last`: reported in one line. Returns the record after them.
  std::int32_t PassDamagedRun(std::int32_t first, std::int32_t last);
  // The host-log line of a long stretch of handled records passed over.
  void LogHandledStretch(std::int32_t first_handled, std::int32_t last_handled,
                         std::int32_t next_read);
  static bool IsDamagedRecord(const TZtDBF& dbf);
  void NoteDamaged(std::int32_t rec_no);
  void EndDamagedStretch();
  void ReportDamaged(std::int32_t first, std::int32_t last);
  // False when the record reader did not accept the record.
  bool HandOnCurrentRecord();
  // Whether the current record is the last one handed on, less than
  // kReaderRehandAfterMs ago.
  bool HandedOnJustNow() const;
  void ReplaceFileObject();

  TTaskState& task_;
  const TReplyReaderKind& kind_;
  std::unique_ptr<platform::FileChangeWatch> watch_;  // from Start
  bool pause_ends_at_change_ = true;                  // false after a failed pass
  bool woken_by_change_ = false;                      // the last pause ended at a change
  bool polling_ = false;              // the last pass found nothing within the spell
  bool handed_on_before_ = false;     // since Start
  std::uint32_t last_handed_on_ = 0;  // tick count of the last pass that handed records on
  // The last record handed on: its number (0 for none), its file's
  // generation and when.
  std::int32_t last_rec_handed_on_ = 0;
  std::int32_t last_rec_generation_ = 0;
  std::uint32_t last_rec_handed_on_at_ = 0;
  TDbfOpt file_;
  TValueList values_;  // the record reader's list, kept for its storage
  const int thread_no_;
  int handed_on_ = 0;
  bool matcher_behind_ = false;            // the last scan stopped at kMostRepliesQueued
  std::int32_t generation_ = 0;            // of the file open now
  platform::FileIdentity identity_;        // of the file open now
  std::uint32_t last_replaced_check_ = 0;  // tick count
  std::int32_t count_at_replaced_check_ = 0;
  bool seen_open_ = false;  // open since the last reported failure
  // The stretch of records start-up found that is still to be looked at
  // (start_next_ to start_last_, 0 for none), and where its current run of
  // handled records began (for the host-log line).
  std::int32_t start_stretch_slice_ = kStartStretchRecordsPerPass;
  bool start_stretch_set_ = false;
  std::int32_t start_next_ = 0;
  std::int32_t start_last_ = 0;
  std::int32_t start_skip_from_ = 0;
  // A record whose deletion flag is neither blank nor '*' (a zero-filled
  // stretch, a torn write) is no reply; each stretch is reported once.
  std::int32_t damaged_first_ = 0;  // the stretch being read, 0 for none
  std::int32_t damaged_last_ = 0;
  std::int32_t damaged_reported_through_ = 0;
};

}  // namespace kestrel
