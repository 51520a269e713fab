/*
 * Checks lookup, defaults and saving of ini files. Section and key names match in any case, for
 * reading and for writing, and a missing or unusable value yields the caller's default.
 */
#include "platform/IniFile.h"

#include <gtest/gtest.h>

#include <fstream>

#include "support/TempDir.h"

namespace kestrel::platform {
namespace {

TEST(IniFile, ReadsCaseInsensitivelyWithDefaults) {
  test::TempDir dir;
  // The temporary stream closes at the end of the statement, so the text is on disk before IniFile
  // reads it.
  std::ofstream(dir.File("a.ini")) << "[WriteLog]\nLogLevel=-1\nText = a;b\n";
  IniFile ini(dir.File("a.ini"));
  EXPECT_TRUE(ini.existed());
  EXPECT_EQ(ini.ReadInteger("writelog", "LOGLEVEL", 5), -1);
  // Blanks around the equals sign are dropped, but the semicolon belongs to the value and starts
  // no comment.
  EXPECT_EQ(ini.ReadString("WriteLog", "text", ""), "a;b");
  EXPECT_EQ(ini.ReadInteger("WriteLog", "Missing", 5), 5);
  EXPECT_EQ(ini.ReadInteger("WriteLog", "Text", 9), 9);  // not a number
  EXPECT_EQ(ini.ReadString("Other", "LogLevel", "d"), "d");
}

TEST(IniFile, WriteThenReadBack) {
  test::TempDir dir;
  IniFile ini(dir.File("new.ini"));
  EXPECT_FALSE(ini.existed());
  ini.WriteString("q7sdk", "servers", "127.0.0.1:1;127.0.0.1:2");
  ini.WriteString("Q7SDK", "LOGIN_NAME", "kestrel");
  ini.WriteString("q7sdk", "servers", "127.0.0.1:3");
  ini.Save();
  // A second object reads the file afresh, so these values can only come from what Save wrote.
  IniFile back(dir.File("new.ini"));
  EXPECT_EQ(back.ReadString("q7sdk", "servers", ""), "127.0.0.1:3");
  EXPECT_EQ(back.ReadString("q7sdk", "login_name", ""), "kestrel");
}

}  // namespace
}  // namespace kestrel::platform
