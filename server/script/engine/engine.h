// The one adapter over the JavaScript engine. Everything else of the script
// engine speaks to scripts through these types; only engine.cpp sees the
// engine's own header.
//
// A Frame is one runtime with one context, made for one run and used by the
// thread that runs it. Values are owned references into a frame; they must
// be released before their frame.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <utility>
#include <memory>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "script/engine/small_heap.h"

namespace quarvel::script::engine {

class Frame;
struct FrameAccess;

// What the engine's interrupt handler checks; any part that holds stops
// the script at the engine's next poll.
struct InterruptRule {
  std::optional<std::chrono::steady_clock::time_point> deadline;
  std::vector<std::shared_ptr<const std::atomic<bool>>> flags;
  std::stop_token stop;
  // A deadline others may move: steady-clock nanoseconds, 0 for none.
  std::shared_ptr<const std::atomic<int64_t>> shared_deadline;

  static InterruptRule with_deadline(std::chrono::milliseconds after);
  bool fired() const;
};

// The per-run memory limit: QUARVEL_SCRIPT_MEMORY_MB when set to a positive
// number, else 2048 MiB. Read once.
size_t script_memory_limit();

// How long one decode step may run: QUARVEL_DECODER_STEP_SECONDS when set to
// a positive number, else 600 seconds. Read once.
std::chrono::seconds decoder_step_limit();
int64_t steady_now_ns();

class Value {
 public:
  Value() = default;
  Value(const Value& o);
  Value& operator=(const Value& o);
  Value(Value&& o) noexcept;
  Value& operator=(Value&& o) noexcept;
  ~Value();

  bool is_undefined() const;
  bool is_nullish() const;
  bool is_function() const;
  bool is_array() const;
  // A failed property read: its exception is pending.
  bool is_exception() const;
  explicit operator bool() const { return frame_ != nullptr; }

 private:
  friend class Frame;
  friend class Args;
  friend struct FrameAccess;
  Frame* frame_ = nullptr;
  alignas(8) unsigned char raw_[16] = {};
};

// The arguments of one native call. Conversions follow the language's own
// rules; none means the conversion threw and the exception is pending, so
// the native returns Reply::exception().
class Args {
 public:
  Args(Frame& f, int argc, const void* argv) : frame_(f), argc_(argc), argv_(argv) {}
  int count() const { return argc_; }
  // Integers and doubles are read here, inline: most calls pass nothing else.
  std::optional<double> number(int i) const {
    const RawValue& v = arg_at(i);
    if (v.tag == kTagInt) return v.u.i;
    if (v.tag == kTagFloat64) return v.u.d;
    return number_slow(i);
  }
  std::optional<int32_t> int32(int i) const;
  std::optional<int64_t> int64(int i) const {
    const RawValue& v = arg_at(i);
    if (v.tag == kTagInt) return v.u.i;
    if (v.tag == kTagFloat64) {
      // Saturating, NaN as 0, like the language's own integer conversions.
      const double d = v.u.d;
      if (d != d) return 0;
      if (d >= 9.2233720368547758e18) return INT64_MAX;
      if (d <= -9.2233720368547758e18) return INT64_MIN;
      return static_cast<int64_t>(d);
    }
    return int64_slow(i);
  }
  std::optional<std::string> string(int i) const;
  bool boolean(int i) const;
  bool is_nullish(int i) const;
  bool is_number(int i) const;
  bool is_string(int i) const;
  bool is_bool(int i) const;
  Value value(int i) const;
  Frame& frame() const { return frame_; }

  // The engine's value layout and number tags (engine.cpp checks them).
  struct RawValue {
    union {
      int32_t i;
      double d;
      void* p;
    } u;
    int64_t tag;
  };
  static constexpr int64_t kTagInt = 0, kTagFloat64 = 7;

 private:
  const RawValue& arg_at(int i) const { return static_cast<const RawValue*>(argv_)[i]; }
  std::optional<double> number_slow(int i) const;
  std::optional<int64_t> int64_slow(int i) const;

  Frame& frame_;
  int argc_;
  const void* argv_;
};

class Reply {
 public:
  static Reply undefined() { return Reply(Kind::undefined); }
  static Reply boolean(bool b) { Reply r(Kind::boolean); r.b_ = b; return r; }
  static Reply int32(int32_t v) { Reply r(Kind::int32); r.i_ = v; return r; }
  static Reply number(double v) { Reply r(Kind::number); r.d_ = v; return r; }
  static Reply string(std::string s) { Reply r(Kind::string); r.s_ = std::move(s); return r; }
  static Reply value(Value v) { Reply r(Kind::value); r.v_ = std::move(v); return r; }
  static Reply exception() { return Reply(Kind::exception); }

 private:
  friend class Frame;
  friend struct FrameAccess;
  enum class Kind : uint8_t { undefined, boolean, int32, number, string, value, exception };
  explicit Reply(Kind k) : kind_(k) {}
  Kind kind_;
  bool b_ = false;
  int32_t i_ = 0;
  double d_ = 0;
  std::string s_;
  Value v_;
};

using NativeFn = std::function<Reply(const Args&)>;

class Frame {
 public:
  // "Allocation failed while creating object" when the engine cannot make
  // the runtime or the context.
  static Result<std::unique_ptr<Frame>, std::string> create(InterruptRule rule, size_t memory_limit);
  ~Frame();
  Frame(const Frame&) = delete;
  Frame& operator=(const Frame&) = delete;

  // The thread that runs the frame now; a frame entered from another thread
  // than the one that made it must call this first.
  void update_stack_top();
  bool interrupted() const;

  Value global();
  Value new_object();
  Value new_array();
  Value number(double v);
  Value int32(int32_t v);
  Value boolean(bool b);
  Value string(std::string_view s);
  // An integer when it fits 32 bits, else a double.
  Value integer(int64_t v);
  // A plain object with the given properties, in order (keys are literals
  // that live as long as the program: their atoms are cached by address).
  Value object(std::initializer_list<std::pair<const char*, Value>> props);
  // The same for integer properties (a number when beyond 32 bits), made
  // without a value wrapper per property: transitions and other small
  // records a native hands out by the million.
  Value int_object(std::initializer_list<const char*> keys, std::initializer_list<int64_t> values);
  // A plain array of numbers, made in one pass.
  Value int_array(std::span<const int64_t> values);
  Value number_array(std::span<const double> values);

  // Property writes; an engine failure leaves its text in the error.
  Result<void, std::string> set(Value& obj, const char* name, Value v);
  Result<void, std::string> set_index(Value& arr, uint32_t index, Value v);
  Result<void, std::string> set_function(Value& obj, const char* name, int arity, NativeFn fn);
  Value get(const Value& obj, const char* name);
  Value get_index(const Value& arr, uint32_t index);

  // Evaluates a global script under the file name "eval_script".
  Result<void, std::string> eval(std::string_view source, bool strict);
  // True when the global property is a function.
  bool has_function(const char* name);
  // Calls a global function; the error is the script failure's text.
  Result<Value, std::string> call_global(const char* name, std::span<Value> args);
  Result<Value, std::string> call(const Value& fn, std::span<Value> args);
  // JavaScript's string and number conversions of a result.
  Result<std::string, std::string> to_string(const Value& v);
  Result<double, std::string> to_number(const Value& v);
  // The elements `from` to n - 1 of an array, each as
  // to_number(get_index(arr, k)) gives, into `out`; the numbers of a dense
  // array are read in place.
  Result<void, std::string> numbers_of(const Value& arr, uint32_t n, std::vector<double>& out, uint32_t from = 0);
  // arr[index] as a number (to_number of get_index), read in place from a dense array of numbers.
  Result<double, std::string> number_at(const Value& arr, uint32_t index);
  // number_at of `from`, `from + step`, ... (`count` of them, each below 2^32) into `out`.
  Result<void, std::string> numbers_at(const Value& arr, double from, double step, uint32_t count,
                                       std::vector<double>& out);
  // arr.length as a number; an error with the conversion's text when `arr` is no array.
  Result<double, std::string> array_length(const Value& arr);

  // Throws an Error with the message from inside a native.
  Reply throw_error(std::string_view message);
  // The pending exception as text (and clears it).
  std::string take_exception_text();

  void* raw_context() const { return ctx_; }

 private:
  Frame() = default;
  struct NativeRecord;
  friend class Value;
  friend class Args;
  friend struct FrameAccess;

  std::unique_ptr<SmallHeap> heap_;  // outlives the runtime, which it holds
  void* rt_ = nullptr;
  void* ctx_ = nullptr;
  InterruptRule rule_;
  size_t memory_limit_ = 0;
  uint32_t native_class_ = 0;
  std::vector<std::unique_ptr<NativeRecord>> natives_;
  std::vector<std::pair<const char*, uint32_t>> atoms_;
  uint32_t atom(const char* key);
  // One per property layout `object` has made. The engine frees a shape
  // with its last object, so every object of a layout would build its shapes
  // again; a kept object per prefix of the layout (the empty one too) keeps
  // them cached.
  struct Layout {
    std::vector<const char*> keys;
    std::vector<uint32_t> atoms;
    std::vector<Value> keepers;
  };
  std::vector<std::unique_ptr<Layout>> layouts_;
  // One that memory ran out on: used for the object at hand, made again the
  // next time.
  std::unique_ptr<Layout> partial_layout_;
  // Null when the keys' atoms could not be made (the error is pending).
  const Layout* layout(std::span<const char* const> keys);
};

}  // namespace quarvel::script::engine
