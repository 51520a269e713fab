// The process-wide cache of database objects, keyed by class name and index
// ("TLockAdoQuery_1"), and the connection string, asked of the host once.
//
// Objects are created on first request by the factory registered for their
// class name, live until the manager is destroyed and are never handed back.
// The manager knows TLockAdoQuery; another class (the Tuxedo service) becomes
// creatable with RegisterClass<T>(name, factory), which needs nothing of T.
//
// Thread safety: every operation may be called from any thread. A caller that
// uses a pooled TLockAdoQuery holds its Lock for the whole use.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <typeindex>
#include <typeinfo>

#include "db/DbQuery.h"
#include "platform/Mutex.h"
#include "platform/ThreadAnnotations.h"

namespace kestrel {

// A query with a lock of its own, shared through the manager. The lock may be
// taken again by the thread that holds it.
class TLockAdoQuery : public DbQuery {
 public:
  static constexpr const char* kClassName = "TLockAdoQuery";
  using DbQuery::DbQuery;

  void Lock() EXCLUSIVE_LOCK_FUNCTION(lock_) { lock_.lock(); }
  void Unlock() UNLOCK_FUNCTION(lock_) { lock_.unlock(); }

 private:
  RecursiveMutex lock_;
};

// Holds a TLockAdoQuery's lock for a scope.
class TLockAdoQueryLock {
 public:
  explicit TLockAdoQueryLock(TLockAdoQuery& query) : query_(query) { query_.Lock(); }
  ~TLockAdoQueryLock() { query_.Unlock(); }
  TLockAdoQueryLock(const TLockAdoQueryLock&) = delete;
  TLockAdoQueryLock& operator=(const TLockAdoQueryLock&) = delete;

 private:
  TLockAdoQuery& query_;
};

class TResourceManager {
 public:
  using ConnectionStringSource = std::function<std::string()>;
  template <class T>
  using Factory = std::function<std::unique_ptr<T>(TResourceManager&)>;

  // The connection string comes from GetConnectionString().
  TResourceManager();
  // The connection string comes from `source` (tools and tests).
  explicit TResourceManager(ConnectionStringSource source);
  // Frees the objects (their destructors must not throw).
  ~TResourceManager();
  TResourceManager(const TResourceManager&) = delete;
  TResourceManager& operator=(const TResourceManager&) = delete;

  // Asks the source while the cached string is empty; returns the cached string.
  std::string CachedConnectionString();

  // Makes objects of `class_name` creatable; a second registration replaces
  // the first (objects made already stay).
  template <class T>
  void RegisterClass(const std::string& class_name, Factory<T> factory) {
    RegisterErased(class_name, typeid(T), [factory = std::move(factory)](TResourceManager& m) {
      return std::shared_ptr<void>(factory(m));
    });
  }

  // The object kept under class_name + "_" + index, created on first request.
  // Throws DbError for an unknown class or one of another type than T, and
  // passes on what the factory throws (nothing is kept then).
  template <class T>
  T* GetResource(int index, const std::string& class_name) {
    return static_cast<T*>(GetErased(index, class_name, typeid(T)));
  }
  // The pooled query of `index`, given the cached connection string.
  TLockAdoQuery* GetResource(int index) {
    return GetResource<TLockAdoQuery>(index, TLockAdoQuery::kClassName);
  }

  // Closes the connections of the pooled queries (each under its lock); the
  // next statement of a query connects again. Raises nothing.
  void CloseConnections();
  // True while a pooled query holds a connection.
  bool HoldsConnections();

 private:
  using ErasedFactory = std::function<std::shared_ptr<void>(TResourceManager&)>;
  struct Registration {
    std::type_index type;
    ErasedFactory create;
  };
  struct Entry {
    std::type_index type;
    std::shared_ptr<void> object;  // frees with the real type's destructor
  };
  void RegisterErased(const std::string& class_name, std::type_index type, ErasedFactory create);
  void* GetErased(int index, const std::string& class_name, std::type_index type);

  ConnectionStringSource source_;
  Mutex connection_string_lock_;
  std::string connection_string_ GUARDED_BY(connection_string_lock_);
  Mutex objects_lock_;
  std::map<std::string, Registration> factories_ GUARDED_BY(objects_lock_);
  std::map<std::string, Entry> objects_ GUARDED_BY(objects_lock_);
};

// The process's manager, created on first use. It is never destroyed by the
// process's exit (a driver must not be unloaded then); the task library frees
// it when it is unloaded, once its connections are closed.
TResourceManager& ResourceManager();
// Frees the process's manager unless a pooled query still holds a connection;
// a later ResourceManager() makes a new one. True when it was freed (or none
// was made).
bool FreeResourceManager();

// The index under which the task keeps its objects.
constexpr int kTaskResourceIndex = 1;

}  // namespace kestrel
