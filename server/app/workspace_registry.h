// The map from workspace id to workspace. It holds one handle per open
// workspace and so keeps a workspace alive, with or without clients, until
// it is closed. Each operation takes the registry lock only for its own map
// access; the lock comes before any workspace part lock, never after.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

namespace quarvel::app {

template <class W>
class BasicWorkspaceRegistry {
 public:
  using Handle = std::shared_ptr<W>;

  // Returns the handle registered before under `id`, or none.
  Handle insert(uint64_t id, Handle ws) {
    std::lock_guard lock(lock_);
    auto [it, added] = map_.try_emplace(id, ws);
    if (added) return nullptr;
    return std::exchange(it->second, std::move(ws));
  }

  Handle get(uint64_t id) const {
    std::lock_guard lock(lock_);
    auto it = map_.find(id);
    return it == map_.end() ? nullptr : it->second;
  }

  Handle remove(uint64_t id) {
    std::lock_guard lock(lock_);
    auto it = map_.find(id);
    if (it == map_.end()) return nullptr;
    Handle h = std::move(it->second);
    map_.erase(it);
    return h;
  }

  // New handles of every workspace, for work done without the lock.
  std::vector<Handle> snapshot() const {
    std::lock_guard lock(lock_);
    std::vector<Handle> out;
    out.reserve(map_.size());
    for (const auto& [id, ws] : map_) out.push_back(ws);
    return out;
  }

  // Runs `f` on the map with the lock held (listing under the lock).
  template <class F>
  auto with_locked(F&& f) const {
    std::lock_guard lock(lock_);
    return std::forward<F>(f)(static_cast<const std::unordered_map<uint64_t, Handle>&>(map_));
  }

 private:
  mutable std::mutex lock_;
  std::unordered_map<uint64_t, Handle> map_;
};

}  // namespace quarvel::app
