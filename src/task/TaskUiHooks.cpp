/*
 * Builds one shared set of hooks, initially empty, on first use.
 */
#include "task/TaskUiHooks.h"

namespace kestrel {

TTaskUiHooks& TaskUiHooks() {
  static TTaskUiHooks hooks;
  return hooks;
}

}  // namespace kestrel
