// Fixtures of the DBF tests: small files, raw bytes, helper processes.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "support/RunCommand.h"
#include "support/TempDir.h"

namespace kestrel::test {

// Four columns, header length 161, record length 22:
// NAME C 6 at 1, QTY N 5 at 7, PRICE F 8.2 at 12, BYZD C 2 at 20.
const std::vector<std::string>& SmallLayout();
inline constexpr int kSmallHeaderLength = 161;
inline constexpr int kSmallRecordLength = 22;

// A new file of the small layout holding `names.size()` records.
std::string MakeSmallFile(const TempDir& dir, const std::string& file,
                          const std::vector<std::string>& names = {});

// The DbfError message that `action` raises, or "(no error)".
std::string ErrorOf(const std::function<void()>& action);

std::vector<std::uint8_t> ReadAllBytes(const std::string& path);
void WriteAllBytes(const std::string& path, const std::vector<std::uint8_t>& bytes);
void WriteBytesAt(const std::string& path, std::int64_t offset,
                  const std::vector<std::uint8_t>& bytes);

// A binary of the build (tools and test helpers), quoted for the shell.
std::string BinaryPath(const std::string& name);
// Appends `count` request records with WBZDYXH = first_id, first_id + 1, ...
// from a separate process (the command line, to run or to put in the background).
std::string AppenderCommand(const std::string& path, int count, int first_id);

}  // namespace kestrel::test
