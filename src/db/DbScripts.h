// The schema and the demo seed (db/schema.sql, db/demo-seed.sql), built into
// the program so that the tool and the test fixtures need no source tree.
// UTF-8 text for RunSqlScript.
#pragma once

#include <string_view>

namespace kestrel {

std::string_view SchemaSql();
std::string_view DemoSeedSql();

}  // namespace kestrel
