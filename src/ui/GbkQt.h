// GBK text at the widgets: every caption and message of the monitor is a GBK
// std::string inside the system and becomes a QString only here.
//
// Thread safety: plain functions, any thread.
#pragma once

#include <QString>
#include <string>

namespace kestrel {

QString QStringFromGbk(const std::string& gbk);
std::string GbkFromQString(const QString& text);

// A system text written as a UTF-8 literal, for a widget.
inline QString QtText(const char* utf8) { return QString::fromUtf8(utf8); }

}  // namespace kestrel
