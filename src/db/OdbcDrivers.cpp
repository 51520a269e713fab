/*
 * Supplies what the choice of an Oracle driver needs: the name configured in the ini file and a
 * function that lists the installed drivers. The ini file is read at once, while the drivers are
 * enumerated only when that function is called.
 */
#include <algorithm>

#include "db/OdbcConnectionString.h"
#include "db/OdbcHandle.h"
#include "platform/Gbk.h"
#include "platform/IniFile.h"
#include "platform/Process.h"

namespace kestrel::odbc {

std::vector<std::string> InstalledDrivers(SQLHANDLE environment) {
  std::vector<std::string> names;
  SQLUSMALLINT direction = SQL_FETCH_FIRST;
  for (;;) {
    std::u16string name(512, u'\0');
    SQLWCHAR attributes[2] = {};
    SQLSMALLINT name_length = 0;
    SQLSMALLINT attributes_length = 0;
    const SQLRETURN rc =
        SQLDriversW(environment, direction, Wide(name), static_cast<SQLSMALLINT>(name.size()),
                    &name_length, attributes, 2, &attributes_length);
    // SQL_SUCCESS_WITH_INFO only cuts the attributes, which are not read.
    if (!Succeeded(rc)) break;
    // Drops the zero padding; a reported length of 600 is limited to the 511 characters that fit.
    name.resize(std::min<std::size_t>(static_cast<std::size_t>(name_length), name.size() - 1));
    names.push_back(platform::Utf16ToGbk(name));
    // Staying on SQL_FETCH_FIRST would return the first driver for ever.
    direction = SQL_FETCH_NEXT;
  }
  return names;
}

OdbcDriverChoice DriverChoice(SQLHANDLE environment) {
  const platform::IniFile ini(platform::HostExecutableDir() + "ZtServerInfo.ini");
  return {ini.ReadString(kOracleDriverSection, kOracleDriverKey, ""),
          [environment] { return InstalledDrivers(environment); }};
}

}  // namespace kestrel::odbc
