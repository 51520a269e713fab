/*
 * Runs a private PostgreSQL server through shell commands. The constructor writes a password file,
 * runs initdb on it and tries ports until pg_ctl reports a start; the destructor stops the server
 * before the directory member deletes its files. Start and Stop keep running_ in step with the
 * process, and the retry loop and the destructor rely on it. Psql reaches the server over the Unix
 * socket in that directory, while ConnectionString sends ODBC clients to the TCP port with the
 * password. One global instance lives from the environment's SetUp to its TearDown.
 */
#include "support/db/PostgresServer.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

#include "support/RunCommand.h"

namespace kestrel::test {
namespace {

const std::string kBin = "/usr/lib/postgresql/15/bin/";

std::string Quote(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) {
    if (c == '\'') {
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}

// Root may not run a server: it runs as nobody, who owns the directory.
std::string AsServerUser() {
  return ::geteuid() == 0 ? "setpriv --reuid=65534 --regid=65534 --clear-groups -- " : "";
}

int FreeLoopbackPort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) throw std::runtime_error("socket failed");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  socklen_t length = sizeof(address);
  // Binding to port 0 lets the kernel choose a free port, and getsockname reads back which one.
  // The socket is closed before returning, so that the server can bind the port itself.
  const bool ok = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
                  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0;
  ::close(fd);
  if (!ok) throw std::runtime_error("no free loopback port");
  return ntohs(address.sin_port);
}

std::string RandomPassword() {
  std::random_device random;
  std::ostringstream text;
  // Four random values in hex give only letters and digits, so the password needs no escaping in
  // the connection string.
  for (int i = 0; i < 4; ++i) text << std::hex << random();
  return "Pg" + text.str();
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

PostgresServer::PostgresServer() : data_dir_(dir_.File("data")), password_(RandomPassword()) {
  std::ofstream(dir_.File("pwfile")) << password_ << "\n";
  // This comes after the password file is written, so that the file changes owner too and initdb
  // can read it as uid 65534.
  if (::geteuid() == 0 &&
      std::system(("chown -R 65534:65534 " + Quote(dir_.path())).c_str()) != 0) {
    throw std::runtime_error("chown of the server directory failed");
  }
  const std::string initdb = kBin + "initdb -D " + Quote(data_dir_) + " -U " + user_ +
                             " -E UTF8 --locale=C --auth-host=scram-sha-256 --auth-local=trust"
                             " --pwfile=" +
                             Quote(dir_.File("pwfile")) + " -N";
  if (std::system(
          (AsServerUser() + initdb + " > " + Quote(dir_.File("initdb.log")) + " 2>&1").c_str()) !=
      0) {
    throw std::runtime_error("initdb failed:\n" + ReadFile(dir_.File("initdb.log")));
  }
  // A port found free may be taken before the server binds it: try a few.
  std::string failure;
  for (int attempt = 0; attempt < 5 && !running_; ++attempt) {
    port_ = FreeLoopbackPort();
    try {
      // Start throws before it sets running_, so a failed attempt keeps the loop going; only the
      // last failure is reported.
      Start();
    } catch (const std::exception& e) {
      failure = e.what();
    }
  }
  if (!running_) throw std::runtime_error(failure);
}

PostgresServer::~PostgresServer() {
  if (running_) {
    // An immediate stop skips the clean shutdown, which costs nothing because the data directory
    // is deleted right after.
    std::system((AsServerUser() + kBin + "pg_ctl -D " + Quote(data_dir_) +
                 " -m immediate -w stop > /dev/null 2>&1")
                    .c_str());
  }
}

void PostgresServer::Start() {
  // With fsync, synchronous commit and full page writes off, the server trades crash safety for
  // speed; the data is thrown away anyway.
  const std::string options = "-p " + std::to_string(port_) + " -k " + dir_.path() +
                              " -c listen_addresses=127.0.0.1 -c fsync=off"
                              " -c synchronous_commit=off -c full_page_writes=off"
                              " -c shared_buffers=16MB -c max_connections=50";
  const std::string command = AsServerUser() + kBin + "pg_ctl -D " + Quote(data_dir_) + " -l " +
                              Quote(dir_.File("server.log")) + " -w -t 60 -o " + Quote(options) +
                              " start > /dev/null 2>&1";
  if (std::system(command.c_str()) != 0) {
    throw std::runtime_error("PostgreSQL did not start:\n" + ServerLog());
  }
  running_ = true;
}

void PostgresServer::Stop() {
  // Stopping twice is harmless, and Restart on a stopped server simply starts it.
  if (!running_) return;
  const std::string command = AsServerUser() + kBin + "pg_ctl -D " + Quote(data_dir_) +
                              " -m fast -w -t 60 stop > /dev/null 2>&1";
  if (std::system(command.c_str()) != 0) {
    // running_ stays true here, so the destructor tries to stop the server again.
    throw std::runtime_error("PostgreSQL did not stop:\n" + ServerLog());
  }
  running_ = false;
}

void PostgresServer::Restart() {
  Stop();
  Start();
}

std::string PostgresServer::ConnectionString(const std::string& database) const {
  return "Driver={PostgreSQL Unicode};Server=127.0.0.1;Port=" + std::to_string(port_) +
         ";Database=" + database + ";Uid=" + user_ + ";Pwd=" + password_ + ";";
}

std::string PostgresServer::CreateDatabase() {
  // The counter only grows, so names do not repeat on one server: kestrel_test_1, then
  // kestrel_test_2.
  const std::string name = "kestrel_test_" + std::to_string(++databases_);
  Psql("postgres", "create database " + name + " encoding 'UTF8'");
  return name;
}

std::string PostgresServer::Psql(const std::string& database, const std::string& sql) const {
  // A directory as -h selects the Unix socket, where initdb set trust, so no password is passed.
  // -X keeps a user's psqlrc from changing the output.
  const std::string command = "/usr/bin/psql -X -q -At -v ON_ERROR_STOP=1 -h " +
                              Quote(dir_.path()) + " -p " + std::to_string(port_) + " -U " + user_ +
                              " -d " + Quote(database) + " -c " + Quote(sql) + " 2>&1";
  return Command(command);
}

std::string PostgresServer::Command(const std::string& command) const {
  CommandResult run = RunCommand(command);
  std::string& output = run.output;
  if (run.exit_code != 0) throw std::runtime_error("psql failed: " + output);
  // Drops just the final newline: "1\n2\n" becomes "1\n2". Standard error is merged into this
  // text, so a notice would show up in it too.
  if (!output.empty() && output.back() == '\n') output.pop_back();
  return output;
}

std::string PostgresServer::ServerLog() const { return ReadFile(dir_.File("server.log")); }

namespace {
std::unique_ptr<PostgresServer> g_server;
}  // namespace

void PostgresEnvironment::SetUp() { g_server = std::make_unique<PostgresServer>(); }
void PostgresEnvironment::TearDown() { g_server.reset(); }

PostgresServer& PostgresEnvironment::Server() {
  if (!g_server) throw std::logic_error("PostgresEnvironment is not set up");
  return *g_server;
}

}  // namespace kestrel::test
