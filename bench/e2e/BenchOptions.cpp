/*
 * Ties the command line to a BenchOptions object. The parser keeps references to the caller's
 * fields and writes to them when it parses, so the object must outlive the parse. An option that
 * is not given leaves its field at the default set in the struct. The defaults named in the help
 * texts are written by hand, so a changed default has to be changed in both places.
 */
#include "BenchOptions.h"

namespace kestrel::bench {

void AddBenchOptions(CLI::App& app, BenchOptions& o) {
  app.add_flag("--default-pacing", o.default_pacing,
               "keep the seed's pacing delays (iNoReqWait 100, iReqSendedWait 10) instead of the "
               "lowest (10, a wait that a request ends, and 0)");
  app.add_option("--requests", o.requests, "requests to send (default 1000000)");
  app.add_option("--rate", o.rate,
                 "requests a second offered, 0 as fast as possible (default 10000); at 0, without "
                 "--max-waiting, the "
                 "AR server keeps at most 50000 requests unanswered (--max-in-flight), below the "
                 "task's iMaxWaiting of 100000, which would refuse the rest of a flood");
  app.add_option("--idle-seconds", o.idle_seconds,
                 "length of the idle measurement (default 60, 0 skips it)");
  // The check rejects 0 and below, so "not pinned" (cores 0) is reached by leaving the option out,
  // not by giving 0.
  app.add_option("--cores", o.cores, "pin the whole chain to this many processors (default: all)")
      ->check(CLI::PositiveNumber);
  // The leading "!" makes this a negated flag: giving it stores false in count_syscalls, which
  // starts as true.
  app.add_flag("!--no-syscall-count", o.count_syscalls,
               "do not count system calls: the trace point costs the task CPU on each call, "
               "so the CPU figures of a run without it are the task's own");
  app.add_option("--hold", o.hold,
                 "the client stand-in executes nothing until this many requests wait, then "
                 "drains them: the task's memory per waiting request and after the drain");
  app.add_option("--server-stall", o.server_stall_s,
                 "the AR simulator reads no answer for this many seconds from the first request "
                 "on: every answer must still arrive")
      ->check(CLI::NonNegativeNumber);
  // The check keeps -1 free as the mark for "not given". A 0 is accepted and is passed to the task
  // as a real limit.
  app.add_option("--max-waiting", o.max_waiting,
                 "the task's iMaxWaiting (default: the task's own); requests beyond it are "
                 "answered with the error and counted")
      ->check(CLI::NonNegativeNumber);
  app.add_option("--work-dir", o.work_dir, "work directory (default: a temporary one, removed)");
  auto* win32 = app.add_flag("--win32", o.win32,
                             "run the Windows build: kestrel-xferhost.exe with kestrel.dll and "
                             "Q7SDK.dll under Wine, the wineserver's figures beside the host's");
  // Naming --win32 and --both together is a parse error, so the code that picks the builds need
  // not rank one above the other.
  app.add_flag("--both", o.both,
               "run the Linux build, then the Windows build on the same load, and print their "
               "figures side by side")
      ->excludes(win32);
  app.add_option("--win32-build", o.win32_build_dir,
                 "the Windows build's directory (default build/win32 of the source tree); its "
                 "Wine prefix's server is started when it does not run, and stopped after");
  app.add_option("--prefill", o.prefill,
                 "write N handled records into each day file before the start (requests "
                 "executed, replies marked), as a restart late in the day finds them");
  // Only a positive time is accepted, since 0 in the field means that there is no restart.
  app.add_option("--restart-at", o.restart_at,
                 "stop the host and start it again S seconds into the load; the figures then "
                 "cover the whole run, restart included")
      ->check(CLI::PositiveNumber);
  app.add_option("--wine-run", o.wine_run,
                 "the script that runs a Windows program in that build's prefix (default "
                 "tests/support/wine/wine-run of the source tree)");
}

}  // namespace kestrel::bench
