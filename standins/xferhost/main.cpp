// kestrel-xferhost: a host process for the task library (see HostSession.h).
#include <QApplication>
#include <QDir>
#include <cstdio>
#include <exception>
#include <optional>

#include "platform/Gbk.h"
#include "platform/Process.h"
#include "xferhost/HostOptions.h"
#include "xferhost/HostSession.h"
#include "xferhost/TaskLibrary.h"

int main(int argc, char* argv[]) {
  using namespace kestrel::xferhost;
  QCoreApplication::setApplicationName(QStringLiteral("kestrel-xferhost"));
  QStringList arguments;
  // Collected by hand from argv, because the application object that could supply the argument
  // list is not built yet.
  for (int i = 0; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
  const ParsedOptions parsed = ParseHostOptions(
      arguments, QDir(QString::fromStdString(kestrel::platform::HostExecutableDir())).path());
  if (!parsed.options) {
    if (parsed.output_is_error) {
      std::fprintf(stderr, "kestrel-xferhost: %s", parsed.output.toLocal8Bit().constData());
    } else {
      std::fputs(parsed.output.toLocal8Bit().constData(), stdout);
    }
    return parsed.exit_code;
  }
  // Has to happen before QApplication is built, since Qt picks its platform plugin in that
  // constructor and would not notice the variable later.
  if (parsed.options->offscreen) qputenv("QT_QPA_PLATFORM", "offscreen");

  std::optional<TaskLibrary> library;  // unloaded only after the application is gone
  QApplication app(argc, argv);
  try {
    library.emplace(parsed.options->library.toStdString());
    // Local to the try block, so the session is destroyed before the application and the library,
    // also when Run throws.
    HostSession session(app, *library, *parsed.options);
    return session.Run();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "kestrel-xferhost: %s\n", kestrel::platform::GbkToUtf8(e.what()).c_str());
    return 1;
  }
}
