// kestrel-norv's command line, and the settings it takes from the task's
// database when given one: the three directories, the scramble key and the
// business date, as the task itself would read them. Options given on the
// command line win over the database.
//
// Thread safety: plain functions on the caller's thread.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>

#include "norv/Accounts.h"
#include "norv/NorvClient.h"

namespace kestrel::norv {

struct OptionError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct TNorvOptions {
  TNorvSettings Settings;  // Context.Accounts points into Accounts
  std::unique_ptr<TAccounts> Accounts;
  std::uint32_t PollMs = 50;
  std::optional<double> RunForSeconds;
  std::int64_t Hold = 0;  // request records to wait for before executing any; 0: none
};

// Parses argv; nullopt with `exit_code` set when the program should end at
// once (--help, or a usage error already printed). Throws OptionError,
// AccountError, or the database's error.
std::optional<TNorvOptions> ParseNorvOptions(int argc, char** argv, int& exit_code);

}  // namespace kestrel::norv
