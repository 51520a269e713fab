// The threads library linked into kestrel.dll keeps a record, with two
// handles, of each thread it did not start that called into it, and releases
// it only when that thread ends. A host's thread may outlive the library (a
// pool of worker threads kept past FreeLibrary), so the record of a host
// thread is released whenever it leaves the library for good: at the end of
// RunKESTRELTask, and for the unloading thread at the unload. A later call on
// the same thread makes a new one.
//
// Thread safety: releases the calling thread's record only; call it last on
// the way out, when nothing of the library runs on this thread any more.
#pragma once

namespace kestrel {

void ReleaseHostThreadRecord() noexcept;

}  // namespace kestrel
