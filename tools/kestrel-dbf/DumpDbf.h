// The text of `kestrel-dbf dump`: a DBF file's header, fields and records,
// with the GBK text shown in UTF-8.
#pragma once

#include <ostream>
#include <string>

namespace kestrel::tools {

// Reads without locking, as the task does; the header names the file as
// `shown_path`. Raises the engine's errors.
void DumpDbf(const std::string& path, const std::string& shown_path, bool show_blank_fields,
             std::ostream& out);

}  // namespace kestrel::tools
