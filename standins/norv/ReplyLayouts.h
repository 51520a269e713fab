// The layouts of the two reply files the simulated client writes: every
// column the task reads from the answer file ("RZRQ_YD%d.dbf") and the target
// file ("RZRQ_BD%d.dbf"), in the form CreateDBFFile takes.
//
// Thread safety: constant tables.
#pragma once

#include <string>
#include <vector>

namespace kestrel::norv {

const std::vector<std::string>& AnswerFileLayout();
const std::vector<std::string>& TargetFileLayout();

// Creates the file (and its directory) with `layout` when it is missing;
// raises std::runtime_error when it cannot.
void EnsureReplyFile(const std::string& path, const std::vector<std::string>& layout);

}  // namespace kestrel::norv
