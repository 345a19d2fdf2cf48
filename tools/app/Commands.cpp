/*
 * Prints a command's JSON document as one line on stdout, flushing at once.
 */
#include "tools/app/Commands.h"

#include <iostream>

#include "platform/foundation/JSON.h"

namespace quillory::app {

void printJSON(const boost::json::value& document) {
  std::cout << platform::jsonio::serialize(document) << '\n' << std::flush;
}

}  // namespace quillory::app
