/*
 * Converts between GBK strings and QString by way of UTF-16, QString's own encoding.
 */
#include "ui/GbkQt.h"

#include "platform/Gbk.h"

namespace kestrel {

QString QStringFromGbk(const std::string& gbk) {
  return QString::fromStdU16String(platform::GbkToUtf16(gbk));
}

std::string GbkFromQString(const QString& text) {
  return platform::Utf16ToGbk(text.toStdU16String());
}

}  // namespace kestrel
