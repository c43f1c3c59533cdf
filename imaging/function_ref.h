// SPDX-License-Identifier: MIT
#pragma once
// A non-owning reference to something callable, for the hand-outs of a pipeline (a sink's take,
// a team's job): no allocation, no copy of the callable, nothing that can throw. The referenced
// callable must outlive every call.
#include <type_traits>
#include <utility>

namespace imaging {

template <typename Signature>
class FunctionRef;

template <typename Result, typename... Args>
class FunctionRef<Result(Args...)> {
 public:
  template <typename Callable,
            typename = std::enable_if_t<!std::is_same_v<std::remove_cvref_t<Callable>, FunctionRef>>>
  FunctionRef(Callable& callable) noexcept  // NOLINT: implicit, like a function pointer
      : object_(static_cast<void*>(&callable)),
        call_([](void* object, Args... args) -> Result {
          return (*static_cast<Callable*>(object))(std::forward<Args>(args)...);
        }) {}

  Result operator()(Args... args) const { return call_(object_, std::forward<Args>(args)...); }

 private:
  void* object_;
  Result (*call_)(void*, Args...);
};

}  // namespace imaging
