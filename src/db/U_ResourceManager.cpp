/*
 * Keeps one shared object per class name and index, and one cached connection string, for the
 * whole process. A request goes through GetErased, which creates a missing object with its
 * registered factory while holding objects_lock_. The query factory then takes
 * connection_string_lock_ inside that lock, so the two must not be taken in the opposite order.
 */
#include "db/U_ResourceManager.h"

#include <atomic>

#include "db/ConnectionString.h"
#include "db/DbError.h"
#include "platform/Mutex.h"

namespace kestrel {

TResourceManager::TResourceManager() : TResourceManager([] { return GetConnectionString(); }) {}

TResourceManager::TResourceManager(ConnectionStringSource source) : source_(std::move(source)) {
  // Only registers the factory: the connection string is not asked for until the first query is
  // created.
  RegisterClass<TLockAdoQuery>(TLockAdoQuery::kClassName, [](TResourceManager& manager) {
    return std::make_unique<TLockAdoQuery>(manager.CachedConnectionString());
  });
}

TResourceManager::~TResourceManager() {
  MutexLock guard(objects_lock_);
  objects_.clear();
}

std::string TResourceManager::CachedConnectionString() {
  MutexLock guard(connection_string_lock_);
  // The lock is held while the source runs, so threads arriving together wait for one answer
  // instead of each asking.
  if (connection_string_.empty()) connection_string_ = source_();
  return connection_string_;
}

void TResourceManager::RegisterErased(const std::string& class_name, std::type_index type,
                                      ErasedFactory create) {
  MutexLock guard(objects_lock_);
  factories_.insert_or_assign(class_name, Registration{type, std::move(create)});
}

void* TResourceManager::GetErased(int index, const std::string& class_name, std::type_index type) {
  const std::string key = class_name + "_" + std::to_string(index);
  MutexLock guard(objects_lock_);
  auto found = objects_.find(key);
  if (found == objects_.end()) {
    const auto registration = factories_.find(class_name);
    if (registration == factories_.end()) {
      throw DbError("No resource class " + class_name + " is registered");
    }
    Entry entry{registration->second.type, registration->second.create(*this)};
    found = objects_.emplace(key, std::move(entry)).first;
  }
  // The object is stored as void*, so the type must match exactly before the caller casts it back;
  // asking for a base class also throws.
  if (found->second.type != type) {
    throw DbError("The resource " + key + " is not of the requested type");
  }
  return found->second.object.get();
}

// Waits for each query's lock while holding objects_lock_. A thread that holds a query's lock must
// therefore not wait for the manager's, or both could block.
void TResourceManager::CloseConnections() {
  MutexLock guard(objects_lock_);
  for (auto& [key, entry] : objects_) {
    if (entry.type != typeid(TLockAdoQuery)) continue;
    auto* query = static_cast<TLockAdoQuery*>(entry.object.get());
    const TLockAdoQueryLock lock(*query);
    query->Disconnect();
  }
}

bool TResourceManager::HoldsConnections() {
  MutexLock guard(objects_lock_);
  for (auto& [key, entry] : objects_) {
    if (entry.type == typeid(TLockAdoQuery) &&
        static_cast<TLockAdoQuery*>(entry.object.get())->Connected())
      return true;
  }
  return false;
}

namespace {
std::atomic<TResourceManager*> process_manager{nullptr};
Mutex process_manager_lock;
}  // namespace

TResourceManager& ResourceManager() {
  if (TResourceManager* manager = process_manager.load()) return *manager;
  MutexLock lock(process_manager_lock);
  // Tested again under the lock, since another thread may have created the manager after the first
  // check.
  if (process_manager.load() == nullptr) process_manager.store(new TResourceManager);
  return *process_manager.load();
}

// References and pooled pointers obtained earlier dangle once this returns true, so their users
// must have finished.
bool FreeResourceManager() {
  MutexLock lock(process_manager_lock);
  TResourceManager* const manager = process_manager.load();
  if (manager == nullptr) return true;
  if (manager->HoldsConnections()) return false;
  process_manager.store(nullptr);
  delete manager;
  return true;
}

}  // namespace kestrel
