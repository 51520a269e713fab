// Running a query's statement with the Oracle retry rule: an error whose
// message holds "ORA-" is tried again, with the connection reopened, up to
// three more times; any other error is raised after the first attempt. Each
// failure is followed by a plain pause (3 s unless told otherwise), also the
// last, before the error is raised.
//
// Thread safety: one process-wide lock serialises every ztOpenSql, pauses
// included; the query itself belongs to the caller (hold a TLockAdoQuery's
// Lock around the call and the reading of its rows).
#pragma once

#include <cstdint>
#include <string>

#include "db/DbQuery.h"

namespace kestrel {

constexpr std::uint32_t kOpenSqlRetryPauseMs = 3000;

// Closes the query, gives it `sql` with `params` and opens it. Throws DbError
// with the last error's message followed by "[SQL]" and the statement text
// (with its placeholders, never the values); a null query is refused.
void ztOpenSql(DbQuery* query, const std::string& sql, const DbParams& params = {},
               std::uint32_t retry_pause_ms = kOpenSqlRetryPauseMs);

}  // namespace kestrel
