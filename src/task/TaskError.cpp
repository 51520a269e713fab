/*
 * Rethrows the exception being handled to read its text; with none active, throw calls
 * std::terminate.
 */
#include "task/TaskError.h"

#include <exception>

namespace kestrel {

std::string CurrentErrorMessage() {
  try {
    throw;
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "unknown exception";
  }
}

}  // namespace kestrel
